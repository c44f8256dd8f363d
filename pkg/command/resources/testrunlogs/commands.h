// get test-run-logs in the command tree.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command::resources::testrunlogs {

std::unique_ptr<platform::cli::Command> NewGetCommand(CLI& cli);

}  // namespace veltrane::command::resources::testrunlogs
