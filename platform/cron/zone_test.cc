/*
 * These tests run AddDate on times in a daylight-saving zone and on a fixed offset, comparing RFC
 * 3339 text so that both the clock time and the chosen offset are checked. LocalZone switches the
 * process's zone for the test that needs it.
 */
#include "platform/cron/zone.h"

#include <gtest/gtest.h>
#include <time.h>

#include <limits>
#include <optional>
#include <string>

#include "platform/testutil/env.h"

namespace platform::cron {
namespace {

core::Time Rfc3339(std::string_view text) {
  core::Result<core::Time> t = core::Parse(core::kRFC3339, text);
  EXPECT_TRUE(t) << text;
  return t.value_or(core::Time());
}

// The process's local zone for one test.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) { env_.emplace("TZ", zone), tzset(); }
  ~LocalZone() {
    // The variable must be restored before tzset reads it. A plain member would be destroyed only
    // after this body, too late for that, hence the optional.
    env_.reset();
    tzset();
  }

 private:
  std::optional<testutil::ScopedEnv> env_;
};

TEST(AddDate, KeepsTheClockTimeAcrossDaylightSavingChanges) {
  LocalZone zone("America/New_York");
  // January 31 plus a month is February 31, which normalises to March 3 in 2026; February 29 plus
  // a year becomes March 1.
  struct Case {
    std::string_view from;
    int64_t y, m, d;
    std::string_view want;
  } cases[] = {
      {"2026-03-07T10:00:00-05:00", 0, 0, 1, "2026-03-08T10:00:00-04:00"},
      {"2026-10-31T10:00:00-04:00", 0, 0, 1, "2026-11-01T10:00:00-05:00"},
      // A clock time the change skips moves past the gap, as Go's Date does.
      {"2026-03-07T02:30:00-05:00", 0, 0, 1, "2026-03-08T03:30:00-04:00"},
      // A repeated clock time is its first occurrence.
      {"2026-10-31T01:30:00-04:00", 0, 0, 1, "2026-11-01T01:30:00-04:00"},
      {"2026-01-31T12:00:00-05:00", 0, 1, 0, "2026-03-03T12:00:00-05:00"},
      {"2024-02-29T12:00:00-05:00", 1, 0, 0, "2025-03-01T12:00:00-05:00"},
      {"2026-01-01T00:00:00-05:00", 0, -13, 0, "2024-12-01T00:00:00-05:00"},
  };
  for (const Case& c : cases) {
    // Local makes Zone::Of see the process's zone, so its offset changes apply.
    auto got = AddDate(Rfc3339(c.from).Local(), c.y, c.m, c.d);
    ASSERT_TRUE(got) << c.from;
    EXPECT_EQ(got->Format(core::kRFC3339), c.want) << c.from;
  }
}

TEST(AddDate, FixedZoneAndOverflow) {
  const core::Time t = Rfc3339("2026-03-07T10:00:00+02:00");
  EXPECT_EQ(AddDate(t, 0, 0, 1)->Format(core::kRFC3339), "2026-03-08T10:00:00+02:00");
  // Day 3650007 is 24 cycles of 146097 days, adding 9600 years, and a remainder of 143679 days
  // that Date normalises.
  EXPECT_EQ(AddDate(t, 0, 0, 3650000)->Year(), 12019);
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The kMax rows overflow in the first additions; the last two rows pass those and fail the year
  // and cycle limits.
  for (auto [y, m, d] : {std::tuple<int64_t, int64_t, int64_t>{kMax, 0, 0},
                         {0, kMax, 0},
                         {0, 0, kMax},
                         {2'000'000'000, 0, 0},
                         {0, 0, std::numeric_limits<int64_t>::min()}}) {
    EXPECT_FALSE(AddDate(t, y, m, d)) << y << " " << m << " " << d;
  }
}

}  // namespace
}  // namespace platform::cron
