/*
 * Takes one set of flag options, made of fixed state names and completions built from the context,
 * and has the shared flag code bind the flags to the caller's iteration. The refusal reads that
 * same iteration, so it tells something only after the command line has been parsed.
 */
#include "pkg/command/resources/workloads/selection.h"

#include <string>

#include "pkg/command/internal/shared/matches_all.h"
#include "pkg/command/resources/clusters/completion.h"
#include "pkg/command/resources/workloads/completion.h"

namespace veltrane::command::resources::workloads {

namespace shared = internal::shared;

shared::ResourceFlagOptions SelectionCompletions(const CLI& cli) {
  return {
      .valid_states = {"Created", "Inactive", "all"},
      .cluster_default = shared::ClusterDefault(cli.environment),
      .cluster_completion = clusters::ValidNames(cli),
      .resource_completion = ValidResources(cli),
      .namespace_completion = ValidNamespaces(cli),
      .name_completion = ValidNames(cli),
  };
}

void AddSelectionFlags(platform::cli::Command& cmd, const CLI& cli, veltrane_sdk::api::WorkloadIteration& it,
                       bool hide_chunk_size) {
  shared::ResourceFlagOptions options = SelectionCompletions(cli);
  shared::AddResourceFlags(cmd, it, &options);
  // The flag has to exist before it can be hidden, so this follows AddResourceFlags.
  if (hide_chunk_size) (void)cmd.Flags().MarkHidden("chunk-size");
}

platform::core::Status RefuseUnfiltered(const veltrane_sdk::api::WorkloadIteration& it, std::string_view verb) {
  // An empty Status means no error.
  if (!shared::MatchesAll(it)) return {};
  return platform::core::New("refusing to " + std::string(verb) + " all workloads");
}

}  // namespace veltrane::command::resources::workloads
