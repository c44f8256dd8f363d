/*
 * Pins down what ParseInt, ParseUint, ParseFloat and ParseBool accept, the value they give and the
 * exact error text for what they refuse. A table drives the signed integers; the float cases go
 * from plain values through underflow and overflow to the placing of signs. Failures are checked
 * as messages and also as NumError objects, whose cause Is tells apart. Wherever value_or is used,
 * the fallback differs from the wanted value, so a failed parse cannot pass as a success.
 */
#include "platform/core/strconv.h"
#include "platform/core/quote.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform::core {
namespace {

// Results and error texts as Go's strconv gives them.
TEST(StrconvTest, Integers) {
  struct Case {
    std::string_view text;
    int bits;
    int64_t want;
    std::string_view error;  // empty when the text parses
  };
  // The prefix sets the base, and a bare leading 0 means octal: "017" is 1*8+7 = 15, and "09"
  // fails because 9 is no octal digit. An underscore may stand between digits or after a prefix,
  // but not first or doubled. The bit count sets a signed range: at 8 bits -128 fits and 128 does
  // not.
  const Case cases[] = {
      {"0x1F", 64, 31, ""},
      {"-0b101", 64, -5, ""},
      {"0o17", 64, 15, ""},
      {"017", 64, 15, ""},
      {"0", 64, 0, ""},
      {"+1_000", 64, 1000, ""},
      {"0x_1f", 64, 31, ""},
      {"-9223372036854775808", 64, std::numeric_limits<int64_t>::min(), ""},
      {"-128", 8, -128, ""},
      {"", 64, 0, "strconv.ParseInt: parsing \"\": invalid syntax"},
      {"1__0", 64, 0, "strconv.ParseInt: parsing \"1__0\": invalid syntax"},
      {"_1", 64, 0, "strconv.ParseInt: parsing \"_1\": invalid syntax"},
      {"09", 64, 0, "strconv.ParseInt: parsing \"09\": invalid syntax"},
      {"9223372036854775808", 64, 0, "strconv.ParseInt: parsing \"9223372036854775808\": value out of range"},
      {"128", 8, 0, "strconv.ParseInt: parsing \"128\": value out of range"},
  };
  for (const Case& c : cases) {
    Result<int64_t> got = ParseInt(c.text, c.bits);
    if (c.error.empty()) {
      // The streamed text is evaluated only when the assertion fails, so error() is read only from
      // a result that holds one.
      ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().Message();
      EXPECT_EQ(*got, c.want) << c.text;
    } else {
      ASSERT_FALSE(got.has_value()) << c.text << " gave " << *got;
      EXPECT_EQ(got.error().Message(), c.error);
    }
  }
  EXPECT_EQ(ParseUint("255", 8).value_or(0), 255u);
  // A minus sign is bad syntax for the unsigned parser, not a value out of range.
  EXPECT_EQ(ParseUint("-1", 8).error().Message(), "strconv.ParseUint: parsing \"-1\": invalid syntax");
  EXPECT_EQ(ParseUint("256", 8).error().Message(), "strconv.ParseUint: parsing \"256\": value out of range");
}

TEST(StrconvTest, Floats) {
  EXPECT_EQ(ParseFloat("1.5e3").value_or(0), 1500.0);
  // A hex mantissa takes a binary exponent: 1 * 2^-2 = 0.25.
  EXPECT_EQ(ParseFloat("0x1p-2").value_or(0), 0.25);
  EXPECT_EQ(ParseFloat("-Inf").value_or(0), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(ParseFloat("NaN").value_or(0)));
  EXPECT_EQ(ParseFloat("abc").error().Message(), "strconv.ParseFloat: parsing \"abc\": invalid syntax");
  EXPECT_EQ(ParseFloat("1e").error().Message(), "strconv.ParseFloat: parsing \"1e\": invalid syntax");
  EXPECT_EQ(ParseFloat("1e400").error().Message(), "strconv.ParseFloat: parsing \"1e400\": value out of range");
  EXPECT_EQ(ParseFloat("-0x1p2000").error().Message(), "strconv.ParseFloat: parsing \"-0x1p2000\": value out of range");
  // Underflow is no error in Go: the value rounds to zero or a subnormal.
  for (std::string_view tiny : {"1e-400", "-1e-400", "2e-324", "0x1p-2000"}) {
    Result<double> got = ParseFloat(tiny);
    ASSERT_TRUE(got.has_value()) << tiny << ": " << got.error().Message();
    EXPECT_EQ(*got, 0.0) << tiny;
    // -0.0 == 0.0 holds, so the check above cannot see the sign; the sign bit shows that "-1e-400"
    // keeps its minus.
    EXPECT_EQ(std::signbit(*got), tiny[0] == '-') << tiny;
  }
  // The smallest subnormal is about 4.94e-324. 5e-324 rounds to it, while 2e-324 is less than half
  // of it and so rounds to 0 above.
  EXPECT_EQ(ParseFloat("5e-324").value_or(0), std::numeric_limits<double>::denorm_min());
  // Overflow and underflow go by the value's size, not by how its exponent
  // is written (Go: the first is out of range, the second 0, the third 1e9).
  const std::string zeros(400, '0'), tiny_zeros(330, '0');
  // This is 1e400 * 1e-10 = 1e390, still beyond the largest double, about 1.8e308.
  EXPECT_EQ(ParseFloat("1" + zeros + "e-10").error().Message(),
            "strconv.ParseFloat: parsing \"1" + zeros + "e-10\": value out of range");
  EXPECT_EQ(ParseFloat("0." + tiny_zeros + "1").value_or(1), 0.0);
  // The 1 stands at decimal place 331, so the digits alone mean 1e-331; with e340 the value is
  // 1e9. Rounding the digits before applying the exponent would give 0.
  EXPECT_EQ(ParseFloat("0." + tiny_zeros + "1e340").value_or(0), 1e9);
  EXPECT_EQ(ParseFloat("1" + zeros + "e-100").value_or(0), 1e300);
}

// One sign, before any base prefix, as Go reads numbers.
TEST(StrconvTest, FloatsRefuseASecondSign) {
  // The second sign may also hide behind the hex prefix or inside the exponent, and before Inf and
  // NaN.
  for (std::string_view text : {"--9", "+-9", "-+9", "++9", "0x-1p0", "-0x-1p0", "0x+1p0", "1e+-5", "--Inf", "-+NaN"}) {
    Result<double> got = ParseFloat(text);
    ASSERT_FALSE(got) << text << " read as " << *got;
    EXPECT_EQ(got.error().Message(), "strconv.ParseFloat: parsing " + Quote(text) + ": invalid syntax");
  }
  EXPECT_EQ(ParseFloat("+9").value_or(0), 9.0);
  EXPECT_EQ(ParseFloat("-0x1p1").value_or(0), -2.0);
  EXPECT_EQ(ParseFloat("1e-5").value_or(0), 1e-5);
}

TEST(StrconvTest, FailuresAreNumErrorsWithTheirCause) {
  auto range = ParseInt("99999999999999999999", 64);
  ASSERT_FALSE(range);
  const auto* e = As<NumError>(range.error());
  ASSERT_NE(e, nullptr);
  // func() is the bare name; the "strconv." in front of it appears only in the message.
  EXPECT_EQ(e->func(), "ParseInt");
  EXPECT_EQ(e->num(), "99999999999999999999");
  EXPECT_TRUE(Is(range.error(), kErrRange));
  EXPECT_FALSE(Is(range.error(), kErrSyntax));
  // Leading white space is not skipped but refused as bad syntax.
  auto syntax = ParseFloat(" 2");
  ASSERT_FALSE(syntax);
  EXPECT_TRUE(Is(syntax.error(), kErrSyntax));
  EXPECT_EQ(syntax.error().Message(), "strconv.ParseFloat: parsing \" 2\": invalid syntax");
  EXPECT_TRUE(Is(ParseFloat("1e999").error(), kErrRange));
}

TEST(StrconvTest, Bools) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(ParseBool(t).value_or(false)) << t;
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_FALSE(ParseBool(f).value_or(true)) << f;
  EXPECT_EQ(ParseBool("yes").error().Message(), "strconv.ParseBool: parsing \"yes\": invalid syntax");
}

}  // namespace
}  // namespace platform::core
