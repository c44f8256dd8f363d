/*
 * Tests the version-4 parser's refusals with their exact error texts, and the conversion of weeks.
 */
#include "veltrane-sdk/v4/pkg/duration/duration.h"

#include <gtest/gtest.h>

namespace veltrane_sdk::v4::duration {
namespace {

using namespace std::chrono_literals;

// Only where version 4 reads differently from the shared codec.
TEST(Parse, VersionFourDifferences) {
  struct Case {
    std::string_view text, error;
  } cases[] = {
      {"P1D2W", "duration cannot combine the 'W' designator"},
      {"P2W1D", "duration cannot combine the 'W' designator"},
      {"P1Y2W", "duration cannot combine the 'W' designator"},
      {"-P1D", "duration must start with 'P'"},
  };
  for (const Case& c : cases) {
    auto p = Parse(c.text);
    ASSERT_FALSE(p) << c.text;
    EXPECT_EQ(p.error().Message(), c.error) << c.text;
  }
  EXPECT_EQ(Parse("P2W")->days, 14);
  // One and a half weeks are 10.5 days; the half day lands in the time part as 12 hours.
  EXPECT_EQ(Parse("P1.5W")->time, 12h);
  // "P1D" is a valid duration but lacks the "PT" prefix, and "pt1s" fails because the prefix
  // comparison is case-sensitive.
  for (std::string_view bad : {"PT", "-PT1S", "P1D", "pt1s"})
    EXPECT_EQ(ParseTime(bad).error().Message(), "time duration must start with 'PT'") << bad;
  EXPECT_EQ(*ParseTime("PT1M30S"), 90s);
}

}  // namespace
}  // namespace veltrane_sdk::v4::duration
