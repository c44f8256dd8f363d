// Completion of cluster names from the optimisation service, for the
// cluster filter flag of the workload commands and the cluster-name
// arguments of the cluster commands.
#pragma once

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command::resources::clusters {

// Asks the service's completions endpoint for cluster names starting with
// the typed text. The client is built when the shell asks, never when the
// tree is built; any failure offers nothing, so the shell stays quiet.
platform::cli::CompletionFunc ValidNames(const CLI& cli);

}  // namespace veltrane::command::resources::clusters
