/*
 * Checks the duration reader and writer through tables of texts paired with exact results. The
 * parsing tests compare a whole period or a whole error message, so a changed carry, a changed
 * order of checks or a reworded error shows up as a failure. The formatting tests fix which parts
 * are written, when the sign appears and what remains of a span under one second. The last test
 * joins both directions, writing negative values and reading them back. The tests share no state
 * and can run in any order.
 */
#include "veltrane-sdk/pkg/duration/duration.h"

#include <gtest/gtest.h>

#include <limits>

namespace veltrane_sdk::duration {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Equality covers all four parts, so a carry into the wrong unit fails even if the total length
// agrees: "PT36H" has to stay 36 hours with no day. For "P1.25W", the whole week gives 7 days,
// 0.25 x 7 = 1.75 adds 1 day, and 0.75 x 24 adds 18 hours.
TEST(DurationParse, PartsStayApartAndFractionsCarryDown) {
  struct Case {
    std::string_view text;
    Period want;
  } cases[] = {
      {"P1Y2M3DT4H5M6S", {1, 2, 3, hours(4) + minutes(5) + seconds(6)}},
      {"P1.5D", {0, 0, 1, hours(12)}},
      {"P0.5Y", {0, 6, 0, {}}},
      {"P0.25M", {0, 0, 7, {}}},  // 7.5 days: the half day is dropped
      {"P1W", {0, 0, 7, {}}},
      {"P1.5W", {0, 0, 10, hours(12)}},
      {"P1MT1M", {0, 1, 0, minutes(1)}},
      {"PT1.5S", {0, 0, 0, milliseconds(1500)}},
      {"PT0.5H", {0, 0, 0, minutes(30)}},
      {"PT1,5M", {0, 0, 0, seconds(90)}},
      {"PT36H", {0, 0, 0, hours(36)}},
      {"P0D", {}},
      {"PT0S", {}},
      {"P5T1H", {0, 0, 0, hours(1)}},  // a number before T counts for nothing
      {"P1D2Y", {2, 0, 1, {}}},        // designator order is not checked
      {"-P1DT2H", {0, 0, -1, -hours(2)}},
      {"-PT1M30S", {0, 0, 0, -seconds(90)}},
      // Fractions carry down exactly, whatever the whole part: in floats the
      // fraction of 45111.1 is 0.0999999999985 and the carry falls short.
      {"PT45111.1M", {0, 0, 0, minutes(45111) + seconds(6)}},
      {"PT0.1M", {0, 0, 0, seconds(6)}},
      {"PT45111.05H", {0, 0, 0, hours(45111) + minutes(3)}},
      {"PT45111.1S", {0, 0, 0, seconds(45111) + milliseconds(100)}},
      {"PT0.000000001S", {0, 0, 0, nanoseconds(1)}},
      {"PT0.0000000019S", {0, 0, 0, nanoseconds(1)}},
      {"PT0.99999999999999999999M", {0, 0, 0, seconds(60) - nanoseconds(1)}},
      {"P1.3Y", {1, 3, 0, {}}},
      {"P1000.1Y", {1000, 1, 0, {}}},
      {"P0.1M", {0, 0, 3, {}}},
      {"P45111.125D", {0, 0, 45111, hours(3)}},
      {"P1.25W", {0, 0, 8, hours(18)}},
      {"P0.1W", {0, 0, 0, hours(16)}},
  };
  for (const Case& c : cases) {
    auto p = Parse(c.text);
    // Stops the test at a refused text, because the next line dereferences the result; the error
    // is read only when the assertion fails.
    ASSERT_TRUE(p.has_value()) << c.text << ": " << p.error().Message();
    EXPECT_EQ(*p, c.want) << c.text;
  }
}

// Several rows depend on which check comes first. In "P-1D" the '-' is taken as a designator after
// an empty number, and the number is parsed before the designator is reported. "PT9999999999H" has
// a count that fits 64 bits but overflows once multiplied into nanoseconds.
TEST(DurationParse, ErrorTexts) {
  struct Case {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"", "duration must start with 'P'"},
      {"P", "duration must start with 'P'"},
      {"1D", "duration must start with 'P'"},
      {"-P", "duration must start with 'P'"},
      {"P1M1M", "duration can only contain designator 'M' once"},
      {"PT1HT1M", "duration can only contain designator 'T' once"},
      {"PT1D", "duration cannot use designator 'D' after T"},
      {"PT1W", "duration cannot use designator 'W' after T"},
      {"P1H", "duration cannot use designator 'H' before T"},
      {"P1S", "duration cannot use designator 'S' before T"},
      {"P1.5DT1H", "duration can only contain a fraction in the last element"},
      {"P1,5Y2M", "duration can only contain a fraction in the last element"},
      {"P1WT1H", "duration cannot combine the 'W' designator"},
      {"P1W1D", "duration cannot combine the 'W' designator"},
      {"P1X", "invalid duration designator: X"},
      {"P1", "duration is missing designator"},
      {"PT1H5", "duration is missing designator"},
      {"PD", "strconv.ParseFloat: parsing \"\": invalid syntax"},
      {"P1.2.3D", "strconv.ParseFloat: parsing \"1.2.3\": invalid syntax"},
      {"P.X", "strconv.ParseFloat: parsing \".\": invalid syntax"},
      {"P-1D", "strconv.ParseFloat: parsing \"\": invalid syntax"},
      {"PT9999999999999999999S", "duration is out of range"},
      {"P99999999999999999999Y", "duration is out of range"},
      {"PT9999999999H", "duration is out of range"},
  };
  for (const Case& c : cases) {
    auto p = Parse(c.text);
    ASSERT_FALSE(p.has_value()) << c.text;
    EXPECT_EQ(p.error().Message(), c.message) << c.text;
  }
}

