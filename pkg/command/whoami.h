// The hidden `whoami`: who the current access token belongs to, its
// claims, or the token itself for use with other tools.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command {

std::unique_ptr<platform::cli::Command> NewWhoAmICommand(CLI& cli);

}  // namespace veltrane::command
