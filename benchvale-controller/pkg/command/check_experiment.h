// The hidden `check experiment` command: lints experiment manifests, one
// finding a line on standard output. Findings never fail the command; an
// input that cannot be read, or holds no experiment, does.
#pragma once

#include <memory>

#include "platform/cli/command.h"

namespace benchvale_controller::command {

std::unique_ptr<platform::cli::Command> NewCheckExperimentCommand();

}  // namespace benchvale_controller::command
