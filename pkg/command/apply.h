// `apply`: asks the service to apply the recommendations the workload
// filters select, one status message each ("ApplyNowSafe", or "ApplyNow"
// with --force), or records an applier's outcome that the caller reports
// (the hidden --success and --failure). One line per recommendation.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command {

std::unique_ptr<platform::cli::Command> NewApplyCommand(CLI& cli);

}  // namespace veltrane::command
