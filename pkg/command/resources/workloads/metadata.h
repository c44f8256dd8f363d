// label workloads and annotate workloads: set or remove labels or
// annotations of every workload the filter flags select, with one strategic
// merge patch each, or, with --list, print the current pairs.
#pragma once

#include <memory>
#include <string_view>

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command::resources::workloads {

// kind is the workload field changed: "Labels" or "Annotations". The
// parent command gives the result its short text.
std::unique_ptr<platform::cli::Command> NewMetadataCommand(CLI& cli, std::string_view kind);

}  // namespace veltrane::command::resources::workloads
