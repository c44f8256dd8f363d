// get workloads: lists the workloads the optimisation service knows, one
// row each, with their impact figures, in any of the printer's formats.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command::resources::workloads {

std::unique_ptr<platform::cli::Command> NewGetCommand(CLI& cli);

}  // namespace veltrane::command::resources::workloads
