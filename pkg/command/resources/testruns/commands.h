// The test-run commands in the command tree: create test-run and get
// test-runs.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command::resources::testruns {

std::unique_ptr<platform::cli::Command> NewCreateCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewGetCommand(CLI& cli);

}  // namespace veltrane::command::resources::testruns
