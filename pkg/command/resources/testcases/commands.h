// The test-case commands in the command tree: get test-cases, create
// test-case and edit test-case, each with its printer and printer flags.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command::resources::testcases {

std::unique_ptr<platform::cli::Command> NewGetCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewCreateCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewEditCommand(CLI& cli);

}  // namespace veltrane::command::resources::testcases
