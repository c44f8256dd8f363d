// The version-3 schedule of one workload: the schedule text checked and
// rewritten into its canonical form with hashed cron fields. The get
// workloads command shows EffectiveSchedule for a normalised schedule and
// the schedule edit validates through NewForWorkload.
//
// A Ticker never exists in a failed state: NewForWorkload returns the
// error instead. It is not changed after construction, so one ticker may be
// used from several threads.
#pragma once

#include <string_view>

#include "platform/core/result.h"
#include "platform/core/time.h"
#include "veltrane-sdk/pkg/schedule/workload_schedule.h"

namespace veltrane_sdk::schedule {

class Ticker : public WorkloadSchedule {
 public:
  // The zero created instant means unknown: the ticker then takes the
  // current time as the workload's creation and leaves the first
  // recommendation and the end of learning unset. Otherwise the first
  // recommendation is creation cut to the minute plus 10 minutes, the end
  // of learning creation plus 24 hours.
  static platform::core::Result<Ticker> NewForWorkload(std::string_view cluster, std::string_view resource,
                                                       std::string_view namespace_, std::string_view name,
                                                       const platform::core::Time& created, std::string_view schedule);

 private:
  Ticker() : WorkloadSchedule(HashRules::kVersion3, ParseSchedulePeriod) {}
};

}  // namespace veltrane_sdk::schedule
