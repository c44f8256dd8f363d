// The data-source commands in the command tree: get data-sources, create
// data-source and delete data-source.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command::resources::datasources {

std::unique_ptr<platform::cli::Command> NewGetCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewCreateCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewDeleteCommand(CLI& cli);

}  // namespace veltrane::command::resources::datasources
