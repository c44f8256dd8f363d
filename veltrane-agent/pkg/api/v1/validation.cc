/*
 * Runs five independent checks over one optimizer document. Each check reads its own part of the
 * spec, stops at its first fault and wraps a sentinel error. Validate runs all five and joins the
 * results, so one call can report up to five faults.
 */
#include "veltrane-agent/pkg/api/v1/validation.h"

#include "platform/core/format.h"
#include "veltrane-sdk/v4/pkg/schedule/ticker.h"

namespace veltrane_agent::api::v1 {

namespace core = platform::core;

// The static local is built on the first call and returned by reference, so wrapping and testing
// use the same error object.
#define VELTRANE_SENTINEL(fn, text)                 \
  const core::Error& fn() {                         \
    static const core::Error err = core::New(text); \
    return err;                                     \
  }

VELTRANE_SENTINEL(ErrInvalidWorkloadTarget, "invalid workload target")
VELTRANE_SENTINEL(ErrInvalidPatchTarget, "invalid patch target")
VELTRANE_SENTINEL(ErrInvalidWorkloadSettings, "invalid workload settings")
VELTRANE_SENTINEL(ErrInvalidResourceName, "invalid resource name")
VELTRANE_SENTINEL(ErrInvalidScheduleFormat, "invalid schedule format")

#undef VELTRANE_SENTINEL

core::Status ValidateWorkloadTarget(const WorkloadOptimizer& wo) {
  // Name is checked before kind, so a target lacking both reports only the name.
  const TargetRef target = wo.spec.target_ref.value_or(TargetRef{});
  if (target.name.empty()) return core::Errorf("targetRef.name is required: %w", ErrInvalidWorkloadTarget());
  if (target.kind.empty()) return core::Errorf("targetRef.kind is required: %w", ErrInvalidWorkloadTarget());
  // The match is exact: "deployments" passes, "Deployment" and "Deployments" do not.
  for (std::string_view kind : {"deployments", "statefulsets", "daemonsets", "rollouts"}) {
    if (target.kind == kind) return {};
  }
  return core::Errorf("targetRef.kind must be one of deployments, statefulsets, daemonsets, rollouts: %w",
                      ErrInvalidWorkloadTarget());
}

core::Status ValidatePatchTarget(const WorkloadOptimizer& wo) {
  if (!wo.spec.patch_target_ref) return {};
  if (wo.spec.patch_target_ref->name.empty())
    return core::Errorf("patchTargetRef.name is required: %w", ErrInvalidPatchTarget());
  if (wo.spec.patch_target_ref->kind.empty())
    return core::Errorf("patchTargetRef.kind is required: %w", ErrInvalidPatchTarget());
  return {};
}

core::Status ValidateThresholds(const WorkloadOptimizer& wo) {
  for (const auto& [resource, threshold] : wo.spec.thresholds) {
    // With the keys cpu, disk and gpu, only disk is reported, as the loop returns at the first bad
    // key.
    if (resource != "cpu" && resource != "memory")
      return core::Errorf("wo.spec.thresholds[%q] must be cpu or memory: %w", resource, ErrInvalidResourceName());
  }
  return {};
}

core::Status ValidateWorkloadSettings(const WorkloadOptimizer& wo) {
  for (const auto& [resource, settings] : wo.spec.workload) {
    bool known = false;
    // Two spellings of each goal are listed: "Savings" and "savings" pass, "SAVINGS" does not.
    for (std::string_view goal : {"Savings", "savings", "Balanced", "balanced", "Reliability", "reliability"})
      known = known || settings.goal == goal;
    if (!known)
      return core::Errorf("wo.spec.workload[%q].goal must be one of savings, balanced, reliability: %w", resource,
                          ErrInvalidWorkloadSettings());
  }
  return {};
}

core::Status ValidateWorkloadSchedule(const WorkloadOptimizer& wo) {
  if (wo.spec.schedule.empty()) return {};
  // The ticker is built only to learn whether the schedule is accepted, then dropped.
  auto ticker = veltrane_sdk::v4::schedule::Ticker::NewForWorkload("", "", "", "", core::Time(), wo.spec.schedule);
  // Both errors are wrapped, so the sentinel can be tested for and the ticker's own reason is
  // kept.
  if (!ticker) return core::Errorf("invalid schedule format: %w, %w", ticker.error(), ErrInvalidScheduleFormat());
  return {};
}

core::Status Validate(const WorkloadOptimizer& wo) {
  // A braced list is evaluated left to right, and a failed check does not stop the later ones.
  return core::Join({ValidateWorkloadTarget(wo), ValidatePatchTarget(wo), ValidateThresholds(wo),
                     ValidateWorkloadSettings(wo), ValidateWorkloadSchedule(wo)});
}

}  // namespace veltrane_agent::api::v1
