// report: the hidden parent of the reports on recommendations.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command::reports {

std::unique_ptr<platform::cli::Command> NewReportCommand(CLI& cli);

}  // namespace veltrane::command::reports
