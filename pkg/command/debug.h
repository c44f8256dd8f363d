// The hidden debug parent: tools for looking at what the program would
// send or render, each mounted by its own constructor.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command {

std::unique_ptr<platform::cli::Command> NewDebugCommand(CLI& cli);

}  // namespace veltrane::command
