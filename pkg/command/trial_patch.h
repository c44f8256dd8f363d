// trial-patch: deploys the patches of one completed experiment trial to a
// cluster through kubectl, to JSON files, to the command's error stream, or
// onto given manifests.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command {

std::unique_ptr<platform::cli::Command> NewTrialPatchCommand(CLI& cli);

}  // namespace veltrane::command
