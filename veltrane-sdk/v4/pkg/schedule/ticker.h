// The version-4 schedule of one workload: the canonical schedule text (with
// the version-4 hashing of cron fields) and the instants at which the
// service makes the workload's recommendations. The agent's optimizer
// resources validate their schedules with it and the debug schedule
// command prints NextAfter in a loop.
//
// Not changed after construction; safe to share between threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/duration.h"
#include "platform/core/result.h"
#include "platform/core/time.h"
#include "veltrane-sdk/pkg/schedule/workload_schedule.h"

namespace veltrane_sdk::v4::schedule {

// One recommendation instant and its time to live. The zero instant with a
// zero time to live is the answer none: no further recommendation follows.
struct Tick {
  platform::core::Time at;
  platform::core::Duration ttl{0};
  bool none() const { return at.IsZero() && ttl.count() == 0; }
};

class Ticker : public veltrane_sdk::schedule::WorkloadSchedule {
 public:
  // The zero created instant means unknown: creation is then the current
  // time and the first-recommendation and learning rules do not apply.
  // Otherwise the first recommendation is creation cut to the minute plus
  // one minute, the end of learning creation cut to the minute plus 24
  // hours.
  static platform::core::Result<Ticker> NewForWorkload(std::string_view cluster, std::string_view resource,
                                                       std::string_view namespace_, std::string_view name,
                                                       const platform::core::Time& created, std::string_view schedule);

  // The next recommendation after t, or at t when inclusive is set and a
  // tick falls on it. The first recommendation comes a minute after
  // creation, then hourly ticks until the learning window of one day ends,
  // then the schedule's own ticks.
  platform::core::Result<Tick> NextAfter(const platform::core::Time& t, bool inclusive) const;

 private:
  platform::core::Result<Tick> NextPeriod(std::string_view canonical, const platform::core::Time& t,
                                          bool inclusive) const;
  platform::core::Result<Tick> NextCron(std::string_view canonical, const platform::core::Time& t,
                                        bool inclusive) const;

  Ticker();
};

}  // namespace veltrane_sdk::v4::schedule
