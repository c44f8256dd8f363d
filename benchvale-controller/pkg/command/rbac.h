// The hidden `rbac` command: the roles, bindings and service accounts that
// the experiments in manifest files need, as YAML on standard output.
// kubectl is asked only for the cluster's custom resources and the
// current namespace, and its failures are no failure of the command.
#pragma once

#include <memory>

#include "platform/cli/command.h"
#include "platform/core/environment.h"

namespace benchvale_controller::command {

// env is the invocation's environment, which the readers consult.
std::unique_ptr<platform::cli::Command> NewRBACCommand(platform::core::Environment env);

}  // namespace benchvale_controller::command
