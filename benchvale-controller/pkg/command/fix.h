// The hidden `fix` command: migrates experiment and application manifests
// to the current API versions, on standard output or back into the files.
#pragma once

#include <memory>

#include "platform/cli/command.h"
#include "platform/core/environment.h"

namespace benchvale_controller::command {

// env is the invocation's environment, which the readers consult.
std::unique_ptr<platform::cli::Command> NewFixCommand(platform::core::Environment env);

}  // namespace benchvale_controller::command
