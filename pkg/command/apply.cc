/*
 * Builds the "apply" command, which posts a status change to every recommendation its filters
 * select. The flags write into an Options object shared with the run function; Run turns them into
 * one message and a scan, and the posting happens inside the scan's accept callback. A result line
 * is printed as each recommendation is applied or skipped as preliminary, so output may already
 * exist when a later one fails.
 */
#include "pkg/command/apply.h"

#include "pkg/command/internal/shared/flags.h"
#include "pkg/command/internal/shared/matches_all.h"
#include "pkg/command/resources/workloads/selection.h"
#include "pkg/veltrane/printer.h"
#include "platform/cli/args.h"
#include "platform/log/logger.h"
#include "veltrane-sdk/pkg/api/veltrane.h"

namespace veltrane::command {

namespace api = veltrane_sdk::api;
namespace cli = platform::cli;
namespace core = platform::core;
namespace model = veltrane_sdk::model;
namespace shared = internal::shared;
using platform::value::Value;

namespace {

// The namespace and its slash sit inside "with", so an empty namespace leaves no double slash.
// Cluster c1, namespace shop, resource deployments, name web and recommendation r1 give:
// recommendation "c1/shop/deployments/web/r1" applied.
constexpr std::string_view kLine =
    "{{ .Entity }} \"{{ .WorkloadName.ClusterName }}/{{ with .WorkloadName.WorkloadNamespace }}{{ . }}/{{ end }}"
    "{{ .WorkloadName.WorkloadResource }}/{{ .WorkloadName.WorkloadName }}/"
    "{{ .RecommendationName.RecommendationName }}\" {{ .Status }}.\n";

// What the service answers for a recommendation that is not final yet.
constexpr std::string_view kPreliminary = "Preliminary recommendation cannot be applied";

// The flags hold pointers to these members, so the object must stay at one address for as long as
// the command lives.
struct Options {
  explicit Options(const CLI& cli) : printer(NewSyncPrinter(cli, std::string(kLine))) {
    printer.allowed_formats = {"", "name"};
  }

