/*
 * Checks the wording of relative times against a fixed instant, and Age against the real clock,
 * since Age accepts no instant of its own.
 */
#include "pkg/command/internal/shared/age.h"

#include <gtest/gtest.h>

#include "platform/value/format.h"
#include "veltrane-sdk/pkg/model/cluster.h"

namespace veltrane::command::internal::shared {
namespace {

namespace core = platform::core;
using std::chrono::hours;
using std::chrono::seconds;

TEST(FormatTimeTest, RelativeAndLaidOut) {
  const core::Time now = core::Time::Date(2024, 3, 1, 12, 0, 0);
  struct Case {
    core::Duration ago;  // negative: in the future
    std::string layout;
    std::string want;
  };
  const Case cases[] = {
      {seconds(90), "ago", "1 minute ago"},
      {seconds(90), "", "1 minute"},
      {seconds(-5), "ago", "5 seconds from now"},
      {seconds(-5), "", "5 seconds"},
      {seconds(0), "ago", "now"},
      {hours(24 * 3), "", "3 days"},
      {hours(24 * 20), "ago", "2 weeks ago"},
      {hours(24 * 400), "", "1 year"},
      {hours(24 * 20000), "ago", "a long while ago"},
      {seconds(90), std::string(core::kRFC3339), "2024-03-01T11:58:30Z"},
  };
  for (const Case& c : cases) {
    // Subtracting a negative ago moves t past now, so seconds(-5) gives a time five seconds ahead.
    const core::Time t = now - c.ago;
    EXPECT_EQ(FormatTime(&t, c.layout, now), c.want) << c.layout << " " << c.ago.count();
  }
  // A default-built time is the zero time; like a null pointer it gives empty text whatever the
  // layout.
  const core::Time zero;
  EXPECT_EQ(FormatTime(&zero, "ago", now), "");
  EXPECT_EQ(FormatTime(nullptr, std::string(core::kRFC3339), now), "");
}

TEST(AgeTest, TheCreatedConditionsTransition) {
  veltrane_sdk::model::ClusterStatus status;
  EXPECT_EQ(Age(status), "");
  // The ten extra seconds keep the age clear of the three-day boundary, and still far from four
  // days when Age reads the clock a moment later.
  const core::Time created = core::Now() - hours(24 * 3) - seconds(10);
  ASSERT_TRUE(status.SetCreated(platform::value::FromCoreTime(created)));
  EXPECT_EQ(Age(status), "3 days");
}

}  // namespace
}  // namespace veltrane::command::internal::shared
