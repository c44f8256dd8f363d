/*
 * Exercises Time, Parse, Format and Now in two ways: rows read from fixture files are replayed
 * against the code, and hand-picked values cover normalising, arithmetic, extreme instants and
 * arbitrary text. The fixture tests unquote their cells with Unq, and the parse rows of both files
 * go through ExpectParse. Tests whose outcome depends on the process's zone hold a LocalZone for
 * their whole body, because the TZ variable and the C library's zone data are state shared by the
 * process.
 */
#include "platform/core/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/core/format.h"
#include "platform/core/quote.h"
#include "platform/testutil/env.h"
#include "platform/testutil/fixture.h"

// Expectations in testdata/time_*.tsv come from Go's time package
// (testdata/format_gen), run with TZ=UTC and TZ=America/New_York.

namespace platform::core {
namespace {

std::vector<std::vector<std::string>> ReadRows(std::string_view name, std::string_view kind) {
  return testutil::ReadRows("platform/core", name, kind);
}

// A cell that does not unquote becomes a visible marker, so a damaged fixture shows up in the
// failure text instead of crashing on an empty result.
std::string Unq(const std::string& quoted) { return Unquote(quoted).value_or("<bad fixture>"); }

// Runs the test body with the process's local zone set to zone, restoring
// the previous one afterwards.
class LocalZone {
 public:
  // The member initialiser sets TZ before the body runs, so tzset() reads the new value.
  explicit LocalZone(const char* zone) : tz_(std::in_place, "TZ", zone) { tzset(); }
  ~LocalZone() {
    // The variable has to be put back before tzset() runs. Left to the member's own destructor,
    // that would happen after this body, and the C library would keep the test's zone.
    tz_.reset();
    tzset();
  }

