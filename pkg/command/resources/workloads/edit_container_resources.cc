// `edit workloads container-resources`: the flags of a container-resources
// patch, sent to every matched workload as one pod entry.
#include <memory>

#include "pkg/command/resources/workloads/bulk_edit.h"
#include "pkg/command/resources/workloads/container_resources.h"
#include "pkg/command/resources/workloads/edit.h"
#include "platform/cli/args.h"

namespace veltrane::command::resources::workloads {

using platform::cli::Command;
using platform::core::Result;

namespace {

// Declares the flags of one resource and binds them to the maps in `r`, which must therefore
// outlive the command. `resource` forms the flag names while `shown` appears in the help text:
// "cpu" and "CPU" give `cpu-limits-max` with help that speaks of CPU.
void AddResourceFlags(Command& cmd, std::string_view resource, std::string_view shown,
                      ContainerResourcesPatchOptions::Resource& r) {
  auto& flags = cmd.Flags();
  std::string prefix = std::string(resource) + "-";
  std::string of = " mappings for " + std::string(shown);
  // Serves the flags whose help differs only in one word: with the prefix "cpu-", "requests-min"
  // and "min" give `cpu-requests-min` and the help "`container=min` mappings for CPU". Goal and
  // policy are declared separately because their help also lists the accepted words.
  auto map_flag = [&](std::map<std::string, std::string>* target, std::string_view suffix, std::string_view value,
                      bool hidden) {
    std::string name = prefix + std::string(suffix);
    flags.StringToStringVar(target, name, "", {}, "`container=" + std::string(value) + "`" + of);
    // A hidden flag is left out of help but still parses and fills its map.
    if (hidden) (void)flags.MarkHidden(name);
  };
  // The goals here are help text only; the flag stores whatever it is given, and a wrong word is
  // refused later by NewPatch.
  flags.StringToStringVar(&r.optimization_goal, prefix + "optimization-goal", "", {},
                          "`container=goal`" + of + "; goal is one of: savings|balanced|reliability");
  // The memory wording is the one help has always shown.
  flags.StringToStringVar(&r.optimization_policy, prefix + "optimization-policy", "", {},
                          "`container=policy` mapping" + std::string(resource == "cpu" ? "s" : "") + " for " +
                              std::string(shown) +
                              "; policy is one of: DoNotOptimize|RequestsAndLimits|RequestsRaiseLimitsIfNeeded|"
                              "RequestsOnly");
  map_flag(&r.requests_min, "requests-min", "min", false);
  map_flag(&r.requests_max, "requests-max", "max", false);
  map_flag(&r.requests_patch_path, "requests-patch-path", "path", true);
  map_flag(&r.requests_patch_format, "requests-patch-format", "format", true);
  map_flag(&r.limits_min, "limits-min", "min", false);
  map_flag(&r.limits_max, "limits-max", "max", false);
  map_flag(&r.limits_patch_path, "limits-patch-path", "path", true);
  map_flag(&r.limits_patch_format, "limits-patch-format", "format", true);
  map_flag(&r.limit_request_ratio, "limit-request-ratio", "ratio", false);
}

}  // namespace

std::unique_ptr<Command> NewEditContainerResourcesCommand(CLI& cli) {
  // Shared with the run callback below, which keeps the object alive for the flags that point into
  // it.
  auto opts = std::make_shared<ContainerResourcesPatchOptions>();
  auto cmd = std::make_unique<Command>("container-resources");
  cmd->short_text = "Edit the container resources of one or more workloads";
  cmd->args = platform::cli::NoArgs();
  cmd->annotations["Scope"] = "manage:workloads";
  // The template wraps the value as the single element of "pods", so the callback must return a
  // bare pod entry, not a list.
  cmd->annotations["template.veltrane_edit_workloads_container-resources_patch"] = R"({"pods":[{{ toJson . }}]})";

  auto& flags = cmd->Flags();
  flags.StringVar(&opts->pod_name, "pod-name", "", "", "pod `name` to update");
  // The four list flags name containers without a resource, so their policy covers cpu and memory
  // alike; the prefixed policy flags set one resource.
  flags.StringSliceVar(&opts->requests_only, "requests-only", "", {}, "`container` names to skip limit optimization");
  flags.StringSliceVar(&opts->requests_raise_limits_if_needed, "requests-raise-limits-if-needed", "", {},
                       "`container` names to raise the limits on");
  flags.StringSliceVar(&opts->requests_and_limits, "requests-and-limits", "", {},
                       "`container` names to set both requests and limits");
  flags.StringSliceVar(&opts->do_not_optimize, "do-not-optimize", "", {},
                       "`container` names to omit from optimization");
  AddResourceFlags(*cmd, "cpu", "CPU", opts->cpu);
  AddResourceFlags(*cmd, "memory", "memory", opts->memory);

  WithBulkUpdateRun(*cmd, cli, [opts](Command&, const std::vector<std::string>&) -> Result<BulkPatch> {
    // Flag texts are checked here, when the patch is asked for, so a bad one yields an error and
    // no patch.
    auto patch = opts->NewPatch();
    if (!patch) return platform::core::Fail(patch.error());
    auto data = patch->ToValue();
    if (!data) return platform::core::Fail(data.error());
    // The type must stay strategic: ToValue has turned removal markers into nulls, and the
    // strategic merge is what reads a null as removal.
    return BulkPatch{.type = "strategic", .data = std::move(*data)};
  });
  return cmd;
}

}  // namespace veltrane::command::resources::workloads
