// `ping`: the one-line form of `check connect` for the configured API
// server, sent through the invocation's own connection.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command {

std::unique_ptr<platform::cli::Command> NewPingCommand(CLI& cli);

}  // namespace veltrane::command
