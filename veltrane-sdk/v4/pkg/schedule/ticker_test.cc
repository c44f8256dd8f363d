#include "veltrane-sdk/v4/pkg/schedule/ticker.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/testutil/env.h"

namespace veltrane_sdk::v4::schedule {
namespace {

using platform::core::Time;
using namespace std::chrono_literals;

// The process's local zone for one test.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) { env_.emplace("TZ", zone), tzset(); }
  ~LocalZone() {
    env_.reset();
    tzset();
  }

 private:
  std::optional<platform::testutil::ScopedEnv> env_;
};

Time Rfc3339(std::string_view text) {
  auto t = platform::core::Parse(platform::core::kRFC3339, text);
  EXPECT_TRUE(t) << text;
  return t.value_or(Time());
}
std::string Text(const Time& t) { return t.Format(platform::core::kRFC3339); }

Ticker Make(std::string_view schedule, const Time& created) {
  auto t = Ticker::NewForWorkload("prod", "deployments", "default", "web", created, schedule);
  EXPECT_TRUE(t) << schedule << ": " << t.error().Message();
  return t.value_or(*Ticker::NewForWorkload("", "", "", "", Time(), "P1D"));
}

// The ticks the debug schedule command prints: inclusive on the first call
// only, each call from the previous result.
std::vector<std::string> Ticks(const Ticker& ticker, Time from, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    auto tick = ticker.NextAfter(from, i == 0);
    EXPECT_TRUE(tick) << tick.error().Message();
    if (!tick || tick->none()) break;
    out.push_back(Text(tick->at) + " " +
                  std::to_string(std::chrono::duration_cast<std::chrono::minutes>(tick->ttl).count()) + "m");
    from = tick->at;
  }
  return out;
}

TEST(NextAfter, FirstRecommendationThenLearningWindow) {
  const Time created = Rfc3339("2026-03-01T10:00:30Z");
  const Ticker t = Make("P7D", created);
  EXPECT_EQ(Text(t.workload_initial_recommendation()), "2026-03-01T10:01:00Z");
  EXPECT_EQ(Text(t.workload_learning_complete()), "2026-03-02T10:00:00Z");
  EXPECT_EQ(Ticks(t, created, 4),
            (std::vector<std::string>{"2026-03-01T10:01:00Z 1440m", "2026-03-01T11:00:00Z 1440m",
                                      "2026-03-01T12:00:00Z 1440m", "2026-03-01T13:00:00Z 1440m"}));
  // Inclusive on the first recommendation itself returns it.
  EXPECT_EQ(Text(t.NextAfter(t.workload_initial_recommendation(), true)->at), "2026-03-01T10:01:00Z");
  EXPECT_EQ(Text(t.NextAfter(t.workload_initial_recommendation(), false)->at), "2026-03-01T11:00:00Z");
  // The end of learning, inclusive, is the last hourly tick.
  EXPECT_EQ(Text(t.NextAfter(t.workload_learning_complete(), true)->at), "2026-03-02T10:00:00Z");
}

TEST(NextAfter, PeriodTicksFromTheHashedAnchor) {
  // The anchor is the start of creation's UTC day plus 137 minutes (the
  // workload's hash modulo 1440); it is never a tick itself.
  const Time created = Rfc3339("2026-03-01T10:00:30Z");
  const Ticker t = Make("P7D", created);
  EXPECT_EQ(Ticks(t, Rfc3339("2026-03-03T00:00:00Z"), 3),
            (std::vector<std::string>{"2026-03-08T02:17:00Z 10080m", "2026-03-15T02:17:00Z 10080m",
                                      "2026-03-22T02:17:00Z 10080m"}));
  // Time parts round to the minute: PT90S steps by two minutes.
  const Ticker short_step = Make("PT1M30S", created);
  EXPECT_EQ(Ticks(short_step, Rfc3339("2026-03-05T02:17:00Z"), 2),
            (std::vector<std::string>{"2026-03-05T02:17:00Z 2m", "2026-03-05T02:19:00Z 2m"}));
  // Far from the anchor a pure time step jumps there at once.
  const Ticker hourly = Make("PT1H", created);
  EXPECT_EQ(Ticks(hourly, Rfc3339("2526-03-05T00:00:00Z"), 1), (std::vector<std::string>{"2526-03-05T00:17:00Z 60m"}));
}

