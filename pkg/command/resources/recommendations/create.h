// create recommendations: asks the service for a new recommendation for
// every matched workload, labelled as auto-deployed or not, and optionally
// waits until the in-cluster applier reports each auto-deployed one
// applied, failed or replaced.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command::resources::recommendations {

std::unique_ptr<platform::cli::Command> NewCreateCommand(CLI& cli);

}  // namespace veltrane::command::resources::recommendations
