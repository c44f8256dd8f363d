/*
 * Builds the version-3 ticker: Take stores the workload and checks its schedule, and only then are
 * the two later instants set.
 */
#include "veltrane-sdk/pkg/schedule/ticker.h"

#include <chrono>

namespace veltrane_sdk::schedule {

namespace core = platform::core;

namespace {

core::Time TruncateToMinute(const core::Time& t) {
  // The remainder of a negative Unix time is negative in C++, so 60 is added and reduced again:
  // -30 gives 30 and is cut back to -60.
  return t.Add(-core::Duration(std::chrono::seconds(((t.Unix() % 60) + 60) % 60)) - core::Duration(t.Nanosecond()));
}

}  // namespace

core::Result<Ticker> Ticker::NewForWorkload(std::string_view cluster, std::string_view resource,
                                            std::string_view namespace_, std::string_view name,
                                            const core::Time& created, std::string_view schedule) {
  Ticker t;
  if (core::Status s = t.Take(cluster, resource, namespace_, name, created, schedule); s) return core::Fail(s);
  if (!created.IsZero()) {
    t.initial_ = TruncateToMinute(created) + std::chrono::minutes(10);
    t.learning_complete_ = created + std::chrono::hours(24);
  }
  return t;
}

}  // namespace veltrane_sdk::schedule
