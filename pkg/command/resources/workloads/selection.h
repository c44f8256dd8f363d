// The selection of service workloads shared by every workload command: the
// filter flags (label selector, states, cluster, resource, namespace and
// name, with the page size and concurrency of the scan) bound into a
// WorkloadIteration, their completion from the service, and the refusal of
// a change to every workload when no filter was given.
//
//   api::WorkloadIteration it;               // a member of the command's options
//   AddSelectionFlags(*cmd, cli, it);        // in the constructor
//   ...
//   // in the run step, before any request:
//   if (Status err = RefuseUnfiltered(it, "update")) return err;
//   it.accept = ...;                         // per listed item
//   client->ScanWorkloads(ctx, it);          // or BulkUpdateAllWorkloads(ctx, it, ...)
//
// The flags make the iteration tolerant of a workload that disappears
// between listing and fetching.
#pragma once

#include <string_view>

#include "pkg/command/internal/shared/flags.h"
#include "pkg/veltrane/cli.h"
#include "platform/cli/command.h"
#include "platform/core/error.h"
#include "veltrane-sdk/pkg/api/iterations.h"

namespace veltrane::command::resources::workloads {

// The completions of --cluster, --resource, --namespace and --name; the
// states offered are the workload states.
internal::shared::ResourceFlagOptions SelectionCompletions(const CLI& cli);

// Adds the filter flags for it to cmd, each of cluster, resource,
// namespace and name completing from the service. hide_chunk_size hides
// --chunk-size (commands that change workloads one by one).
void AddSelectionFlags(platform::cli::Command& cmd, const CLI& cli, veltrane_sdk::api::WorkloadIteration& it,
                       bool hide_chunk_size = false);

// "refusing to <verb> all workloads" when it filters nothing (no selector,
// state, cluster, resource, namespace or name), else no error.
platform::core::Status RefuseUnfiltered(const veltrane_sdk::api::WorkloadIteration& it, std::string_view verb);

}  // namespace veltrane::command::resources::workloads
