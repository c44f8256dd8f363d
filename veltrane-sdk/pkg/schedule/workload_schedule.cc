/*
 * Holds one workload's schedule and identity, and computes the canonical text anew on each request
 * instead of storing it.
 */
#include "veltrane-sdk/pkg/schedule/workload_schedule.h"

namespace veltrane_sdk::schedule {

namespace core = platform::core;

core::Status WorkloadSchedule::Take(std::string_view cluster, std::string_view resource, std::string_view namespace_,
                                    std::string_view name, const core::Time& created, std::string_view schedule) {
  schedule_ = std::string(schedule);
  cluster_ = std::string(cluster);
  resource_ = std::string(resource);
  this->namespace_ = std::string(namespace_);
  name_ = std::string(name);
  creation_ = created.IsZero() ? core::Now() : created;
  // Run only to learn whether the schedule is valid; it reads the members set above, so it must
  // come last.
  if (core::Result<std::string> canonical = CanonicalExpression(); !canonical) return canonical.error();
  return {};
}

uint64_t WorkloadSchedule::HashWorkload64() const {
  return schedule::HashWorkload64(cluster_, resource_, namespace_, name_);
}

core::Result<std::string> WorkloadSchedule::CanonicalExpression() const {
  // The schedule:: prefix is needed because the member of the same name hides the free function.
  return schedule::CanonicalExpression(schedule_, HashWorkload64(), rules_, parse_);
}

std::string WorkloadSchedule::EffectiveSchedule() const { return CanonicalExpression().value_or(schedule_); }

}  // namespace veltrane_sdk::schedule
