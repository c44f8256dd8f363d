/*
 * Puts the benchvale SDK's experiment commands into this program's tree: each function gives Mount
 * an SDK factory, a message template and the help line.
 */
#include "pkg/command/resources/experiments/commands.h"

#include "benchvale-sdk/pkg/command/commands.h"
#include "pkg/command/resources/experiments/mount.h"

namespace veltrane::command::resources::experiments {

namespace bv = benchvale_sdk::command;

std::unique_ptr<platform::cli::Command> NewGetCommand(CLI& cli) {
  return Mount(cli, bv::NewGetExperimentsCommand, "", "Display one or more experiments");
}

std::unique_ptr<platform::cli::Command> NewEditCommand(CLI& cli) {
  // The template is filled in with the experiment's name, so editing exp-1 prints: experiment
  // "exp-1" updated.
  return Mount(cli, bv::NewEditExperimentCommand, "experiment \"{{ .Name }}\" updated.\n", "Edit an experiment");
}

std::unique_ptr<platform::cli::Command> NewDeleteCommand(CLI& cli) {
  return Mount(cli, bv::NewDeleteExperimentsCommand, "experiment \"{{ .Name }}\" deleted.\n",
               "Delete one or more experiments");
}

}  // namespace veltrane::command::resources::experiments