  Printer printer;
  api::RecommendationSinceIteration it;
  std::string recommendation;
  std::string success;
  std::string failure;
  bool force = false;
};

// The nested keys must match the paths in kLine. The top-level Name repeats the recommendation
// name and is not read by that template.
Value Line(std::string_view entity, const api::RecommendationName& name, std::string_view status) {
  return Value::MakeMap({
      {"Entity", Value::String(entity)},
      {"WorkloadName", Value::MakeMap({{"ClusterName", Value::String(name.cluster_name)},
                                       {"WorkloadResource", Value::String(name.workload_resource)},
                                       {"WorkloadNamespace", Value::String(name.workload_namespace)},
                                       {"WorkloadName", Value::String(name.workload_name)}})},
      {"RecommendationName", Value::MakeMap({{"RecommendationName", Value::String(name.recommendation_name)}})},
      {"Name", Value::String(name.recommendation_name)},
      {"Status", Value::String(status)},
  });
}

// The order sets the precedence: a success message wins over a failure message, and either makes
// force irrelevant. With no flag the reason is ApplyNowSafe, with --force alone ApplyNow.
model::StatusChange Change(const Options& o) {
  if (!o.success.empty()) return {.reason = "ApplierSuccess", .message = o.success};
  if (!o.failure.empty()) return {.reason = "ApplierFailure", .message = o.failure};
  if (o.force) return {.reason = "ApplyNow"};
  return {.reason = "ApplyNowSafe"};
}

core::Status Run(cli::Command& cmd, CLI& cli, Options& o) {
  auto client = api::New(cli.ServerClient(), cli.APIEndpoint());
  std::ostream& os = cmd.OutOrStdout();
  const model::Messages messages{{Change(o)}};
  // Checked on the filters as the flags left them, before default states are filled in and before
  // the scan starts. The --recommendation value is not part of what is checked.
  if (shared::MatchesAll(o.it)) return core::New("refusing to apply all recommendations");
  // The defaults and the callback go into a copy, which leaves the flag values untouched.
  api::RecommendationSinceIteration it = o.it;
  // States given by the user are kept. Otherwise reporting an outcome looks at Ready
  // recommendations, and applying looks at Generated and Applied ones.
  if (it.state.empty()) {
    if (!o.success.empty() || !o.failure.empty()) {
      it.state = {"Ready"};
    } else {
      it.state = {"Generated", "Applied"};
    }
  }
  const api::Veltrane& c = *client;
  const core::Context& ctx = cmd.Context();
  // Captures locals by reference, which holds because the scan that uses it is called before Run
  // returns.
  it.accept = [&](const model::RecommendationItem& item, int32_t) -> core::Status {
    auto name = api::RecommendationItemToName(item);
    if (!name) return name.error();
    // An empty Status reports no error, so a recommendation with another name is passed over
    // without a request.
    if (!o.recommendation.empty() && o.recommendation != name->recommendation_name) return {};
    core::Status err = c.PostRecommendationMessages(ctx, *name, messages);
    if (!err) return o.printer.Fprint(os, Line("recommendation", *name, "applied"));
    // Recognised by its exact text, so a change in the service's wording would end this case. It
    // is tested before the 400 branch, which would otherwise hide such an answer in the debug log.
    if (err.Message() == kPreliminary)
      return o.printer.Fprint(os, Line("preliminary recommendation", *name, "skipped"));
    // A rejected request concerns this recommendation alone: it is logged at debug level, prints
    // no result line and is not returned as an error. Failures with other codes are returned to
    // the scan.
    if (core::StatusCode(err) == 400) {
      platform::log::FromContext(ctx)
          .Debug()
          .Err(err)
          .Object("workload",
                  [&](platform::log::Fields& f) {
                    f.Str("cluster", name->cluster_name);
                    f.Str("namespace", name->workload_namespace);
                    f.Str("resource", name->workload_resource);
                    f.Str("name", name->workload_name);
                  })
          .Str("recommendation", name->recommendation_name)
          .Msg("Unable to apply recommendation");
      return {};
    }
    return err;
  };
  return client->ScanRecommendationsSince(ctx, it);
}

}  // namespace

std::unique_ptr<cli::Command> NewApplyCommand(CLI& cli) {
  // Shared ownership keeps the options alive after this function returns, since the run function
  // below holds a copy of the pointer.
  auto o = std::make_shared<Options>(cli);
  auto cmd = std::make_unique<cli::Command>("apply");
  cmd->short_text = "Apply one or more recommendations";
  cmd->long_text = "Apply recommendations.\n\nApplies the latest available recommendation for each workload.";
  cmd->args = cli::NoArgs();
  cmd->group_id = "product";
  cmd->annotations["Scope"] = "manage:recommendations";
  // Help then lists the flags in the order they are added here, not by name.
  cmd->Flags().sort_flags = false;
  shared::ResourceFlagOptions options = resources::workloads::SelectionCompletions(cli);
  options.valid_states = {"Generated", "Applied"};
  shared::AddResourceFlags(*cmd, o->it, &options);
  (void)cmd->Flags().MarkHidden("chunk-size");
  cmd->Flags().StringVar(&o->recommendation, "recommendation", "", "", "workload recommendation `name` to filter on");
  cmd->Flags().StringVar(&o->success, "success", "", "",
                         "mark recommendations as successfully applied with a `message`");
  (void)cmd->Flags().MarkHidden("success");
  cmd->Flags().StringVar(&o->failure, "failure", "", "", "mark recommendations as failed to apply with a `message`");
  (void)cmd->Flags().MarkHidden("failure");
  cmd->Flags().BoolVar(&o->force, "force", "", false, "do not skip preliminary recommendations");
  // Takes cli by reference, so the CLI must outlive the returned command.
  cmd->run = [o, &cli](cli::Command& c, const std::vector<std::string>&) { return Run(c, cli, *o); };
  return cmd;
}

}  // namespace veltrane::command
