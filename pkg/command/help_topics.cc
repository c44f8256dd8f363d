/*
 * Builds two help topic commands from a name and a one-line summary; no action is set here, and
 * the caller owns each returned object.
 */
#include "pkg/command/help_topics.h"

namespace veltrane::command {

std::unique_ptr<platform::cli::Command> NewBundlingCommand() {
  auto cmd = std::make_unique<platform::cli::Command>("bundling");
  cmd->short_text = "Details on JavaScript bundling of load test cases";
  return cmd;
}

std::unique_ptr<platform::cli::Command> NewErrorsCommand() {
  auto cmd = std::make_unique<platform::cli::Command>("errors");
  cmd->short_text = "Help about errors";
  return cmd;
}

}  // namespace veltrane::command
