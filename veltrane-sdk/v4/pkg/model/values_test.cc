/*
 * Pins the texts and JSON forms of durations, periods, times and numbers, in both directions,
 * along with the inputs and values that must be refused. Json and Read wrap the JSON writer and
 * reader, so most cases exercise the record descriptions and codecs as well as the conversions
 * under them. Several error messages are compared word for word, so rewording one breaks these
 * tests.
 */
#include "veltrane-sdk/v4/pkg/model/values.h"

#include <gtest/gtest.h>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace veltrane_sdk::v4::model {
namespace {

using namespace std::chrono_literals;

template <class T>
std::string Json(const T& x) {
  // A failed write is recorded as a test failure and yields "<error>", so the caller's comparison
  // fails as well instead of reading a missing value.
  auto out = platform::json::Marshal(x);
  EXPECT_TRUE(out) << out.error().Message();
  return out.value_or("<error>");
}

template <class T>
platform::core::Result<T> Read(std::string_view json, T start = {}) {
  T x = std::move(start);
  // A status is true when it holds an error, which is passed on as a failed result.
  if (platform::core::Status s = platform::json::Unmarshal(json, x); s) return platform::core::Fail(s);
  return x;
}

TEST(Duration, TextAndJson) {
  struct Case {
    std::chrono::nanoseconds span;
    std::string_view text;
  } cases[] = {{999ms, "PT0S"}, {-999ms, "PT0S"}, {1s, "PT1S"}, {90s, "PT1M30S"}, {26h, "PT26H"}, {0ns, "PT0S"}};
  // The text drops the fraction of a second toward zero, so 999ms and -999ms both give PT0S. Hours
  // are not carried into days: 26h stays PT26H.
  for (const Case& c : cases) EXPECT_EQ(Duration{c.span}.String(), c.text) << c.span.count();
  EXPECT_EQ(Json(Duration{90min}), R"("PT1H30M")");
  // Two spellings of the same span read alike, but only PT1H30M is ever written for it.
  EXPECT_EQ(Read<Duration>(R"("PT90M")")->span, 90min);
  EXPECT_EQ(Read<Duration>(R"("PT1H30M")")->span, 90min);
  EXPECT_EQ(Read<Duration>(R"("PT1.5M")")->span, 90s);
  EXPECT_EQ(Read<Duration>(R"("PT0.25S")")->span, 250ms);
  // A bare PT is refused here, while a Period reads it as zero. P1D fails because a Duration has
  // no calendar units.
  EXPECT_EQ(Read<Duration>(R"("PT")").error().Message(), "time duration must start with 'PT'");
  EXPECT_EQ(Read<Duration>(R"("-PT1S")").error().Message(), "time duration must start with 'PT'");
  EXPECT_EQ(Read<Duration>(R"("P1D")").error().Message(), "time duration must start with 'PT'");
  EXPECT_FALSE(Read<Duration>("5"));
}

TEST(Period, ParseFormatAndJson) {
  struct Case {
    std::string_view text;
    Period want;
    std::string_view canonical;
  } cases[] = {
      {"P1M", {0, 1, 0, 0ns}, "P1M"},
      {"PT1M", {0, 0, 0, 1min}, "PT1M"},
      {"P1MT1M", {0, 1, 0, 1min}, "P1MT1M"},
      {"P1,5D", {0, 0, 1, 12h}, "P1DT12H"},
      {"P1.5D", {0, 0, 1, 12h}, "P1DT12H"},
      {"P1.5Y", {1, 6, 0, 0ns}, "P1Y6M"},
      {"P1.3Y", {1, 3, 0, 0ns}, "P1Y3M"},
      {"P1.1D", {0, 0, 1, 2h}, "P1DT2H"},
      {"P2W", {0, 0, 14, 0ns}, "P14D"},
      {"PT", {0, 0, 0, 0ns}, "P0D"},
      {"P1Y2M3DT4H5M6.7S", {1, 2, 3, 4h + 5min + 6700ms}, "P1Y2M3DT4H5M6S"},
  };
  // M means months before the T and minutes after it. A fraction carries into the next smaller
  // unit and what is left is dropped: 1.3 years is 1 year and 3.6 months, kept as 3; 1.1 days is 1
  // day and 2.4 hours, kept as 2. Seconds differ: 6.7 stays in the value, and only the text
  // shortens it to 6S.
  for (const Case& c : cases) {
    auto p = Period::ParsePeriod(c.text);
    ASSERT_TRUE(p) << c.text << ": " << p.error().Message();
    EXPECT_EQ(*p, c.want) << c.text;
    EXPECT_EQ(p->String(), c.canonical) << c.text;
  }
  struct Bad {
    std::string_view text, error;
  } bad[] = {
      {"P", "duration must start with 'P'"},
      {"X1D", "duration must start with 'P'"},
      {"-P1D", "duration must start with 'P'"},
      {"P1d", "invalid duration designator: d"},
      {"P5", "duration is missing designator"},
      {"P1M2M", "duration can only contain designator 'M' once"},
      {"P1D2W", "duration cannot combine the 'W' designator"},
      {"P2W1D", "duration cannot combine the 'W' designator"},
      {"P1.5DT1H", "duration can only contain a fraction in the last element"},
  };
  // Designators must be upper case, weeks stand alone, and a fraction may only come last, so
  // P1.5DT1H fails although P1.5D is accepted.
  for (const Bad& b : bad) {
    auto p = Period::ParsePeriod(b.text);
    ASSERT_FALSE(p) << b.text;
    EXPECT_EQ(p.error().Message(), b.error) << b.text;
  }
  EXPECT_EQ((Period{0, 0, 1, 500ms}).String(), "P1D");
  // Zero needs a part of its own, since a bare P would not read back.
  EXPECT_EQ(Period{}.String(), "P0D");
  EXPECT_TRUE(Period{}.IsZero());
  EXPECT_EQ(Json(Period{1, 0, 0, 0ns}), R"("P1Y")");
  // A failed read keeps the old value.
  Period kept{0, 0, 3, 0ns};
  // True here means that the read failed.
  EXPECT_TRUE(platform::json::Unmarshal(R"("P1d")", kept));
  EXPECT_EQ(kept, (Period{0, 0, 3, 0ns}));
}

// What is written reads back: a negative span or period part has no text
// version 4 reads, so writing one is refused, in records too.
TEST(DurationAndPeriod, NegativeValuesAreNotWritten) {
  // -1s is the boundary: the refusal starts at exactly one second below zero, and -999ms further
  // down still passes as PT0S.
  for (std::chrono::nanoseconds span :
       {std::chrono::nanoseconds(-5s), std::chrono::nanoseconds(-1s), std::chrono::nanoseconds(-26h)}) {
    auto text = platform::json::Marshal(Duration{span});
    ASSERT_FALSE(text) << *text;
    EXPECT_NE(text.error().Message().find("cannot write the negative duration"), std::string::npos)
        << text.error().Message();
  }
  EXPECT_EQ(Json(Duration{-999ms}), R"("PT0S")");
  // One negative part is enough, whichever it is and whatever the others hold.
  for (const Period& p : {Period{0, 0, -3, 0ns}, Period{-1, 0, 0, 0ns}, Period{0, -1, 2, 0ns}, Period{0, 0, 1, -5s}}) {
    auto text = platform::json::Marshal(p);
    ASSERT_FALSE(text) << *text;
    EXPECT_NE(text.error().Message().find("a period text has no negative parts"), std::string::npos)
        << text.error().Message();
  }
  EXPECT_EQ(Json(Period{0, 0, 1, -500ms}), R"("P1D")");

  // Whatever is written reads back as itself, to the second.
  for (std::chrono::nanoseconds span :
       {0ns, std::chrono::nanoseconds(1s), std::chrono::nanoseconds(90s), std::chrono::nanoseconds(26h)}) {
    // Only whole seconds are used, because a fraction would be lost in the text and the comparison
    // would fail.
    EXPECT_EQ(Read<Duration>(Json(Duration{span}))->span, span);
  }
  for (const Period& p : {Period{}, Period{1, 2, 3, 4h + 5min + 6s}, Period{0, 0, 14, 0ns}}) {
    EXPECT_EQ(*Read<Period>(Json(p)), p);
  }
  EXPECT_EQ(Read<Duration>("5").error().Message(), "json: cannot unmarshal number into Go value of type string");
}

TEST(Time, Rfc3339InUtc) {
  EXPECT_EQ(Json(Time{0}), R"("1970-01-01T00:00:00Z")");
  EXPECT_EQ(Json(Time{1679057279}), R"("2023-03-17T12:47:59Z")");
  EXPECT_EQ(Json(Time{-62135596800}), R"("0001-01-01T00:00:00Z")");  // year 1
  // One o'clock at +01:00 is midnight UTC. The next case has the same second, as .999 is cut off
  // and not rounded up.
  EXPECT_EQ(Read<Time>(R"("2024-01-01T01:00:00+01:00")")->seconds, 1704067200);
  EXPECT_EQ(Read<Time>(R"("2024-01-01T00:00:00.999Z")")->seconds, 1704067200);
  EXPECT_EQ(Read<Time>(R"("0001-01-01T00:00:00Z")")->seconds, -62135596800);
  EXPECT_FALSE(Read<Time>(R"("yesterday")"));
  // The seconds a Time stores are not accepted as a JSON number.
  EXPECT_FALSE(Read<Time>("1704067200"));
  // Another JSON type than a string fails with the JSON reader's words.
  EXPECT_EQ(Read<Time>("1704067200").error().Message(), "json: cannot unmarshal number into Go value of type string");
  EXPECT_EQ(Read<Time>("[1]").error().Message(), "json: cannot unmarshal array into Go value of type string");
  // Years outside 0 to 9999 have no RFC 3339 text: refused, not garbled.
  EXPECT_FALSE(platform::json::Marshal(Time{253402300800}));  // 10000-01-01
  EXPECT_FALSE(platform::json::Marshal(Time{-62198755200}));  // year -1
  EXPECT_TRUE(platform::json::Marshal(Time{253402300799}));   // 9999-12-31T23:59:59Z
}

TEST(Number, TextJsonAndExactReading) {
  // The second argument counts decimals: 12345 with 2 is 123.45, and a negative count multiplies,
  // so 12 with -2 is 1200.
  EXPECT_EQ(Number::FromInt(12345, 2).String(), "123.45");
  EXPECT_EQ(Number::FromInt(12, -2).String(), "1200");
  struct Case {
    std::string_view json, text;
  } cases[] = {
      {"1.5e3", "1500"},  // read exactly, never as 1.5
      {"1.5E-2", "0.015"},
      {"-0.050", "-0.050"},
      {"123456789012345678901234567890.123", "123456789012345678901234567890.123"},
      {"0", "0"},
  };
  // Trailing zeros survive, as in -0.050, so a number is written with the digits it was read with.
  for (const Case& c : cases) {
    auto n = Read<Number>(c.json);
    ASSERT_TRUE(n) << c.json << ": " << n.error().Message();
    EXPECT_EQ(n->String(), c.text) << c.json;
    EXPECT_EQ(Json(*n), c.text) << c.json;
  }
  EXPECT_EQ(Read<Number>(R"("12")").error().Message(), "no digits read");
  EXPECT_FALSE(Read<Number>("1e999999999"));  // refused, not expanded
  EXPECT_FALSE(Read<Number>("true"));
  auto absent = Read<OptionalNumber>("null");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
}

TEST(Number, OptionalArithmetic) {
  OptionalNumber a = Number::FromInt(15, 1), none;
  // Each operation changes a, so the lines build on one another: 1.5 + 0.25 = 1.75, minus 2 is
  // -0.25, its absolute value is 0.25, and times 4 is 1.00.
  EXPECT_EQ(Add(a, Number::FromInt(25, 2))->String(), "1.75");
  EXPECT_EQ(Sub(a, Number::FromInt(2))->String(), "-0.25");
  EXPECT_EQ(Abs(a)->String(), "0.25");
  EXPECT_EQ(Mul(a, Number::FromInt(4))->String(), "1.00");
  // The absent operand leaves a at 1.00; an absent receiver stays absent instead of counting as
  // zero.
  EXPECT_EQ(Add(a, none)->String(), "1.00");
  EXPECT_FALSE(Add(none, a).has_value());
  EXPECT_FALSE(AsFloat64(none));
  // 0.125 is exact in binary, so comparing doubles for equality holds.
  EXPECT_EQ(*AsFloat64(Number::FromInt(125, 3)), 0.125);
  // Comparison is by value: 0.1 and 0.10 are equal despite their different scales.
  EXPECT_EQ(Number::FromInt(1, 1).Cmp(Number::FromInt(10, 2)), 0);
  EXPECT_EQ(Number::FromInt(-3).Sign(), -1);
}

}  // namespace
}  // namespace veltrane_sdk::v4::model