// "PT" alone is refused by ParseTime's own prefix check; Parse would read it as a zero period.
TEST(DurationParseTime, OnlyTimeSpans) {
  EXPECT_EQ(*ParseTime("PT1.5S"), milliseconds(1500));
  EXPECT_EQ(*ParseTime("PT1H30M"), minutes(90));
  EXPECT_EQ(*ParseTime("-PT1H30M"), -minutes(90));
  for (std::string_view text : {"PT", "P1D", "-PT", "1H", "pt1h"}) {
    auto t = ParseTime(text);
    ASSERT_FALSE(t.has_value()) << text;
    EXPECT_EQ(t.error().Message(), "time duration must start with 'PT'") << text;
  }
  // The prefix is valid here, so the message comes from Parse and is passed on unchanged.
  EXPECT_EQ(ParseTime("PT1D").error().Message(), "duration cannot use designator 'D' after T");
}

// Units are not folded on writing: 14 days stay "P14D" and 25 hours stay "PT25H".
TEST(DurationFormat, Texts) {
  struct Case {
    Period p;
    std::string_view want;
  } cases[] = {
      {{0, 0, 1, milliseconds(500)}, "P1D"},
      {{0, 0, 14, {}}, "P14D"},
      {{}, "P0D"},
      {{0, 0, 0, milliseconds(999)}, "P0D"},
      {{1, 2, 3, hours(4) + minutes(5) + seconds(6)}, "P1Y2M3DT4H5M6S"},
      {{0, 0, 0, hours(25)}, "PT25H"},
      {{0, 0, 0, hours(1) + seconds(1)}, "PT1H1S"},
      {{0, -1, 0, {}}, "-P1M"},
      {{0, 0, -1, -hours(2)}, "-P1DT2H"},
      {{0, 0, 0, -milliseconds(500)}, "P0D"},
      {{1, 0, 0, -seconds(5)}, "P1Y"},  // mixed signs: only the positive parts
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.p), c.want);

  EXPECT_EQ(FormatTime(seconds(90)), "PT1M30S");
  EXPECT_EQ(FormatTime(hours(1)), "PT1H");
  EXPECT_EQ(FormatTime(hours(25)), "PT25H");
  EXPECT_EQ(FormatTime(milliseconds(1500)), "PT1S");
  EXPECT_EQ(FormatTime(milliseconds(400)), "PT0S");
  // Handled before Format is called, which would write "P0D" for the same span.
  EXPECT_EQ(FormatTime(-milliseconds(400)), "PT0S");
  EXPECT_EQ(FormatTime(-seconds(90)), "-PT1M30S");
  // The lowest value has no positive int64_t counterpart, so its magnitude is taken in unsigned
  // arithmetic: 9223372036 whole seconds, or 2562047 h, 47 min and 16 s.
  EXPECT_EQ(FormatTime(nanoseconds(std::numeric_limits<int64_t>::min())), "-PT2562047H47M16S");
  EXPECT_EQ(FormatTime(nanoseconds(std::numeric_limits<int64_t>::max())), "PT2562047H47M16S");
}

// The spans are whole seconds because formatting drops anything smaller, which could not be read
// back.
TEST(DurationFormat, NegativeSpansReadBack) {
  for (nanoseconds span : {-seconds(1), -seconds(90), -hours(49) - seconds(3)}) {
    auto back = ParseTime(FormatTime(span));
    ASSERT_TRUE(back.has_value()) << FormatTime(span) << ": " << back.error().Message();
    EXPECT_EQ(*back, span);
  }
  // Written as "-P3M2DT5M", where the T alone tells months from minutes; the nonzero parts share
  // one sign, as a mixed period would lose its negative parts.
  Period p{0, -3, -2, -minutes(5)};
  EXPECT_EQ(*Parse(Format(p)), p);
}

}  // namespace
}  // namespace veltrane_sdk::duration
