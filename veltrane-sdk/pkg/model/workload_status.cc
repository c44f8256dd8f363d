// The workload's reason table and creation step.
#include "veltrane-sdk/pkg/model/workload.h"

namespace veltrane_sdk::model {

namespace core = platform::core;
namespace value = platform::value;

// The callback sorts one change by its reason and edits this status in place. It returns false
// just for a reason outside the table and leaves the error argument unused.
core::Status WorkloadStatus::Apply(const std::vector<StatusChange>& changes, const value::TimeValue& now) {
  return ApplyChanges(changes, [&](const StatusChange& change, core::Error&) {
    const std::string& code = change.reason;
    if (code == "Delete") {
      SetStatusCondition(conditions, ProductName(condition::kDeleted), kConditionTrue, "", "", now);
      UpdateState(state::kDeleted);
    } else if (code == "Synchronize") {
      SetStatusCondition(conditions, ProductName(condition::kSynchronized), kConditionTrue, "", "", now);
      // Check has to stay the left operand below, because the FindCondition result is dereferenced
      // without a null test of its own.
      std::string patchable = ProductName(condition::kPatchable);
      // An unavailable patch target recorded in this same batch (same now)
      // stands; one recorded at any other time is cleared.
      if (Check(patchable, kConditionFalse, {"PatchTargetUnavailable"}) &&
          FindCondition(conditions, patchable)->last_transition_time != now) {
        SetStatusCondition(conditions, patchable, kConditionTrue, "", "", now);
      }
      // Only an inactive phase moves on to created; a deleted workload that is synchronized keeps
      // its deleted phase.
      if (phase == state::kInactive) UpdateState(state::kCreated);
    } else if (code == "InvalidAnnotation") {
      // Accepted without effect.
    } else if (code == "PatchTargetUnavailable") {
      // The reason text must equal the one Synchronize looks for, or a later synchronization would
      // not clear this condition.
      SetStatusCondition(conditions, ProductName(condition::kPatchable), kConditionFalse, "PatchTargetUnavailable",
                         change.message, now);
    } else {
      return false;
    }
    return true;
  });
}

// Returns true when it has recorded a creation, false when the workload already counts as created.
bool WorkloadStatus::SetCreated(const value::TimeValue& now) {
  std::string created = ProductName(condition::kCreated);
  std::string deleted = ProductName(condition::kDeleted);
  // Deleted is tested before created, since Delete in Apply leaves the created condition alone:
  // with the order reversed, a deleted workload still marked created would return false and not be
  // revived.
  if (Check(deleted, kConditionTrue)) {
    UpdateState(state::kCreated);
    SetStatusCondition(conditions, created, kConditionTrue, "", "", now);
    SetStatusCondition(conditions, deleted, kConditionFalse, "", "", now);
    return true;
  }
  if (Check(created, kConditionTrue)) return false;
  if (Check(deleted, kConditionFalse)) SetStatusCondition(conditions, deleted, kConditionFalse, "", "", now);
  UpdateState(state::kCreated);
  SetStatusCondition(conditions, created, kConditionTrue, "", "", now);
  return true;
}

}  // namespace veltrane_sdk::model
