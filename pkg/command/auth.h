// The machine authorisation commands of the setup group: `auth create`,
// `list`, `revoke` and the hidden `inspect`. A machine authorisation is an
// OAuth client registered for the client-credentials grant; the in-cluster
// agent or a CI job signs in with its id and secret.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command {

std::unique_ptr<platform::cli::Command> NewAuthCommand(CLI& cli);

}  // namespace veltrane::command
