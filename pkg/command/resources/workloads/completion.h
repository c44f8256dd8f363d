// Completion of the workload filter flags (--resource, --namespace and
// --name) from the optimisation service. Each candidate list is narrowed by
// the filter flags already on the command line.
#pragma once

#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"

namespace veltrane::command::resources::workloads {

// Workload resource types, namespaces and names starting with the typed
// text. The client is built when the shell asks; any failure offers
// nothing, so the shell stays quiet.
platform::cli::CompletionFunc ValidResources(const CLI& cli);
platform::cli::CompletionFunc ValidNamespaces(const CLI& cli);
platform::cli::CompletionFunc ValidNames(const CLI& cli);

}  // namespace veltrane::command::resources::workloads
