/*
 * Turns an experiment's patch templates into the patch operations and readiness checks of one
 * trial. InitPatchStatus drives the work: for each template RenderTemplate yields the target and
 * the JSON, CreatePatchOperation makes the operation from them, and the same target then decides
 * whether a readiness check is added. Results gather in local vectors and reach the trial's status
 * only at the end, after the last point that can fail.
 */
#include "benchvale-controller/pkg/experiment/patch.h"

#include <algorithm>

#include "benchvale-controller/pkg/internal/template/engine.h"
#include "benchvale-controller/pkg/internal/trial/trial.h"
#include "platform/json/reader.h"

namespace benchvale_controller::experiment {

namespace core = platform::core;
namespace v1beta2 = api::v1beta2;
namespace trial_rules = internal::trial;

namespace {

// What a strategic-merge patch says of the object it patches.
struct ObjectHead {
  v1beta2::TypeMeta type_meta;
  v1beta2::ObjectMeta metadata;
};

// Maps the JSON of an object onto ObjectHead: apiVersion and kind are embedded inline at the top
// level, name and namespace sit under metadata. The pointer parameter is unnamed and unused; its
// type alone selects this overload.
const platform::value::RecordType& DescribeRecord(const ObjectHead*) {
  using R = ObjectHead;
  static const platform::value::RecordType t = platform::value::RecordBuilder<R>("v1.PartialObjectMetadata")
                                                   .Embed(&R::type_meta, R"(json:",inline")")
                                                   .Embed("ObjectMeta", &R::metadata, R"(json:"metadata,omitempty")")
                                                   .Build();
  return t;
}

// The version must be exactly v1, so a ConfigMap reference that leaves apiVersion out is not moved
// to the front.
bool IsConfigOrSecret(const v1beta2::PatchOperation& op) {
  return op.target_ref.api_version == "v1" && (op.target_ref.kind == "ConfigMap" || op.target_ref.kind == "Secret");
}

}  // namespace

core::Result<std::pair<v1beta2::ObjectReference, std::string>> RenderTemplate(const v1beta2::Trial& trial,
                                                                              const v1beta2::PatchTemplate& patch) {
  auto data = internal::tmpl::RenderPatch(patch, trial);
  if (!data) return core::Fail(data.error());
  v1beta2::ObjectReference ref;
  if (patch.target_ref) {
    // The reference is taken whole and gaps are not filled from the patch: a targetRef without a
    // kind fails below even if the patch names one.
    ref = *patch.target_ref;
  } else if (patch.type.empty() || patch.type == "strategic") {
    // Keys as Kubernetes reads them: "Kind" is not "kind".
    platform::json::DecodeOptions options;
    options.bind.case_insensitive = false;
    options.read.numbers = platform::json::NumberMode::kKubernetes;
    ObjectHead head;
    if (core::Status err = platform::json::Unmarshal(*data, head, options)) return core::Fail(err);
    ref.api_version = std::move(head.type_meta.api_version);
    ref.kind = std::move(head.type_meta.kind);
    ref.name = std::move(head.metadata.name);
    ref.namespace_ = std::move(head.metadata.namespace_);
  }
  if (ref.namespace_.empty()) ref.namespace_ = trial.metadata.namespace_;
  // A merge or json patch without a targetRef also ends here, since its body is not searched for a
  // target and the reference is still empty.
  if (ref.kind.empty()) return core::Fail("invalid patch reference: missing kind");
  if (ref.name.empty() && !(ref.api_version == "batch/v1" && ref.kind == "Job")) {
    return core::Fail("invalid patch reference: missing name");
  }
  return std::pair{std::move(ref), std::move(*data)};
}

core::Result<std::optional<v1beta2::PatchOperation>> CreatePatchOperation(const v1beta2::Trial& trial,
                                                                          const v1beta2::PatchTemplate& patch,
                                                                          const v1beta2::ObjectReference& ref,
                                                                          std::string data) {
  // This comes before the type is looked at, so a template that renders to nothing gives no
  // operation and no error even when its type is unknown.
  if (data.empty() || data == "null") return std::optional<v1beta2::PatchOperation>();
  v1beta2::PatchOperation op;
  op.target_ref = ref;
  op.data.data = std::move(data);
  op.attempts_remaining = 3;
  if (patch.type.empty() || patch.type == "strategic") {
    op.patch_type = "application/strategic-merge-patch+json";
  } else if (patch.type == "merge") {
    op.patch_type = "application/merge-patch+json";
  } else if (patch.type == "json") {
    op.patch_type = "application/json-patch+json";
  } else {
    return core::Fail("unknown patch type: " + patch.type);
  }
  if (trial_rules::IsTrialJobReference(trial, op.target_ref)) {
    // Overrides the 3 attempts set above, and the type rule below applies to this Job alone.
    op.attempts_remaining = 0;
    if (op.patch_type != "application/strategic-merge-patch+json") {
      return core::Fail("trial job patch must be a strategic merge patch");
    }
  }
  return std::optional<v1beta2::PatchOperation>(std::move(op));
}

core::Status InitPatchStatus(const v1beta2::Experiment& experiment, v1beta2::Trial& trial) {
  if (core::Status err = trial_rules::CheckAssignments(trial, experiment)) return err;

  // The status changes only once every template has rendered: a failing
  // template leaves the trial as it was.
  std::vector<v1beta2::PatchOperation> operations = trial.status.patch_operations;
  std::vector<v1beta2::ReadinessCheck> checks;
  for (const v1beta2::PatchTemplate& patch : experiment.spec.patches) {
    auto rendered = RenderTemplate(trial, patch);
    if (!rendered) return rendered.error();
    auto& [ref, data] = *rendered;
    // The data is copied and ref is only read, because ref is still needed for the readiness check
    // below.
    auto op = CreatePatchOperation(trial, patch, ref, data);
    if (!op) return op.error();
    if (*op) operations.push_back(std::move(**op));

    // From here on only the check is decided. A template that rendered to nothing has added no
    // operation, yet its target can still get a check.
    if (trial_rules::IsTrialJobReference(trial, ref)) continue;
    // An object the trial's own readiness gates already wait for by name.
    bool gated = ref.namespace_ == trial.metadata.namespace_ &&
                 std::any_of(trial.spec.readiness_gates.begin(), trial.spec.readiness_gates.end(),
                             [&ref](const v1beta2::TrialReadinessGate& g) {
                               return !g.selector && !g.name.empty() && g.name == ref.name && g.kind == ref.kind &&
                                      g.api_version == ref.api_version;
                             });
    if (gated) continue;

    v1beta2::ReadinessCheck check;
    check.target_ref = ref;
    // Absent and empty gates differ: with none given the default condition is awaited after a
    // delay of 1 second, while an empty list leaves condition_types empty and the check is dropped
    // below.
    if (!patch.readiness_gates) {
      check.condition_types.push_back(v1beta2::ProductKey("app-ready"));
      check.initial_delay_seconds = 1;
    } else {
      for (const auto& g : *patch.readiness_gates) check.condition_types.push_back(g.condition_type);
    }
    // 36 attempts with a period of 5 seconds span about 180 seconds.
    check.period_seconds = 5;
    check.attempts_remaining = 36;
    if (!check.condition_types.empty()) checks.push_back(std::move(check));
  }

  // Configuration the patched workloads read is patched before them.
  std::stable_partition(operations.begin(), operations.end(), IsConfigOrSecret);
  for (auto& c : trial.status.readiness_checks) checks.push_back(std::move(c));
  trial.status.patch_operations = std::move(operations);
  trial.status.readiness_checks = std::move(checks);
  return {};
}

}  // namespace benchvale_controller::experiment
