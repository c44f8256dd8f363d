/*
 * Tables of inputs and expected texts pin both RelativeTime overloads and Ordinal. The
 * elapsed-time rows sit in pairs around the bounds of the steps, so a bound moved by one unit
 * shows up as a wrong row. The second test covers the suffix, the sign and the choice between the
 * two suffixes, the last one the endings of ordinal numbers.
 */
#include "platform/text/relative_time.h"

#include <gtest/gtest.h>

#include "platform/text/ordinal.h"

namespace platform::text {
namespace {

using namespace std::chrono_literals;
// Typed as nanoseconds so that products such as 13320 * kDay match the parameter type; that one is
// about 1.15e18, well inside 64 bits.
constexpr std::chrono::nanoseconds kDay = 24h;

TEST(RelativeTimeTest, TakesTheFirstStepBelowItsBound) {
  struct Case {
    std::chrono::nanoseconds elapsed;
    std::string_view want;
  };
  // The rows from 540 to 719 days want "2 years" although 540 / 360 cuts to 1, so plain division
  // by the year does not satisfy them.
  const Case cases[] = {
      {0s, "now"},
      {999ms, "now"},
      {1s, "1 second ago"},
      {1999ms, "1 second ago"},
      {2s, "2 seconds ago"},
      {59999ms, "59 seconds ago"},
      {60s, "1 minute ago"},
      {90s, "1 minute ago"},
      {2min, "2 minutes ago"},
      {59min + 59s, "59 minutes ago"},
      {1h, "1 hour ago"},
      {2h, "2 hours ago"},
      {23h + 59min, "23 hours ago"},
      {24h, "1 day ago"},
      {2 * kDay, "2 days ago"},
      {6 * kDay + 23h, "6 days ago"},
      {7 * kDay, "1 week ago"},
      {14 * kDay, "2 weeks ago"},
      {29 * kDay, "4 weeks ago"},
      {30 * kDay, "1 month ago"},
      {60 * kDay, "2 months ago"},
      {359 * kDay, "11 months ago"},
      {360 * kDay, "1 year ago"},
      {539 * kDay, "1 year ago"},
      {540 * kDay, "2 years ago"},
      {719 * kDay, "2 years ago"},
      {720 * kDay, "2 years ago"},
      {1080 * kDay, "3 years ago"},
      {13319 * kDay, "36 years ago"},
      {13320 * kDay, "a long while ago"},
      {std::chrono::nanoseconds::max(), "a long while ago"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RelativeTime(c.elapsed, "ago"), c.want) << c.elapsed.count();
  }
}

TEST(RelativeTimeTest, SuffixAndDirection) {
  EXPECT_EQ(RelativeTime(90s, ""), "1 minute");
  EXPECT_EQ(RelativeTime(3 * kDay, ""), "3 days");
  EXPECT_EQ(RelativeTime(500ms, ""), "now");
  EXPECT_EQ(RelativeTime(500ms, "ago"), "now");
  EXPECT_EQ(RelativeTime(-5s, "from now"), "5 seconds from now");
  // The minimum has no positive counterpart in its type, so dropping the sign by plain negation
  // would overflow.
  EXPECT_EQ(RelativeTime(std::chrono::nanoseconds::min(), ""), "a long while");

  // Read once, so that the differences below are exactly 90s, 5s and zero.
  const auto now = std::chrono::system_clock::now();
  EXPECT_EQ(RelativeTime(now - 90s, now, "ago", "from now"), "1 minute ago");
  EXPECT_EQ(RelativeTime(now + 5s, now, "ago", "from now"), "5 seconds from now");
  EXPECT_EQ(RelativeTime(now, now, "ago", "from now"), "now");
}

TEST(OrdinalTest, EnglishSuffixes) {
  struct Case {
    int64_t n;
    std::string_view want;
  };
  // 11, 12 and 13 take "th", also as the last two digits of 111 and 112, while 21 and 101 follow
  // their last digit. A minus sign does not change the ending.
  const Case cases[] = {
      {0, "0th"},     {1, "1st"},       {2, "2nd"},   {3, "3rd"},     {4, "4th"},
      {10, "10th"},   {11, "11th"},     {12, "12th"}, {13, "13th"},   {14, "14th"},
      {21, "21st"},   {22, "22nd"},     {23, "23rd"}, {101, "101st"}, {111, "111th"},
      {112, "112th"}, {1002, "1002nd"}, {-1, "-1st"}, {-12, "-12th"}, {INT64_MIN, "-9223372036854775808th"},
  };
  for (const auto& c : cases) EXPECT_EQ(Ordinal(c.n), c.want);
}

}  // namespace
}  // namespace platform::text
