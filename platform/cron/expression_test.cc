#include "platform/cron/expression.h"

#include <gtest/gtest.h>
#include <time.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/testutil/env.h"
#include "platform/testutil/fixture.h"

namespace platform::cron {
namespace {

using core::Time;

// The process's local zone for one test.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) { env_.emplace("TZ", zone), tzset(); }
  ~LocalZone() {
    env_.reset();
    tzset();
  }

 private:
  std::optional<testutil::ScopedEnv> env_;
};

Time Rfc3339(const std::string& text) {
  core::Result<Time> t = core::Parse(core::kRFC3339, text);
  EXPECT_TRUE(t) << text << ": " << t.error().Message();
  return t.value_or(Time());
}

std::string Text(const Time& t) { return t.Format(core::kRFC3339); }

Expression Compile(std::string_view text) {
  auto fields = Split(text);
  EXPECT_TRUE(fields) << text << ": " << fields.error().Message();
  auto expr = Expression::Parse(fields.value_or(std::vector<std::string>{"*", "*", "*", "*", "*", "*"}));
  EXPECT_TRUE(expr) << text << ": " << expr.error().Message();
  return expr.value_or(Expression());
}

std::string Joined(const std::vector<std::string>& fields) {
  std::string out;
  for (const std::string& f : fields) out += (out.empty() ? "" : " ") + f;
  return out;
}

TEST(Split, NormalisesFieldsMacrosAndNames) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"*/15 * * * *", "0 */15 * * * *"},
      {" \t@Daily\t ", "0 0 0 * * *"},
      {"@30minutes", "0 0,30 * * * *"},
      {"@everysecond", "* * * * * *"},
      {"0   9\t*  jan-mar mon-fri", "0 0 9 * 1-3 1-5"},
      {"h H(0-2) * * *", "0 H H(0-2) * * *"},
      {"5 4 * * * 2030", "0 5 4 * * * 2030"},  // a year in the sixth field
      {"5 4 * * * *", "5 4 * * * *"},          // six fields with seconds
      {"1 2 3 4 5 6 2031", "1 2 3 4 5 6 2031"},
  };
  for (const Case& c : cases) {
    auto got = Split(c.in);
    ASSERT_TRUE(got) << c.in << ": " << got.error().Message();
    EXPECT_EQ(Joined(*got), c.want) << c.in;
  }
  for (std::string_view bad : {"", "* * * *", "1 2 3 4 5 6 7 8", "@sometimes"}) {
    auto got = Split(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().Message(), "expr should contain 5-7 segments separated by space");
  }
}

TEST(CheckField, BoundsAndSyntaxPerPosition) {
  struct Case {
    std::string_view field;
    int position;
    bool ok;
  } cases[] = {
      {"0", kSecond, true},
      {"59", kMinute, true},
      {"60", kMinute, false},
      {"23", kHour, true},
      {"24", kHour, false},
      {"0", kDayOfMonth, false},
      {"31", kDayOfMonth, true},
      {"12", kMonth, true},
      {"13", kMonth, false},
      {"7", kDayOfWeek, true},
      {"8", kDayOfWeek, false},
      {"9999", kYear, true},
      {"*/5,1-3,7", kMinute, true},
      {"1-3/2", kHour, true},
      {"5/10", kMinute, true},
      {"?", kDayOfWeek, true},
      {"?", kMinute, false},
      {"", kMinute, false},
      {"1,,2", kMinute, false},
      {"*/0", kMinute, false},
      {"5-1", kHour, false},
      {"H", kMinute, false},
      {"1-", kHour, false},
      {"*/", kHour, false},
      {"99999999999999999999", kMinute, false},
      {"1/2/3", kMinute, false},
  };
  for (const Case& c : cases) {
    core::Status s = CheckField(c.field, c.position);
    EXPECT_EQ(!s, c.ok) << c.field << " at " << c.position << ": " << s.Message();
  }
  EXPECT_EQ(CheckField("61", kSecond).Message(), "invalid second field \"61\": \"61\" is outside 0-59");
}

// Expected ticks come from testdata/gen_next_ticks.py (croniter).
TEST(Next, MatchesGeneratedTicks) {
  int rows = 0;
  for (const auto& row : testutil::ReadTable("platform/cron", "next_ticks.tsv")) {
    if (row.empty() || row[0].starts_with("#")) continue;
    ASSERT_EQ(row.size(), 6u);
    LocalZone zone(row[0].c_str());
    const Expression expr = Compile(row[1]);
    Time t = Rfc3339(row[2]).Local();
    for (int i = 3; i < 6; ++i) {
      auto next = expr.Next(t, false);
      ASSERT_TRUE(next) << row[1] << " after " << Text(t) << ": " << next.error().Message();
      EXPECT_EQ(Text(*next), Text(Rfc3339(row[i]))) << row[0] << " " << row[1] << " after " << Text(t);
      EXPECT_EQ(next->Offset(), Rfc3339(row[i]).Offset()) << row[1];
      t = *next;
    }
    ++rows;
  }
  EXPECT_GT(rows, 30);
}

