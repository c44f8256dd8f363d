// The trial commands mounted under create, edit, get and delete: all
// hidden, built over the experiments service client of benchvale-sdk.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command::resources::trials {

std::unique_ptr<platform::cli::Command> NewCreateCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewEditCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewGetCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewDeleteCommand(CLI& cli);

}  // namespace veltrane::command::resources::trials
