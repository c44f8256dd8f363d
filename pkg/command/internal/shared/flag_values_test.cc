/*
 * Drives both flag values the way the command line does, through Set, and looks at the bound
 * variable as well as at String. A Status is true when it holds an error, so ASSERT_FALSE around
 * Set expects the text to be accepted. Each refusal is also checked for leaving the earlier value
 * alone.
 */
#include "pkg/command/internal/shared/flag_values.h"

#include <gtest/gtest.h>

#include "platform/testutil/env.h"

namespace veltrane::command::internal::shared {
namespace {

namespace core = platform::core;

TEST(LabelSelectorValueTest, RefusesWhatDoesNotParseAndKeepsTheOldText) {
  std::string text;
  LabelSelectorValue v(platform::cli::NewStringValue(&text, ""));
  EXPECT_EQ(v.Type(), "string");
  // Empty text means no selector, not one that matches everything.
  EXPECT_FALSE(v.Selector());

  ASSERT_FALSE(v.Set("app=web,tier in (a,b)"));
  EXPECT_EQ(text, "app=web,tier in (a,b)");
  ASSERT_TRUE(v.Selector());
  EXPECT_EQ(v.Selector()->String(), "app=web,tier in (a,b)");

  // The unclosed list must fail before the wrapped value is touched; the text accepted above is
  // compared again below.
  core::Status err = v.Set("x in (a");
  EXPECT_TRUE(err);
  err = v.Set("a b");
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("unable to parse requirement"), std::string::npos) << err.Message();
  EXPECT_EQ(text, "app=web,tier in (a,b)");
  EXPECT_EQ(v.String(), "app=web,tier in (a,b)");
}

TEST(TimeValueTest, ReadsEachForm) {
  // Unix seconds are local time; pin the zone so the expectation is fixed.
  platform::testutil::ScopedEnv tz("TZ", "UTC");
  ::tzset();
  struct Case {
    std::string text;
    std::string rfc3339;  // "" for the zero time
  };
  // "+60" and "-60" land a minute either side of the epoch, an offset such as +02:00 survives
  // formatting, and "Mar  1 10:00:00" carries no year and so lands in year 0.
  const Case cases[] = {
      {"0", ""},
      {"1700000000", "2023-11-14T22:13:20Z"},
      {"+60", "1970-01-01T00:01:00Z"},
      {"-60", "1969-12-31T23:59:00Z"},
      {"2024-03-01T10:00:00+02:00", "2024-03-01T10:00:00+02:00"},
      {"2024-03-01T10:00:00Z", "2024-03-01T10:00:00Z"},
      {"Fri Mar  1 10:00:00 2024", "2024-03-01T10:00:00Z"},
      {"Fri Mar  1 10:00:00 UTC 2024", "2024-03-01T10:00:00Z"},
      {"Fri, 01 Mar 2024 10:00:00 UTC", "2024-03-01T10:00:00Z"},
      {"Mar  1 10:00:00", "0000-03-01T10:00:00Z"},
      {"2024-03-01 10:00:00", "2024-03-01T10:00:00Z"},
      {"2024-03-01", "2024-03-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    // Starting from a nonzero time shows that "0" really clears the target.
    core::Time t = core::Time::Unix(5);
    TimeValue v(&t);
    ASSERT_FALSE(v.Set(c.text)) << c.text;
    if (c.rfc3339.empty()) {
      EXPECT_TRUE(t.IsZero()) << c.text;
      EXPECT_EQ(v.String(), "\"\"");
    } else {
      EXPECT_EQ(t.Format(core::kRFC3339), c.rfc3339) << c.text;
      EXPECT_EQ(v.String(), c.rfc3339) << c.text;
    }
  }
}

TEST(TimeValueTest, NowAndNothingAreTheCurrentTime) {
  for (const char* text : {"", "now", "NOW", "Now"}) {
    core::Time t;
    TimeValue v(&t);
    // Clock readings before and after Set bracket the stored time, so no exact instant is needed.
    const core::Time before = core::Now();
    ASSERT_FALSE(v.Set(text)) << text;
    EXPECT_FALSE(t.Before(before)) << text;
    EXPECT_FALSE(t.After(core::Now())) << text;
  }
  core::Time t = core::Now();
  EXPECT_EQ(TimeValue(&t).String(), "\"now\"");
  EXPECT_EQ(TimeValue(&t).Type(), "time");
}

TEST(TimeValueTest, RefusesOtherTextAndKeepsTheTime) {
  // Near misses of accepted forms: month 13, a bare clock time, a fraction where whole seconds are
  // read, and a date and time joined by T without an offset.
  for (const char* text : {"yesterday", "2024-13-01", "12:00", "1.5", "2024-03-01T10:00:00"}) {
    core::Time t = core::Time::Unix(5);
    TimeValue v(&t);
    core::Status err = v.Set(text);
    ASSERT_TRUE(err) << text;
    EXPECT_EQ(err.Message(), std::string("cannot parse date \"") + text + "\"");
    EXPECT_EQ(t.Unix(), 5);
  }
}

}  // namespace
}  // namespace veltrane::command::internal::shared
