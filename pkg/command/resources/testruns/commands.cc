/*
 * Builds create test-run and get test-runs by handing their shared definitions to Wire. Creating a
 * run comes with a template and the message formats, while getting runs has no template and uses
 * the list formats.
 */
#include "pkg/command/resources/testruns/commands.h"

#include "pkg/command/internal/perftestcmd/test_runs.h"
#include "pkg/command/internal/perftestcmd/wiring.h"

namespace veltrane::command::resources::testruns {

namespace perftestcmd = internal::perftestcmd;

std::unique_ptr<platform::cli::Command> NewCreateCommand(CLI& cli) {
  return perftestcmd::Wire(cli, perftestcmd::CreateTestRunCommand, perftestcmd::CreateTestRunTemplate(),
                           perftestcmd::MessageFormats());
}

std::unique_ptr<platform::cli::Command> NewGetCommand(CLI& cli) {
  return perftestcmd::Wire(cli, perftestcmd::GetTestRunsCommand, "", perftestcmd::ListFormats());
}

}  // namespace veltrane::command::resources::testruns
