/*
 * Builds the get test-run-logs command by handing the shared GetLogsCommand to Wire, with no
 * template and with the list formats for its output.
 */
#include "pkg/command/resources/testrunlogs/commands.h"

#include "pkg/command/internal/perftestcmd/logs.h"
#include "pkg/command/internal/perftestcmd/wiring.h"

namespace veltrane::command::resources::testrunlogs {

namespace perftestcmd = internal::perftestcmd;

std::unique_ptr<platform::cli::Command> NewGetCommand(CLI& cli) {
  return perftestcmd::Wire(cli, perftestcmd::GetLogsCommand, "", perftestcmd::ListFormats());
}

}  // namespace veltrane::command::resources::testrunlogs
