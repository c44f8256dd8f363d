/*
 * Answers each shell completion of a cluster name with one query to the service.
 */
#include "pkg/command/resources/clusters/completion.h"

#include "veltrane-sdk/pkg/api/veltrane.h"

namespace veltrane::command::resources::clusters {

namespace cli = platform::cli;
namespace api = veltrane_sdk::api;

// The returned function keeps a reference to ctx, so the CLI must outlive it.
cli::CompletionFunc ValidNames(const CLI& ctx) {
  return [&ctx](cli::Command& cmd, const std::vector<std::string>&, std::string_view to_complete) {
    // Set before the query, so a failed one still stops the shell from offering file names.
    cli::Completions out{.directive = cli::ShellCompDirective::kNoFileComp};
    auto client = api::New(ctx.ServerClient(), ctx.APIEndpoint());
    auto names = client->GetCompletions(cmd.Context(),
                                        {.parameter_name = "clusterName", .to_complete = std::string(to_complete)});
    if (names) out.values = std::move(*names);
    return out;
  };
}

}  // namespace veltrane::command::resources::clusters
