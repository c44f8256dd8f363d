// The help topics: commands without an action that the root lists under
// "Additional help topics:" and answers with their help text, rendered
// from the embedded templates of their names.
#pragma once

#include <memory>

#include "platform/cli/command.h"

namespace veltrane::command {

// How load test cases are bundled with their imports and defines.
std::unique_ptr<platform::cli::Command> NewBundlingCommand();
// What the templated errors mean and how to recover from them.
std::unique_ptr<platform::cli::Command> NewErrorsCommand();

}  // namespace veltrane::command
