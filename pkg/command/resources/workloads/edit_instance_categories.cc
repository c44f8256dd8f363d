// `edit workloads scheduling-instance-categories`: how the service steers
// the pods of matched workloads to node instance categories.
#include <memory>

#include "pkg/command/internal/shared/flags.h"
#include "pkg/command/resources/workloads/bulk_edit.h"
#include "pkg/command/resources/workloads/edit.h"
#include "platform/cli/args.h"
#include "platform/core/format.h"

namespace veltrane::command::resources::workloads {

using platform::cli::Command;
using platform::core::Result;
using platform::value::Value;

namespace {

// Builds the strategic merge patch for the instance category settings in a pod's scheduling
// values. InstanceCategories turns the flag values into a map, or into null for a reset, and
// refuses an unknown type or a weight that does not fit; the callback pairs its result with the
// pod name, and the patch template wraps both in the pods list. A null member removes a setting
// while a member left out keeps the stored one, so the two are not interchangeable.
constexpr std::string_view kRequired = "requiredDuringSchedulingIgnoredDuringExecution";
constexpr std::string_view kPreferred = "preferredDuringSchedulingIgnoredDuringExecution";

struct InstanceCategoriesOptions {
  std::string pod_name;
  bool reset = false;
  // Also serves as the flag's default, so a run without flags sets the preferred affinity.
  std::string node_affinity_type = "soft";
  // Zero means that no weight was given.
  int32_t node_affinity_weight = 0;
  bool do_not_optimize = false;
  std::string patch_path;
};

// The settings, null members removing a setting; null as a whole removes
// them all.
Result<Value> InstanceCategories(const InstanceCategoriesOptions& o) {
  if (o.reset) return Value::Null();
  Value m = Value::MakeMap();
  auto& settings = m.MutableMap();
  if (o.do_not_optimize) {
    // Opting out is expressed as the path "-". The affinity type is cleared with it, so that an
    // earlier hard or soft choice does not linger.
    settings.Set("patchPath", Value("-"));
    settings.Set("nodeAffinityType", Value::Null());
    return m;
  }
  const std::string& type = o.node_affinity_type;
  // Short names and the full Kubernetes names are both taken. The comparison is case-sensitive, so
  // "Soft" ends in the error below.
  if (type == "hard" || type == "required" || type == kRequired) {
    settings.Set("nodeAffinityType", Value(kRequired));
    if (o.node_affinity_weight != 0) {
      return platform::core::Fail("weight can only be used with soft node affinities");
    }
    // Removes a weight left over from an earlier soft setting, since Kubernetes gives weights to
    // preferred terms alone.
    settings.Set("weight", Value::Null());
  } else if (type == "soft" || type == "preferred" || type == kPreferred) {
    settings.Set("nodeAffinityType", Value(kPreferred));
    // A weight of 40 is sent as 40, 0 leaves the member out so that a stored weight stays, and 101
    // or -1 is refused.
    if (o.node_affinity_weight >= 1 && o.node_affinity_weight <= 100) {
      settings.Set("weight", Value(int64_t{o.node_affinity_weight}));
    } else if (o.node_affinity_weight != 0) {
      return platform::core::Fail(
          platform::core::Sprintf("invalid weight (must be 1-100): %d", o.node_affinity_weight));
    }
  } else {
    return platform::core::Fail(platform::core::Sprintf("unknown node affinity type: %q", type));
  }
  // A run without --patch-path sends null and so clears a path set earlier.
  settings.Set("patchPath", o.patch_path.empty() ? Value::Null() : Value(o.patch_path));
  return m;
}

}  // namespace

std::unique_ptr<Command> NewEditInstanceCategoriesCommand(CLI& cli) {
  auto opts = std::make_shared<InstanceCategoriesOptions>();
  auto cmd = std::make_unique<Command>("scheduling-instance-categories");
  cmd->short_text = "Edit the node instance categories of one or more workloads";
  cmd->annotations["Scope"] = "manage:workloads";
  // The pod name goes in as a JSON string, never as pasted text.
  cmd->annotations["template.veltrane_edit_workloads_scheduling-instance-categories_patch"] =
      R"({"pods":[{{ "{" }}{{ with .PodName }}"name":{{ toJson . }},{{ end }})"
      R"("values":{"scheduling":{"instanceCategories":{{ toJson .InstanceCategories }}}}}]})";

  auto& flags = cmd->Flags();
  flags.StringVar(&opts->pod_name, "pod-name", "", "", "pod `name` to update");
  flags.BoolVar(&opts->reset, "reset", "", false, "reset to defaults");
  flags.StringVar(&opts->node_affinity_type, "node-affinity-type", "", opts->node_affinity_type,
                  "node affinity `type` to use");
  // Registering the two short names does not reject other values; these still reach
  // InstanceCategories, which decides.
  internal::shared::RegisterFlagValidValues(*cmd, "node-affinity-type", {"soft", "hard"});
  flags.Int32Var(&opts->node_affinity_weight, "node-affinity-weight", "", 0,
                 "preferred node affinity weight (`1-100`)");
  flags.BoolVar(&opts->do_not_optimize, "do-not-optimize", "", false, "do not optimize node instance categories");
  flags.StringVar(&opts->patch_path, "patch-path", "", "", "patch `path` to use when generating patches");
  (void)flags.MarkHidden("patch-path");
  (void)cmd->MarkFlagsMutuallyExclusive({"reset", "do-not-optimize", "node-affinity-type"});

  WithBulkUpdateRun(*cmd, cli, [opts](Command&, const std::vector<std::string>&) -> Result<BulkPatch> {
    auto categories = InstanceCategories(*opts);
    if (!categories) return platform::core::Fail(categories.error());
    // The keys are the names the template reads. An empty pod name makes its "with" block skip the
    // name member.
    Value data = Value::MakeMap({{"PodName", Value(opts->pod_name)}, {"InstanceCategories", *categories}});
    return BulkPatch{.type = "strategic", .data = std::move(data)};
  });
  return cmd;
}

}  // namespace veltrane::command::resources::workloads