TEST(Next, InclusiveAndFractions) {
  const Expression every_minute = Compile("* * * * *");
  const Time on = Rfc3339("2026-01-01T10:00:00Z");
  EXPECT_EQ(Text(*every_minute.Next(on, true)), "2026-01-01T10:00:00Z");
  EXPECT_EQ(Text(*every_minute.Next(on, false)), "2026-01-01T10:01:00Z");
  // A fraction past the tick has passed it, inclusive or not.
  EXPECT_EQ(Text(*every_minute.Next(on.Add(core::Duration(1)), true)), "2026-01-01T10:01:00Z");
  // A fixed zone other than the local one keeps its offset.
  const Time plus2 = Rfc3339("2026-01-01T23:30:00+02:00");
  EXPECT_EQ(Text(*Compile("0 0 * * *").Next(plus2, false)), "2026-01-02T00:00:00+02:00");
}

// Daylight-saving changes of America/New_York in 2026: clocks jump from
// 02:00 EST to 03:00 EDT on March 8 and fall back from 02:00 EDT to 01:00
// EST on November 1.
TEST(Next, DaylightSavingChanges) {
  LocalZone zone("America/New_York");
  struct Case {
    std::string_view expr, from;
    std::vector<std::string_view> want;
  } cases[] = {
      // 02:30 does not occur on March 8: that day has no tick.
      {"30 2 * * *", "2026-03-07T12:00:00-05:00", {"2026-03-09T02:30:00-04:00", "2026-03-10T02:30:00-04:00"}},
      // Hourly ticks go from 01:00 EST straight to 03:00 EDT, one hour apart.
      {"0 * * * *",
       "2026-03-08T00:30:00-05:00",
       {"2026-03-08T01:00:00-05:00", "2026-03-08T03:00:00-04:00", "2026-03-08T04:00:00-04:00"}},
      // 01:30 occurs twice on November 1: the first occurrence ticks, and a
      // search from inside the repeated hour finds the second.
      {"30 1 * * *", "2026-10-31T12:00:00-04:00", {"2026-11-01T01:30:00-04:00", "2026-11-02T01:30:00-05:00"}},
      {"30 1 * * *", "2026-11-01T01:10:00-05:00", {"2026-11-01T01:30:00-05:00"}},
      // Midnight stays midnight across both changes.
      {"0 0 * * *", "2026-03-07T12:00:00-05:00", {"2026-03-08T00:00:00-05:00", "2026-03-09T00:00:00-04:00"}},
      {"0 0 * * *", "2026-10-31T12:00:00-04:00", {"2026-11-01T00:00:00-04:00", "2026-11-02T00:00:00-05:00"}},
  };
  for (const Case& c : cases) {
    const Expression expr = Compile(c.expr);
    Time t = Rfc3339(std::string(c.from)).Local();
    for (std::string_view want : c.want) {
      auto next = expr.Next(t, false);
      ASSERT_TRUE(next) << c.expr << ": " << next.error().Message();
      EXPECT_EQ(Text(*next), want) << c.expr << " after " << Text(t);
      t = *next;
    }
  }
}

TEST(Next, DayOfMonthAndWeekdayCombine) {
  // Both restricted: either matches (the 13th or a Friday).
  const Time from = Rfc3339("2026-02-01T00:00:00Z");
  EXPECT_EQ(Text(*Compile("0 0 13 * 5").Next(from, false)), "2026-02-06T00:00:00Z");
  // One of them a star: both must match (Friday the 13th).
  EXPECT_EQ(Text(*Compile("0 0 13 * *").Next(from, false)), "2026-02-13T00:00:00Z");
  EXPECT_EQ(Text(*Compile("0 0 */1 * 5").Next(from, false)), "2026-02-06T00:00:00Z");
  // Day of week 7 is Sunday.
  EXPECT_EQ(Text(*Compile("0 0 * * 7").Next(from, true)), "2026-02-01T00:00:00Z");
}

TEST(Next, GivesUpOnImpossibleExpressions) {
  const Time from = Rfc3339("2026-01-01T00:00:00Z");
  for (std::string_view text : {"0 0 30 2 *", "0 0 31 4,6,9,11 *", "0 0 0 1 1 * 2020", "0 0 0 29 2 * 2025-2027"}) {
    auto next = Compile(text).Next(from, false);
    ASSERT_FALSE(next) << text << " gave " << Text(*next);
    EXPECT_TRUE(core::Is(next.error(), ErrTriedSoHard())) << next.error().Message();
  }
  // A year field reaches past the default search window.
  EXPECT_EQ(Text(*Compile("0 0 0 1 1 * 9999").Next(from, false)), "9999-01-01T00:00:00Z");
  EXPECT_EQ(Text(*Compile("0 0 0 29 2 * 2028").Next(from, false)), "2028-02-29T00:00:00Z");
}

}  // namespace
}  // namespace platform::cron
