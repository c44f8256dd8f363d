// delete workloads: removes every workload the filter flags select from
// the optimisation service, one request each, with one line per workload.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command::resources::workloads {

std::unique_ptr<platform::cli::Command> NewDeleteCommand(CLI& cli);

}  // namespace veltrane::command::resources::workloads
