// Processing of the finished command tree: help and example texts from
// named templates, message templates moved into the shared set, scopes
// collected, parents without an action of their own turned into commands
// that show help or report an unknown subcommand, hidden marks dropped
// above the normal run mode, and every run step wrapped so that its error
// is mapped and re-worded by its template.
#pragma once

#include <functional>

#include <string>
#include <string_view>
#include <vector>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"
#include "platform/core/error.h"
#include "platform/template/template.h"

namespace veltrane::command {

inline constexpr std::string_view kProgramName = "veltrane";

// The name completion scripts call the program by: the base name of the
// path it was invoked as when that is made of letters, digits, ".", "_" and
// "-" only and does not begin with "-", otherwise "veltrane".
std::string CompletionProgramName(std::string_view invoked);

// Renders a text field (long text or example) of cmd from the template of
// its name, or the parent's "_DEFAULT" one; a field with text of its own
// is parsed as that template first. Failures are defects of the program.
platform::core::Status UpdateHelp(platform::cli::Command& cmd, std::string platform::cli::Command::*field, CLI& cli,
                                  std::string_view suffix);

// The argument check of a parent without a run step of its own: no
// arguments asks for help, anything else is an unknown subcommand.
platform::core::Status ParentArgs(const platform::cli::Command& cmd, const std::vector<std::string>& args);

// A run step whose error is mapped onto the templated errors, logged at
// debug level and re-worded by its template from templates.
// credential_present, asked when a step fails, says whether the program had
// a credential to send (a service's 401 is then a refusal, not a missing
// credential); unset counts as none.
platform::cli::RunFunc RunE(const platform::tmpl::Template& templates, platform::cli::RunFunc step,
                            std::function<bool()> credential_present = {});

// Processes cmd and, depth first, its subtree. With deferred, the help
// texts (help and example texts, whose templates may also hide their
// command, and the root help's descriptions of the environment variables)
// are left for RenderHelpTexts: the commands are appended to deferred in
// the order they would have been rendered.
platform::core::Status ProcessSubcommands(platform::cli::Command& cmd, CLI& cli, RunMode mode,
                                          std::vector<platform::cli::Command*>* deferred = nullptr);

// Renders what ProcessSubcommands deferred, as it would have: a run that
// shows no help, lists no commands and writes no documentation does
// without it, and rendering it is most of a short run's work.
platform::core::Status RenderHelpTexts(const std::vector<platform::cli::Command*>& deferred, CLI& cli, RunMode mode);

}  // namespace veltrane::command
