// `edit workloads` and its subcommands: bulk edits of the service
// workloads that the filter flags match, from a patch file or label
// settings, or from a patch that a subcommand generates from its flags or
// from manifests; and the hidden `reset`, which posts a reset status to
// each matched workload instead. All but reset run in the frame of
// bulk_edit.h.
#pragma once

#include <memory>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command::resources::workloads {

// The `workloads` command under `edit`, with its subcommands mounted.
std::unique_ptr<platform::cli::Command> NewEditCommand(CLI& cli);

// The subcommands, in the order the edit command mounts them.
std::unique_ptr<platform::cli::Command> NewEditFromOptimizerCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewEditScheduleCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewEditHandlersCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewEditContainerResourcesCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewEditInstanceCategoriesCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewEditNodeAffinitiesCommand(CLI& cli);
std::unique_ptr<platform::cli::Command> NewResetCommand(CLI& cli);

}  // namespace veltrane::command::resources::workloads
