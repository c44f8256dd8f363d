// `patch [FILE...]`: deploys the patches of the service's workload
// recommendations to one target chosen from the flags and arguments: a
// cluster through `kubectl patch` (with a status message posted back per
// recommendation), one JSON file per patch, standard error, one chart values
// file, or the local manifests named as arguments.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command {

std::unique_ptr<platform::cli::Command> NewPatchCommand(CLI& cli);

}  // namespace veltrane::command
