// create test-run-share-url in the command tree.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command::resources::testrunshareurl {

std::unique_ptr<platform::cli::Command> NewCreateCommand(CLI& cli);

}  // namespace veltrane::command::resources::testrunshareurl
