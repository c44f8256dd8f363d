// Wall-clock arithmetic in the zone a time is shown in. A core::Time carries
// a fixed offset; a time in the process's local zone (as core::Time::Unix
// and Now give) is taken to follow that zone's daylight-saving changes, any
// other time keeps its fixed offset. Schedules step through calendar days
// and clock fields this way, so that a daily tick stays at the same clock
// time across a change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/result.h"
#include "platform/core/time.h"

namespace platform::cron {

class Zone {
 public:
  // The zone t is shown in.
  static Zone Of(const core::Time& t);

  bool local() const { return local_; }
  // The instant sec in this zone.
  core::Time At(std::int64_t sec) const;
  // The instants, earliest first, at which the zone's clock shows wall
  // (civil seconds since 1970-01-01 read as if UTC): none in a gap that a
  // change skips, two in an hour that repeats.
  std::vector<std::int64_t> InstantsOf(std::int64_t wall) const;
  // The instant for a wall-clock time, as Go's time.Date resolves it: the
  // first of two, and in a gap the clock time read with the offset in force
  // before the change (02:30 in a skipped hour is 03:30 after it).
  core::Time Resolve(std::int64_t wall) const;

 private:
  bool local_ = false;
  int offset_ = 0;
  std::string name_;
};

// Civil seconds of t in its own zone.
std::int64_t WallSeconds(const core::Time& t);

// Go's t.AddDate: years, months and days added to the civil date in t's
// zone, the clock time kept (normalised: October 32 is November 1). Fails
// instead of wrapping when the date would leave the years -1e9 to 1e9.
core::Result<core::Time> AddDate(const core::Time& t, std::int64_t years, std::int64_t months, std::int64_t days);

}  // namespace platform::cron
