// `edit workloads handlers`: the automatic deployment of recommendations,
// switched on or off with the thresholds a recommendation must reach.
#include <memory>

#include "pkg/command/resources/workloads/bulk_edit.h"
#include "pkg/command/resources/workloads/edit.h"
#include "platform/cli/args.h"
#include "platform/kube/quantity.h"
#include "veltrane-sdk/pkg/model/workload.h"

namespace veltrane::command::resources::workloads {

using platform::cli::Command;
using platform::core::Result;

namespace {

// Builds the edit that switches automatic deployment on or off for the matched workloads, with
// optional CPU and memory thresholds. Flag parsing writes into one shared options object, which
// the run callback passes to HandlersPatch; that function asks the flag set which flags were given
// and copies just those into the patch. Text that is no valid quantity, or thresholds without the
// switch, stop the command before a request is made.
struct HandlersOptions {
  bool auto_deploy = false;
  std::string min_unit_change_cpu;
  int32_t min_percent_change_cpu = 0;
  std::string min_unit_change_memory;
  int32_t min_percent_change_memory = 0;
};

// Only flags given on the command line count, so that --auto-deploy=false
// switches deployment off rather than leaving it as it is.
Result<veltrane_sdk::model::WorkloadAutoDeployPatch> HandlersPatch(Command& cmd, const HandlersOptions& o) {
  veltrane_sdk::model::WorkloadAutoDeployPatch patch;
  auto& flags = cmd.Flags();
  if (flags.Changed("auto-deploy")) patch.auto_deploy.enabled = o.auto_deploy;
  for (const auto& [resource, text] : {std::pair<std::string_view, const std::string*>{"cpu", &o.min_unit_change_cpu},
                                       {"memory", &o.min_unit_change_memory}}) {
    // The resource completes the flag name: "cpu" asks for
    // auto-deploy-thresholds-min-unit-change-cpu. The names built here must match those registered
    // in NewEditHandlersCommand.
    if (!flags.Changed("auto-deploy-thresholds-min-unit-change-" + std::string(resource))) continue;
    // The text is read as a Kubernetes quantity, so a CPU value of "0.5" goes out as "500m", and
    // "lots" is an error.
    auto q = platform::kube::ParseQuantity(*text);
    if (!q) return platform::core::Fail(q.error());
    patch.auto_deploy.SetThresholdMinUnitChange(resource, *q);
  }
  for (const auto& [resource, percent] : {std::pair<std::string_view, int32_t>{"cpu", o.min_percent_change_cpu},
                                          {"memory", o.min_percent_change_memory}}) {
    // Asking the flag set instead of testing for zero keeps an explicit 0 apart from a flag that
    // was left out.
    if (!flags.Changed("auto-deploy-thresholds-min-percent-change-" + std::string(resource))) continue;
    patch.auto_deploy.SetThresholdMinPercentChange(resource, percent);
  }
  // Setting a threshold above fills in thresholds, so a lone
  // --auto-deploy-thresholds-min-percent-change-cpu 5 is refused here.
  if (patch.auto_deploy.thresholds && !patch.auto_deploy.enabled) {
    return platform::core::Fail("the '--auto-deploy' flag is required when setting thresholds");
  }
  // With no flag given the patch is empty but still a valid edit; it goes out as
  // {"autoDeploy":{}}.
  return patch;
}

}  // namespace

std::unique_ptr<Command> NewEditHandlersCommand(CLI& cli) {
  // The flag set writes through raw pointers into this object and the callback reads it after this
  // function has returned; the callback's copy of the shared pointer keeps it alive until then.
  auto opts = std::make_shared<HandlersOptions>();
  auto cmd = std::make_unique<Command>("handlers");
  cmd->aliases = {"handler"};
  cmd->short_text = "Edit the handler configurations of one or more workloads";
  cmd->args = platform::cli::NoArgs();
  cmd->annotations["Scope"] = "manage:workloads";
  cmd->annotations["template.veltrane_edit_workloads_handlers_patch"] = "{{ toJson . }}";

  auto& flags = cmd->Flags();
  flags.BoolVar(&opts->auto_deploy, "auto-deploy", "", false, "enable an automatic deployment");
  flags.StringVar(&opts->min_unit_change_cpu, "auto-deploy-thresholds-min-unit-change-cpu", "", "",
                  "minimum CPU `value` change");
  flags.Int32Var(&opts->min_percent_change_cpu, "auto-deploy-thresholds-min-percent-change-cpu", "", 0,
                 "minimum CPU `percent` change");
  flags.StringVar(&opts->min_unit_change_memory, "auto-deploy-thresholds-min-unit-change-memory", "", "",
                  "minimum memory `value` change");
  flags.Int32Var(&opts->min_percent_change_memory, "auto-deploy-thresholds-min-percent-change-memory", "", 0,
                 "minimum memory `percent` change");

  // The body goes as plain JSON: the service reads it as an edit of the
  // handlers, not as a patch of the workload's own fields.
  WithBulkUpdateRun(*cmd, cli, [opts](Command& c, const std::vector<std::string>&) -> Result<BulkPatch> {
    auto patch = HandlersPatch(c, *opts);
    if (!patch) return platform::core::Fail(patch.error());
    return BulkPatch{.type = "", .data = platform::value::Own(std::move(*patch))};
  });
  return cmd;
}

}  // namespace veltrane::command::resources::workloads
