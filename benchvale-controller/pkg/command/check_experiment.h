// The hidden `check experiment` command: lints experiment manifests, one
// finding a line on standard output. Findings never fail the command; an
// input that cannot be read, or holds no experiment, does.
#pragma once

#include <memory>

#include "platform/cli/command.h"
#include "platform/core/environment.h"

namespace benchvale_controller::command {

// env is the invocation's environment: the readers consult it, and
// NO_COLOR turns the findings' colours off.
std::unique_ptr<platform::cli::Command> NewCheckExperimentCommand(platform::core::Environment env);

}  // namespace benchvale_controller::command
