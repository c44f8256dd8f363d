#include "pkg/command/resources/testrunshareurl/commands.h"

#include "pkg/command/internal/perftestcmd/logs.h"
#include "pkg/command/internal/perftestcmd/wiring.h"

namespace veltrane::command::resources::testrunshareurl {

namespace perftestcmd = internal::perftestcmd;

std::unique_ptr<platform::cli::Command> NewCreateCommand(CLI& cli) {
  return perftestcmd::Wire(cli, perftestcmd::CreateTestRunShareURLCommand, std::string(perftestcmd::kShareURLTemplate),
                           perftestcmd::MessageFormats());
}

}  // namespace veltrane::command::resources::testrunshareurl
