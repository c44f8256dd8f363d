// The cluster commands: create cluster, delete clusters, edit cluster, and
// get clusters, with the hidden edit and get of a cluster's API-resource
// mappings. Each constructor binds flags and printers only; the service
// client is built when the command runs.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command::resources::clusters {

std::unique_ptr<platform::cli::Command> NewCreateCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewDeleteCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewEditCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewEditAPIResourcesCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewGetCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewGetAPIResourcesCommand(CLI& cli);

}  // namespace veltrane::command::resources::clusters
