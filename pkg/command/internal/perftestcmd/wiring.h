// How a load-testing command joins the tree: a printer over the invocation
// context with the command's message template and formats, the command
// built over the context and that printer, then the printer flags.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/command/internal/perftestcmd/config.h"
#include "platform/cli/command.h"

namespace veltrane::command::internal::perftestcmd {

using Constructor = std::unique_ptr<platform::cli::Command> (*)(std::shared_ptr<Config>, std::shared_ptr<Printer>);

// The formats of the listing commands, the table first.
const std::vector<std::string>& ListFormats();
// The formats of the commands that print one message: "" (the template),
// "json" and "yaml".
const std::vector<std::string>& MessageFormats();

// The annotation of a command that talks to a service without asking for a
// scope of its own: the runner starts loading the HTTP library for it, as
// it does for the commands with a scope.
inline constexpr std::string_view kTalksToService = "TalksToService";

// Builds the command, marked kTalksToService.
std::unique_ptr<platform::cli::Command> Wire(CLI& cli, Constructor make, std::string message_template,
                                             const std::vector<std::string>& formats);

}  // namespace veltrane::command::internal::perftestcmd
