// The hidden `debug metric` command: the metric queries of experiment
// manifests rendered for a trial, as rule unit tests on standard output.
#pragma once

#include <memory>

#include "platform/cli/command.h"
#include "platform/core/environment.h"

namespace benchvale_controller::command {

// env is the invocation's environment, which the readers consult.
std::unique_ptr<platform::cli::Command> NewMetricCommand(platform::core::Environment env);

}  // namespace benchvale_controller::command