TEST(NextAfter, NoneAndErrors) {
  const Time created = Rfc3339("2026-03-01T10:00:30Z");
  // P0D answers none everywhere, before the learning rules apply.
  for (std::string_view never : {"P0D", "@never"}) {
    const Ticker t = Make(never, created);
    for (const Time& at : {Time(), created, Rfc3339("2030-01-01T00:00:00Z")}) {
      auto tick = t.NextAfter(at, true);
      ASSERT_TRUE(tick);
      EXPECT_TRUE(tick->none());
    }
  }
  // A cron expression without further ticks answers none too.
  const Ticker past = Make("0 0 1 1 * 2027", created);
  EXPECT_TRUE(past.NextAfter(Rfc3339("2028-01-01T00:00:00Z"), false)->none());
  // A period that rounds to no minute has no step.
  EXPECT_FALSE(Make("PT10S", created).NextAfter(Rfc3339("2027-01-01T00:00:00Z"), false));
  // A calendar walk too long to make is refused rather than run.
  EXPECT_FALSE(Make("P1D", created).NextAfter(Rfc3339("9000-01-01T00:00:00Z"), false));
  // Periods whose date leaves every calendar fail instead of wrapping.
  auto huge = Ticker::NewForWorkload("", "", "", "", created, "P9000000000000000000Y");
  if (huge) {
    EXPECT_FALSE(huge->NextAfter(Rfc3339("2027-01-01T00:00:00Z"), false));
  }
}

TEST(NextAfter, CronTicksWithoutCreationTime) {
  auto t = Ticker::NewForWorkload("prod", "deployments", "default", "web", Time(), "@midnight");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->EffectiveSchedule(), "0 4 0 * * *");
  EXPECT_EQ(Ticks(*t, Rfc3339("2026-03-01T10:00:00Z"), 2),
            (std::vector<std::string>{"2026-03-02T00:04:00Z 1440m", "2026-03-03T00:04:00Z 1440m"}));
}

TEST(NextAfter, AroundDaylightSavingChanges) {
  LocalZone zone("America/New_York");
  const Time created = Rfc3339("2026-01-01T12:00:00-05:00").Local();
  // A daily period keeps its clock time; the day of the change is 23 or
  // 25 hours long.
  const Ticker daily = Make("P1D", created);
  EXPECT_EQ(Ticks(daily, Rfc3339("2026-03-06T22:00:00-05:00").Local(), 3),
            (std::vector<std::string>{"2026-03-07T21:17:00-05:00 1380m", "2026-03-08T21:17:00-04:00 1440m",
                                      "2026-03-09T21:17:00-04:00 1440m"}));
  EXPECT_EQ(Ticks(daily, Rfc3339("2026-10-31T20:00:00-04:00").Local(), 2),
            (std::vector<std::string>{"2026-10-31T21:17:00-04:00 1500m", "2026-11-01T21:17:00-05:00 1440m"}));
  // Cron ticks follow the local clock: midnight stays midnight.
  const Ticker midnight = Make("@midnight", created);
  EXPECT_EQ(Ticks(midnight, Rfc3339("2026-03-07T12:00:00-05:00").Local(), 3),
            (std::vector<std::string>{"2026-03-08T00:04:00-05:00 1380m", "2026-03-09T00:04:00-04:00 1440m",
                                      "2026-03-10T00:04:00-04:00 1440m"}));
}

}  // namespace
}  // namespace veltrane_sdk::v4::schedule
