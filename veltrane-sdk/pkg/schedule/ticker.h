// The version-3 schedule of one workload: the schedule text checked and
// rewritten into its canonical form with hashed cron fields. The get
// workloads command shows EffectiveSchedule for a normalised schedule and
// the schedule edit validates through NewForWorkload.
//
// A Ticker never exists in a failed state: NewForWorkload returns the
// error instead. It is not changed after construction, so one ticker may be
// used from several threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/core/time.h"

namespace veltrane_sdk::schedule {

class Ticker {
 public:
  // The zero created instant means unknown: the ticker then takes the
  // current time as the workload's creation and leaves the first
  // recommendation and the end of learning unset.
  static platform::core::Result<Ticker> NewForWorkload(std::string_view cluster, std::string_view resource,
                                                       std::string_view namespace_, std::string_view name,
                                                       const platform::core::Time& created, std::string_view schedule);

  platform::core::Result<std::string> CanonicalExpression() const;
  // The canonical text, or the schedule as given when it has none.
  std::string EffectiveSchedule() const;
  uint64_t HashWorkload64() const;

  const std::string& schedule() const { return schedule_; }
  const platform::core::Time& workload_creation() const { return creation_; }
  // Creation cut to the minute plus 10 minutes.
  const platform::core::Time& workload_initial_recommendation() const { return initial_; }
  // Creation plus 24 hours.
  const platform::core::Time& workload_learning_complete() const { return learning_complete_; }

 private:
  std::string schedule_;
  std::string cluster_, resource_, namespace_, name_;
  platform::core::Time creation_;
  platform::core::Time initial_;
  platform::core::Time learning_complete_;
};

}  // namespace veltrane_sdk::schedule
