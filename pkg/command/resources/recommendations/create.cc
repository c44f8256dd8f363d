/*
 * Runs the command that creates recommendations: it scans the selected workloads, asks the service
 * for a recommendation for each and prints a line per outcome. NewCreateCommand binds the flags to
 * a shared Options; Run copies the selection, builds the label form and starts the scan. If both
 * auto-deploy and wait are set, the scan's callback also registers each created name, and Run
 * waits on that set once the scan has ended. DescribeRecord gives the output structs the field
 * names that the message template reads.
 */
#include "pkg/command/resources/recommendations/create.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "pkg/command/internal/shared/flags.h"
#include "pkg/command/internal/shared/matches_all.h"
#include "pkg/command/resources/recommendations/wait.h"
#include "pkg/command/resources/workloads/selection.h"
#include "pkg/veltrane/printer.h"
#include "platform/cli/args.h"
#include "platform/log/logger.h"
#include "veltrane-sdk/pkg/api/veltrane.h"

namespace veltrane::command::resources::recommendations {

namespace api = veltrane_sdk::api;
namespace cli = platform::cli;
namespace core = platform::core;
namespace model = veltrane_sdk::model;
namespace value = platform::value;

namespace {

// The namespace and the recommendation name sit in with blocks, so an empty one disappears
// together with its slash. A refused workload, which has no recommendation name, prints as
// c1/ns/deployments/api.
constexpr std::string_view kCreatedMessage =
    "recommendation \"{{ .WorkloadName.ClusterName }}/{{ with .WorkloadName.WorkloadNamespace }}{{ . }}/{{ end }}"
    "{{ .WorkloadName.WorkloadResource }}/{{ .WorkloadName.WorkloadName }}"
    "{{ with .Recommendation.Name }}/{{ . }}{{ end }}\" {{ .Status }}.\n";

// The workload part of a line, under the names the message reads.
struct LineWorkload {
  std::string cluster_name;
  std::string workload_resource;
  std::string workload_namespace;
  std::string workload_name;
};

// One line of the command's output.
struct CreateOutput {
  LineWorkload workload_name;
  model::Recommendation recommendation;
  std::string status;
};

// The unnamed pointer parameter only selects the overload. The description is built on the first
// call and the same object is returned afterwards.
const value::RecordType& DescribeRecord(const LineWorkload*) {
  static const value::RecordType type = value::RecordBuilder<LineWorkload>("recommendations.lineWorkload")
                                            .Field("ClusterName", &LineWorkload::cluster_name)
                                            .Field("WorkloadResource", &LineWorkload::workload_resource)
                                            .Field("WorkloadNamespace", &LineWorkload::workload_namespace)
                                            .Field("WorkloadName", &LineWorkload::workload_name)
                                            .Build();
  return type;
}

// WorkloadName here is the nested record, which is why the template reads
// .WorkloadName.WorkloadName for the name itself.
const value::RecordType& DescribeRecord(const CreateOutput*) {
  static const value::RecordType type = value::RecordBuilder<CreateOutput>("recommendations.createOutput")
                                            .Field("WorkloadName", &CreateOutput::workload_name)
                                            .Field("Recommendation", &CreateOutput::recommendation)
                                            .Field("Status", &CreateOutput::status)
                                            .Build();
  return type;
}

// The initialiser follows the declaration order of LineWorkload, with the resource before the
// namespace. All four are strings, so the compiler would not notice a swap.
LineWorkload LineOf(const api::WorkloadName& w) {
  return {w.cluster_name, w.workload_resource, w.workload_namespace, w.workload_name};
}

// Filled by flag parsing. The initial values of default_ttl and timeout also serve as the defaults
// of their flags, so changing them here changes the flags.
struct Options {
  explicit Options(const CLI& cli) : printer(NewSyncPrinter(cli, std::string(kCreatedMessage))) {}

