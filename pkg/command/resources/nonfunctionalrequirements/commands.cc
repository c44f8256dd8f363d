/*
 * Builds a command by passing the check function, its report template and its message formats to
 * the shared Wire helper, which does the rest.
 */
#include "pkg/command/resources/nonfunctionalrequirements/commands.h"

#include "pkg/command/internal/perftestcmd/nfr.h"
#include "pkg/command/internal/perftestcmd/wiring.h"

namespace veltrane::command::resources::nonfunctionalrequirements {

namespace perftestcmd = internal::perftestcmd;

std::unique_ptr<platform::cli::Command> NewCheckCommand(CLI& cli) {
  return perftestcmd::Wire(cli, perftestcmd::CheckNfr, perftestcmd::CheckNfrTemplate(), perftestcmd::MessageFormats());
}

}  // namespace veltrane::command::resources::nonfunctionalrequirements
