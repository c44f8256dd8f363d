// The hidden `fix` command: migrates experiment and application manifests
// to the current API versions, on standard output or back into the files.
#pragma once

#include <memory>

#include "platform/cli/command.h"

namespace benchvale_controller::command {

std::unique_ptr<platform::cli::Command> NewFixCommand();

}  // namespace benchvale_controller::command
