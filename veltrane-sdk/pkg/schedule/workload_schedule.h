// What the tickers of both service versions keep of one workload: its
// schedule text, the identity whose hash places the hashed cron fields,
// and the instants of its creation, first recommendation and end of
// learning. Each version's Ticker derives from it with its own hash rules
// and duration reader, and sets the two later instants by its own rules.
//
// Not changed after construction; safe to share between threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/core/time.h"
#include "veltrane-sdk/pkg/schedule/canonical.h"

namespace veltrane_sdk::schedule {

class WorkloadSchedule {
 public:
  platform::core::Result<std::string> CanonicalExpression() const;
  // The canonical text, or the schedule as given when it has none.
  std::string EffectiveSchedule() const;
  uint64_t HashWorkload64() const;

  const std::string& schedule() const { return schedule_; }
  const platform::core::Time& workload_creation() const { return creation_; }
  const platform::core::Time& workload_initial_recommendation() const { return initial_; }
  const platform::core::Time& workload_learning_complete() const { return learning_complete_; }

 protected:
  WorkloadSchedule(HashRules rules, PeriodParser parse) : rules_(rules), parse_(parse) {}

  // Takes the workload and its schedule, and fails when the schedule has
  // no canonical text. The zero created instant means unknown: creation is
  // then the current time.
  platform::core::Status Take(std::string_view cluster, std::string_view resource, std::string_view namespace_,
                              std::string_view name, const platform::core::Time& created, std::string_view schedule);

  HashRules rules_;
  PeriodParser parse_;
  std::string schedule_;
  std::string cluster_, resource_, namespace_, name_;
  platform::core::Time creation_;
  platform::core::Time initial_;
  platform::core::Time learning_complete_;
};

}  // namespace veltrane_sdk::schedule
