#include "pkg/command/resources/trials/commands.h"

#include "benchvale-sdk/pkg/command/commands.h"
#include "pkg/command/resources/experiments/mount.h"

namespace veltrane::command::resources::trials {

namespace bv = benchvale_sdk::command;
using experiments::Mount;

std::unique_ptr<platform::cli::Command> NewCreateCommand(CLI& cli) {
  return Mount(cli, bv::NewCreateTrialCommand, "trial \"{{ .Name }}\" created.\n", "Create a trial");
}

std::unique_ptr<platform::cli::Command> NewEditCommand(CLI& cli) {
  return Mount(cli, bv::NewEditTrialCommand, "trial \"{{ .Name }}\" updated.\n", "Edit a trial");
}

std::unique_ptr<platform::cli::Command> NewGetCommand(CLI& cli) {
  return Mount(cli, bv::NewGetTrialsCommand, "", "Display one or more trials");
}

std::unique_ptr<platform::cli::Command> NewDeleteCommand(CLI& cli) {
  return Mount(cli, bv::NewDeleteTrialsCommand, "trial \"{{ .Name }}\" deleted.\n", "Delete one or more trials");
}

}  // namespace veltrane::command::resources::trials