 private:
  std::optional<testutil::ScopedEnv> tz_;
};

// Column 1 is the layout and column 2 the value, both quoted. If column 3 is "error", column 4 is
// the quoted message; otherwise columns 4 to 7 are Unix seconds, nanoseconds, offset in seconds
// and quoted zone name.
void ExpectParse(const std::vector<std::string>& row) {
  const std::string layout = Unq(row[1]);
  const std::string value = Unq(row[2]);
  auto got = Parse(layout, value);
  if (row[3] == "error") {
    // A failed ASSERT returns from this helper alone, so the caller's loop still goes on to the
    // next row.
    ASSERT_FALSE(got.has_value()) << layout << " | " << value << " gave " << got->String();
    EXPECT_EQ(got.error().Message(), Unq(row[4])) << layout << " | " << value;
    EXPECT_NE(As<TimeParseError>(got.error()), nullptr);
    return;
  }
  ASSERT_TRUE(got.has_value()) << layout << " | " << value << ": " << got.error().Message();
  EXPECT_EQ(got->Unix(), std::stoll(row[4])) << layout << " | " << value;
  EXPECT_EQ(got->Nanosecond(), std::stoi(row[5])) << layout << " | " << value;
  EXPECT_EQ(got->Offset(), std::stoi(row[6])) << layout << " | " << value;
  EXPECT_EQ(got->ZoneName(), Unq(row[7])) << layout << " | " << value;
}

TEST(TimeTest, FormatMatchesGoForEveryLayoutElement) {
  for (const auto& row : ReadRows("time_cases.tsv", "format")) {
    // Columns 1 to 4 are seconds, nanoseconds, offset and zone name; 5 is the layout and 6 the
    // expected text.
    const Time t = Time::Unix(std::stoll(row[1]), std::stoll(row[2])).In(std::stoi(row[3]), Unq(row[4]));
    const std::string layout = Unq(row[5]);
    EXPECT_EQ(t.Format(layout), Unq(row[6])) << row[1] << " " << row[3] << " layout " << layout;
  }
}

TEST(TimeTest, ParseMatchesGoInUtc) {
  LocalZone zone("UTC");
  for (const auto& row : ReadRows("time_cases.tsv", "parse")) ExpectParse(row);
}

TEST(TimeTest, ParseAndLocalTimeMatchGoInNewYork) {
  // The expected offsets and names come from the zone database, so without that file the rows
  // could not match.
  if (!std::filesystem::exists("/usr/share/zoneinfo/America/New_York")) {
    GTEST_SKIP() << "no zone database";
  }
  LocalZone zone("America/New_York");
  for (const auto& row : ReadRows("time_local_new_york.tsv", "parse")) ExpectParse(row);
  for (const auto& row : ReadRows("time_local_new_york.tsv", "local")) {
    EXPECT_EQ(Time::Unix(std::stoll(row[1])).String(), Unq(row[2]));
  }
}

TEST(TimeTest, FormattedTimesParseBackToTheSameInstantAndZone) {
  // A leap day, a half-hour offset of -12600 seconds and a time that is already 03:29:58 on March
  // 1 in UTC, so a lost offset would change the date too.
  const Time t = Time::Date(2024, 2, 29, 23, 59, 58, 123'456'789, -(3 * 3600 + 30 * 60), "NST");
  for (const std::string_view layout : {kRFC3339Nano, kRFC1123Z, kDefaultTimeLayout}) {
    auto back = Parse(layout, t.Format(layout));
    ASSERT_TRUE(back.has_value()) << layout << ": " << back.error().Message();
    EXPECT_EQ(back->Offset(), t.Offset()) << layout;
    if (layout != kRFC1123Z) {
      EXPECT_EQ(*back, t) << layout;
    } else {
      EXPECT_EQ(back->Unix(), t.Unix());  // seconds only
    }
  }
}

TEST(TimeTest, DateNormalisesAndFieldsReadInTheOwnZone) {
  // October 32 is November 1, and 25:61 is 02:01 a day later.
  const Time t = Time::Date(2023, 10, 32, 25, 61, 0, 0, 3600, "CET");  // Nov 2, 02:01 CET
  EXPECT_EQ(t.Year(), 2023);
  EXPECT_EQ(t.Month(), 11);
  EXPECT_EQ(t.Day(), 2);
  EXPECT_EQ(t.Hour(), 2);
  EXPECT_EQ(t.Minute(), 1);
  EXPECT_EQ(t.Weekday(), 4);
  // January to October have 304 days in 2023, plus 2.
  EXPECT_EQ(t.YearDay(), 306);
  EXPECT_EQ(t.UTC().Hour(), 1);
  EXPECT_EQ(t.UTC().String(), "2023-11-02 01:01:00 +0000 UTC");
  // Month 0 is the month before January, hence December of the previous year.
  EXPECT_EQ(Time::Date(2024, 0, 1).Format(kDateOnly), "2023-12-01");
  // The nanoseconds carry: 23:59:59 plus 1.5 s is half a second into the next day.
  EXPECT_EQ(Time::Date(1969, 12, 31, 23, 59, 59, 1'500'000'000).String(), "1970-01-01 00:00:00.5 +0000 UTC");
}

TEST(TimeTest, ArithmeticAndComparisonUseTheInstant) {
  const Time a = Time::Unix(100, 900'000'000).UTC();
  const Time b = a.In(-7 * 3600, "MST");
  EXPECT_EQ(a, b);  // same instant, other zone
  EXPECT_EQ(b.Hour(), 17);
  // 100.9 s plus 0.2 s is 101.1 s, so the nanoseconds carry into the seconds.
  const Time c = a + std::chrono::milliseconds(200);
  EXPECT_EQ(c.Unix(), 101);
  EXPECT_EQ(c.Nanosecond(), 100'000'000);
  EXPECT_EQ(c - a, std::chrono::milliseconds(200));
  // 100.9 s minus 101 s is -0.1 s; Unix() rounds down to -1 rather than toward zero.
  EXPECT_EQ((a - std::chrono::seconds(101)).Unix(), -1);
  EXPECT_TRUE(a.Before(c));
  EXPECT_TRUE(c.After(b));
  EXPECT_LT(a, c);
  // Differences beyond the range of Duration saturate, as in Go.
  EXPECT_EQ(Time::Date(9999, 1, 1) - Time(), Duration::max());
  EXPECT_EQ(Time() - Time::Date(9999, 1, 1), Duration::min());
  EXPECT_TRUE(Time().IsZero());
  EXPECT_EQ(Time().String(), "0001-01-01 00:00:00 +0000 UTC");
  EXPECT_EQ(Time::Unix(-1, 0).UTC().UnixNano(), -1'000'000'000);
  EXPECT_EQ(Time::Unix(0, -1).UTC().Format(kRFC3339Nano), "1969-12-31T23:59:59.999999999Z");
}

TEST(TimeTest, ExtremeInstantsWrapInsteadOfOverflowing) {
  // Sanitizers turn any signed overflow here into a failure.
  for (const std::int64_t sec : {INT64_MAX, INT64_MIN, INT64_MAX - 3600}) {
    // The nanoseconds carry one more second and the zone adds 50400, so even INT64_MAX - 3600
    // passes the maximum once the offset is applied.
    const Time t = Time::Unix(sec, 1'999'999'999).In(14 * 3600, "X");
    EXPECT_FALSE(t.String().empty());
    EXPECT_FALSE((t + Duration::max()).Format(kRFC3339Nano).empty());
    (void)t.UnixMilli();
    (void)t.YearDay();
    EXPECT_EQ(t - t, Duration(0));
    EXPECT_EQ(t.Sub(Time::Unix(sec == INT64_MIN ? INT64_MAX : INT64_MIN)).count() != 0, true);
  }
  EXPECT_FALSE(Time::Date(INT64_MAX, 1, 1).String().empty());
  EXPECT_FALSE(Time::Date(INT64_MIN, 1, 1).String().empty());
  // Years divisible by 400 are leap years, negative ones included, so February 29 must not roll
  // over to March 1.
  EXPECT_EQ(Time::Date(2000, 2, 29).Format(kDateOnly), "2000-02-29");
  EXPECT_EQ(Time::Date(-400, 2, 29).Format(kDateOnly), "-0400-02-29");  // Go pads the digits
}

TEST(TimeTest, ParseNeverFailsBadlyOnArbitraryInput) {
  // Random layouts and values drawn from the characters that matter.
  const std::string_view alphabet = "0123456789-+:.,_ ZTMSPpmJanMonday2006010215040500Z07:00\xff";
  // The fixed seed makes each run try the same 20000 pairs, so a failure can be reproduced.
  std::uint64_t seed = 12345;
  auto next = [&] {
    // A linear congruential step with unsigned wraparound. Its low bits repeat quickly, so the
    // result is taken from the top 31.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(seed >> 33);
  };
  for (int i = 0; i < 20000; ++i) {
    std::string layout, value;
    // Lengths run from 0 to 23, which includes empty layouts and values.
    for (std::size_t n = next() % 24; n > 0; --n) layout.push_back(alphabet[next() % alphabet.size()]);
    for (std::size_t n = next() % 24; n > 0; --n) value.push_back(alphabet[next() % alphabet.size()]);
    auto t = Parse(layout, value);
    if (t) {
      EXPECT_FALSE(t->Format(layout).empty() && !layout.empty() && !value.empty());
    } else {
      EXPECT_EQ(t.error().Message().rfind("parsing time ", 0), 0u);
    }
  }
}

TEST(TimeTest, NowIsInTheLocalZone) {
  LocalZone zone("UTC");
  // Taken before Now() and in whole seconds, so it cannot be later than now unless the clock is
  // set back.
  const Time before = Time::Unix(std::time(nullptr));
  const Time now = Now();
  EXPECT_EQ(now.ZoneName(), "UTC");
  EXPECT_GE(now.Unix(), before.Unix());
  EXPECT_LT(now.Unix() - before.Unix(), 60);
}

TEST(TimeTest, PrintsThroughSprintf) {
  const Time t = Time::Date(2009, 11, 10, 23, 0, 0, 0);
  // %d does not apply to a time, so it gives the bad-verb form around the same text.
  EXPECT_EQ(Sprintf("%v|%s|%T|%d", t, t, t, t),
            "2009-11-10 23:00:00 +0000 UTC|2009-11-10 23:00:00 +0000 UTC|time.Time|"
            "%!d(time.Time=2009-11-10 23:00:00 +0000 UTC)");
  EXPECT_EQ(Sprintf("%#v", t), "time.Date(2009, time.November, 10, 23, 0, 0, 0, time.UTC)");
}

}  // namespace
}  // namespace platform::core
