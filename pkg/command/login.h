// The sign-in commands of the setup group: `login` chooses the server and
// runs the browser or the device sign-in; `logout` revokes the refresh
// token and forgets the credential and the server. Both refuse to run with
// client credentials, which are managed outside the program.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command {

std::unique_ptr<platform::cli::Command> NewLoginCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewLogoutCommand(CLI& cli);

// The server a `login` argument names: the API base URL of a built-in
// environment for its aliases (compared ignoring letter case; none means
// production), anything else unchanged.
std::string LoginServer(std::string_view argument);

}  // namespace veltrane::command
