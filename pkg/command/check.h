// The `check` command of the setup group and its `connect` and `version`
// subcommands: probes of the service's servers, tabulated, and a look at
// the release feed for a newer version.
#pragma once

#include <memory>
#include <string_view>

#include "ambrell/pkg/health/server_info.h"
#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"
#include "platform/core/result.h"

namespace veltrane::command {

std::unique_ptr<platform::cli::Command> NewCheckCommand(CLI& cli);

// The probe of a named server from what the invocation knows: the server,
// the authorisation server's metadata (when held), the stored client
// credentials and the client document's software id.
platform::core::Result<ambrell::health::ServerInfo> NewServerInfo(const CLI& cli, std::string_view name);

}  // namespace veltrane::command
