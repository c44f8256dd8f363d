// The checks of a workload optimizer resource. Each failed check wraps one
// of the sentinel errors below, so that callers can test for the kind of
// fault with core::Is; Validate joins the failed checks in check order.
#pragma once

#include "platform/core/error.h"
#include "veltrane-agent/pkg/api/v1/types.h"

namespace veltrane_agent::api::v1 {

const platform::core::Error& ErrInvalidWorkloadTarget();    // "invalid workload target"
const platform::core::Error& ErrInvalidPatchTarget();       // "invalid patch target"
const platform::core::Error& ErrInvalidWorkloadSettings();  // "invalid workload settings"
const platform::core::Error& ErrInvalidResourceName();      // "invalid resource name"
const platform::core::Error& ErrInvalidScheduleFormat();    // "invalid schedule format"

// Name and kind of the workload target; the kind is one of deployments,
// statefulsets, daemonsets, rollouts (exactly). A resource without a
// target fails as one whose target has no name.
platform::core::Status ValidateWorkloadTarget(const WorkloadOptimizer& wo);
// Name and kind of the patch target, when there is one.
platform::core::Status ValidatePatchTarget(const WorkloadOptimizer& wo);
// Threshold keys are cpu or memory.
platform::core::Status ValidateThresholds(const WorkloadOptimizer& wo);
// Goals are savings, balanced or reliability (capitalised or not).
platform::core::Status ValidateWorkloadSettings(const WorkloadOptimizer& wo);
// A schedule, when set, makes a version-4 workload schedule.
platform::core::Status ValidateWorkloadSchedule(const WorkloadOptimizer& wo);

// All five checks; no error when all pass, else their errors joined, one
// message a line.
platform::core::Status Validate(const WorkloadOptimizer& wo);

}  // namespace veltrane_agent::api::v1
