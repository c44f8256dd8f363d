// The conversion of a workload optimizer resource into the version-4
// workload record that the from-optimizer edit sends to the service as a
// strategic-merge patch. It never fails: absent parts are left out, and
// texts it does not know (policies, affinity types, metric target types)
// take the rows for any other value.
#pragma once

#include "veltrane-agent/pkg/api/v1/types.h"
#include "veltrane-sdk/v4/pkg/model/workload.h"

namespace veltrane_agent::api::v1 {

// A new workload; its quantities are copies, so the caller owns it whole.
veltrane_sdk::v4::model::Workload ResourcePatch(const WorkloadOptimizer& wo);

}  // namespace veltrane_agent::api::v1