  Printer printer;
  api::WorkloadIteration it;
  std::map<std::string, std::string> labels;
  std::chrono::nanoseconds default_ttl{0};
  bool auto_deploy = false;
  bool wait = false;
  std::chrono::nanoseconds timeout = std::chrono::minutes(10);
};

core::Status Run(cli::Command& cmd, CLI& cli, const Options& o) {
  const core::Context& ctx = cmd.Context();
  std::ostream& os = cmd.OutOrStdout();
  auto client = api::New(cli.ServerClient(), cli.APIEndpoint());
  // Tested on the selection as given, before the state default is added, so that the default
  // cannot pass for a filter chosen by the user.
  if (internal::shared::MatchesAll(o.it)) return core::New("refusing to create recommendations for all workloads");

  // Each run works on copies, so the defaults below never stick to the
  // command.
  api::WorkloadIteration it = o.it;
  if (it.state.empty()) it.state = {std::string(model::state::kCreated)};

  model::RecommendationForm form;
  form.labels = o.labels;
  form.default_ttl.span = o.default_ttl;
  const std::string auto_deploy_key = model::ProductName("/auto-deploy");
  // A label value of "-" drops the key altogether, even with the auto-deploy flag on. In all other
  // cases the flag overwrites a value given as a label: "true" with the flag off is sent as
  // "false".
  if (auto found = form.labels.find(auto_deploy_key); found != form.labels.end() && found->second == "-") {
    form.labels.erase(found);
  } else {
    form.labels[auto_deploy_key] = o.auto_deploy ? "true" : "false";
  }

  Printer printer = o.printer;
  auto print = [&printer, &os](CreateOutput line) { printer.Emit(os, value::Ref(line)); };

  std::optional<RecommendationWait> wait;
  // Waiting without auto-deploy leaves this empty, and Run then ends with the scan.
  if (o.auto_deploy && o.wait) {
    wait = NewRecommendationWait(o.timeout, it);
    wait->sub.environment = cli.environment;
    // A pointer lets the callback refer to the command's context without copying it.
    const core::Context* cmd_ctx = &ctx;
    wait->callback = [print, cmd_ctx](const api::RecommendationName& name, const model::Recommendation* r) {
      CreateOutput line{.workload_name = LineOf(name)};
      // A null recommendation means that the time ran out for this name. The name is all that is
      // known, so it alone is filled in.
      if (!r) {
        line.recommendation.name = name.recommendation_name;
        line.status = "timed out waiting";
        return print(std::move(line));
      }
      line.recommendation = *r;
      const std::string& phase = r->status.phase;
      if (phase == model::state::kApplied) {
        line.status = "applied";
      } else if (phase == model::state::kFailedToApply) {
        line.status = "failed to apply";
      } else if (phase == model::state::kInactive) {
        line.status = "was replaced by a newer recommendation";
      } else {
        // The feed asks for the three phases above only; anything else is
        // the service's surprise, noted and not printed.
        platform::log::FromContext(*cmd_ctx)
            .Warn()
            .Str("state", phase)
            .Msg("Encountered an unexpected recommendation state");
        return;
      }
      print(std::move(line));
    };
  }

  // Concurrent consumers add to the awaited set at once.
  std::mutex mu;
  const api::Veltrane& c = *client;
  it.accept = [&](const model::WorkloadItem& item, int32_t) -> core::Status {
    // An error returned from this callback ends the scan, while an empty status lets it go on to
    // the next workload.
    api::WorkloadName workload{.cluster_name = item.cluster_name,
                               .workload_resource = item.resource,
                               .workload_namespace = item.namespace_,
                               .workload_name = item.name};
    CreateOutput line{.workload_name = LineOf(workload), .status = "created"};
    auto created = c.CreateRecommendation(ctx, workload, form);
    if (!created) {
      auto status = core::StatusCode(created.error());
      // Status 400 is a refusal of this one workload and becomes its output line. Other failures,
      // including those with no status code, end the command.
      if (!status || *status != 400) return created.error();
      line.status = "could not be created: " + created.error().Message();
    } else {
      line.recommendation = (*created)->Recommendation();
      if (wait) {
        api::RecommendationName name;
        // Copies the four workload fields into the base part of the name; the recommendation's own
        // name is added next.
        static_cast<api::WorkloadName&>(name) = workload;
        name.recommendation_name = line.recommendation.name;
        // Held only while adding to the set, and released before the line is printed.
        std::lock_guard lock(mu);
        wait->Add(name);
      }
    }
    print(std::move(line));
    return {};
  };
  // A failed scan returns here, so recommendations created before the failure are not waited for.
  if (core::Status err = client->ScanWorkloads(ctx, it)) return err;
  if (!wait) return {};
  return wait->Wait(ctx, *client);
}

}  // namespace

std::unique_ptr<cli::Command> NewCreateCommand(CLI& cli) {
  // Shared because the flags hold pointers into it and the run closure needs it after this
  // function has returned.
  auto o = std::make_shared<Options>(cli);
  auto cmd = std::make_unique<cli::Command>("recommendations");
  cmd->aliases = {"recommendation", "recs", "rec"};
  cmd->short_text = "Create recommendations";
  cmd->long_text = "Creates new Veltrane recommendations.";
  cmd->args = cli::NoArgs();
  cmd->annotations["Scope"] = "manage:recommendations";

  cli::FlagSet& flags = cmd->Flags();
  flags.StringToStringVar(&o->labels, "set-label", "", {}, "label `key=value` pairs to assign");
  flags.BoolVar(&o->auto_deploy, "auto-deploy", "", false, "automatically deploy the recommendation");
  flags.DurationVar(&o->default_ttl, "default-ttl", "", o->default_ttl,
                    "set the default `lifetime` for unscheduled workloads");
  (void)flags.MarkHidden("default-ttl");
  flags.BoolVar(&o->wait, "wait", "", false, "wait for auto-deployed recommendations to be applied");
  flags.DurationVar(&o->timeout, "timeout", "", o->timeout, "`dur`ation to wait for recommendations to be applied");
  workloads::AddSelectionFlags(*cmd, cli, o->it);

  cmd->run = [o, &cli](cli::Command& c, const std::vector<std::string>&) { return Run(c, cli, *o); };
  return cmd;
}

}  // namespace veltrane::command::resources::recommendations
