// get recommendations: lists the recommendations of the matched workloads
// as rows in any of the printer's formats, or, with --patches, the
// Kubernetes patch lists of the listed recommendations as resource
// documents.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command::resources::recommendations {

std::unique_ptr<platform::cli::Command> NewGetCommand(CLI& cli);

}  // namespace veltrane::command::resources::recommendations
