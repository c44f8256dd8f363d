// `config`: the configuration the program runs with (server, scopes,
// discovery documents when asked for, and the credential with its secrets
// redacted), or the configuration file exactly as stored.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command {

std::unique_ptr<platform::cli::Command> NewConfigCommand(CLI& cli);

}  // namespace veltrane::command
