/*
 * Builds the completion functions of the workload filter flags. The public functions differ only
 * in the parameter name they give to Complete, whose returned function queries the service each
 * time it is called.
 */
#include "pkg/command/resources/workloads/completion.h"

#include <string>

#include "veltrane-sdk/pkg/api/veltrane.h"

namespace veltrane::command::resources::workloads {

namespace cli = platform::cli;
namespace api = veltrane_sdk::api;

namespace {

// A flag the command does not define reads as empty, the same as one without a value.
std::string FlagText(cli::Command& cmd, std::string_view name) {
  const cli::Flag* f = cmd.Flags().Lookup(name);
  return f ? f->value->String() : std::string();
}

// The returned function keeps a reference to the CLI, which must outlive it, but owns its
// parameter name.
cli::CompletionFunc Complete(const CLI& ctx, std::string parameter) {
  return [&ctx, parameter = std::move(parameter)](cli::Command& cmd, const std::vector<std::string>&,
                                                  std::string_view to_complete) {
    cli::Completions out{.directive = cli::ShellCompDirective::kNoFileComp};
    auto client = api::New(ctx.ServerClient(), ctx.APIEndpoint());
    api::CompletionQuery query{
        .parameter_name = parameter,
        .to_complete = std::string(to_complete),
        .cluster_name = FlagText(cmd, "cluster"),
        .workload_resource = FlagText(cmd, "resource"),
        .workload_namespace = FlagText(cmd, "namespace"),
        .workload_name = FlagText(cmd, "name"),
    };
    auto names = client->GetCompletions(cmd.Context(), query);
    // On failure the list stays empty while the directive still stands, so the shell does not fall
    // back to file names.
    if (names) out.values = std::move(*names);
    return out;
  };
}

}  // namespace

cli::CompletionFunc ValidResources(const CLI& ctx) { return Complete(ctx, "workloadResource"); }
cli::CompletionFunc ValidNamespaces(const CLI& ctx) { return Complete(ctx, "workloadNamespace"); }
cli::CompletionFunc ValidNames(const CLI& ctx) { return Complete(ctx, "workloadName"); }

}  // namespace veltrane::command::resources::workloads
