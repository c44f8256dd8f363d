// The hidden `debug trial` command: prints, for each experiment of its
// manifests, the Trial its trial template yields for a chosen set of
// parameter values, or that trial's run Job or one of its setup Jobs,
// without a cluster and without the experiments service.
#pragma once

#include <memory>

#include "platform/cli/command.h"
#include "platform/core/environment.h"

namespace benchvale_controller::command {

// env is the invocation's environment, which the readers consult. The
// debug parent sets the descriptions.
std::unique_ptr<platform::cli::Command> NewTrialCommand(platform::core::Environment env);

}  // namespace benchvale_controller::command
