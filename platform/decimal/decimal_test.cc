#include "platform/decimal/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace platform::decimal {
namespace {

Decimal D(std::string_view text) {
  auto d = Decimal::Parse(text);
  EXPECT_TRUE(d.has_value()) << text << ": " << d.error().Message();
  return d ? *d : Decimal();
}

TEST(DecimalParse, KeepsDigitsAndScale) {
  struct Case {
    std::string_view text;
    std::string unscaled;
    int32_t scale;
    std::string_view printed;
  } cases[] = {
      {"1.50", "150", 2, "1.50"},
      {"-0.05", "-5", 2, "-0.05"},
      {"0", "0", 0, "0"},
      {"-0", "0", 0, "0"},
      {"+7", "7", 0, "7"},
      {"007.10", "710", 2, "7.10"},
      {"123456789012345678901234567890.123", "123456789012345678901234567890123", 3,
       "123456789012345678901234567890.123"},
      {"1.", "1", 0, "1"},
      {".5", "5", 1, "0.5"},
      {"1e3", "1", -3, "1000"},
      {"1.5e3", "15", -2, "1500"},
      {"1.5E+3", "15", -2, "1500"},
      {"2.50e-2", "250", 4, "0.0250"},
      {"0e5", "0", -5, "0"},
      {"-12e-1", "-12", 1, "-1.2"},
  };
  for (const Case& c : cases) {
    Decimal d = D(c.text);
    EXPECT_EQ(d.unscaled().get_str(), c.unscaled) << c.text;
    EXPECT_EQ(d.scale(), c.scale) << c.text;
    EXPECT_EQ(d.String(), c.printed) << c.text;
  }
}

TEST(DecimalParse, RefusesWhatItCannotReadExactly) {
  for (std::string_view text : {"", "-", ".", "1.2.3", " 1", "1 ", "1e", "1e+", "e3", "0x10", "1,5", "NaN", "Infinity",
                                "1e99999999999999999999", "1e-70000", "1e70000"}) {
    auto d = Decimal::Parse(text);
    EXPECT_FALSE(d.has_value()) << text << " read as " << d->String();
  }
  EXPECT_EQ(Decimal::Parse("1.2.3").error().Message(), "decimal: cannot parse \"1.2.3\"");
  EXPECT_EQ(Decimal::Parse("1e70000").error().Message(), "decimal: exponent of \"1e70000\" out of range");
  // The bound is the caller's to choose.
  EXPECT_TRUE(Decimal::Parse("1e70000", {.max_scale = 100000}).has_value());
}

TEST(DecimalText, NegativeScaleAddsZerosExceptToZero) {
  EXPECT_EQ(Decimal(mpz_class(15), -2).String(), "1500");
  EXPECT_EQ(Decimal(mpz_class(0), -2).String(), "0");
  EXPECT_EQ(Decimal(mpz_class(0), 3).String(), "0.000");
  EXPECT_EQ(Decimal(mpz_class(-5), 4).String(), "-0.0005");
}

TEST(DecimalArithmetic, ScalesFollowTheOperation) {
  struct Case {
    char op;
    std::string_view a, b, want;
  } cases[] = {
      {'+', "1.5", "0.25", "1.75"},  {'+', "1.50", "-1.5", "0.00"}, {'+', "1e2", "1", "101"},
      {'-', "1", "0.001", "0.999"},  {'-', "-2.5", "2.5", "-5.0"},  {'*', "1.5", "2.00", "3.000"},
      {'*', "-0.5", "0.5", "-0.25"}, {'*', "15e-0", "1e2", "1500"},
  };
  for (const Case& c : cases) {
    Decimal a = D(c.a);
    Decimal b = D(c.b);
    switch (c.op) {
      case '+': a.Add(b); break;
      case '-': a.Sub(b); break;
      case '*': a.Mul(b); break;
    }
    EXPECT_EQ(a.String(), c.want) << c.a << c.op << c.b;
    EXPECT_EQ(b.String(), D(c.b).String()) << "operand changed";
  }
  Decimal n = D("-3.20");
  EXPECT_EQ(n.Abs().String(), "3.20");
  EXPECT_EQ(n.Neg().String(), "-3.20");
}

TEST(DecimalCompare, ByValueNotByText) {
  EXPECT_EQ(D("1.5").Cmp(D("1.50")), 0);
  EXPECT_FALSE(D("1.5").Identical(D("1.50")));
  EXPECT_TRUE(D("1.5").Identical(D("1.5")));
  EXPECT_EQ(D("1e3").Cmp(D("999.999")), 1);
  EXPECT_EQ(D("-1e3").Cmp(D("-999.999")), -1);
  EXPECT_EQ(D("0.000").Cmp(D("0e4")), 0);
  EXPECT_EQ(D("-0.1").Cmp(D("0")), -1);
  EXPECT_EQ(D("-0.1").Sign(), -1);
  EXPECT_TRUE(D("0.00").IsZero());
}

TEST(DecimalRound, EveryModeAtTheHalfAndOffIt) {
  // Columns: down, up, half-up, half-down, half-even, floor, ceiling.
  struct Case {
    std::string_view value;
    std::string_view want[7];
  } cases[] = {
      {"2.5", {"2", "3", "3", "2", "2", "2", "3"}},          {"3.5", {"3", "4", "4", "3", "4", "3", "4"}},
      {"-2.5", {"-2", "-3", "-3", "-2", "-2", "-3", "-2"}},  {"2.51", {"2", "3", "3", "3", "3", "2", "3"}},
      {"-2.49", {"-2", "-3", "-2", "-2", "-2", "-3", "-2"}}, {"7", {"7", "7", "7", "7", "7", "7", "7"}},
  };
  Rounding modes[] = {Rounding::kDown,     Rounding::kUp,    Rounding::kHalfUp, Rounding::kHalfDown,
                      Rounding::kHalfEven, Rounding::kFloor, Rounding::kCeiling};
  for (const Case& c : cases) {
    for (int m = 0; m < 7; ++m) {
      EXPECT_EQ(D(c.value).Round(0, modes[m]).String(), c.want[m]) << c.value << " mode " << m;
    }
  }
  EXPECT_EQ(D("12.345").Round(2, Rounding::kHalfUp).String(), "12.35");
  EXPECT_EQ(D("-0.0005").Round(3, Rounding::kHalfUp).String(), "-0.001");
  EXPECT_EQ(D("0.0004").Round(3, Rounding::kHalfUp).String(), "0.000");
  EXPECT_EQ(D("1.5").Round(3, Rounding::kHalfUp).String(), "1.500");
  EXPECT_EQ(D("1234").Round(-2, Rounding::kHalfUp).String(), "1200");
  // Far more digits dropped than the number has.
  EXPECT_EQ(D("9.99").Round(-50, Rounding::kHalfUp).String(), "0");
  EXPECT_EQ(D("9.99").Round(-50, Rounding::kUp).String(), "1" + std::string(50, '0'));
}

TEST(DecimalQuo, AtTheGivenScale) {
  EXPECT_EQ(Decimal::Quo(D("1"), D("3"), 2, Rounding::kHalfUp)->String(), "0.33");
  EXPECT_EQ(Decimal::Quo(D("2"), D("3"), 2, Rounding::kHalfUp)->String(), "0.67");
  EXPECT_EQ(Decimal::Quo(D("-2"), D("3"), 3, Rounding::kHalfUp)->String(), "-0.667");
  EXPECT_EQ(Decimal::Quo(D("1.000"), D("0.5"), 1, Rounding::kDown)->String(), "2.0");
  EXPECT_EQ(Decimal::Quo(D("1e3"), D("0.03"), 0, Rounding::kHalfUp)->String(), "33333");
  EXPECT_EQ(Decimal::Quo(D("1"), D("8"), 2, Rounding::kHalfEven)->String(), "0.12");
  auto zero = Decimal::Quo(D("1"), D("0.00"), 2, Rounding::kHalfUp);
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().Message(), "decimal: division by zero");
}

TEST(DecimalToDouble, NearestDouble) {
  EXPECT_EQ(D("1.50").ToDouble(), 1.5);
  EXPECT_EQ(D("0.1").ToDouble(), 0.1);
  EXPECT_EQ(D("-1e3").ToDouble(), -1000.0);
  EXPECT_EQ(D("123456789012345678901234567890").ToDouble(), 1.2345678901234568e29);
  EXPECT_TRUE(std::isinf(D("1e500").ToDouble()));
  EXPECT_EQ(D("1e-500").ToDouble(), 0.0);
}

}  // namespace
}  // namespace platform::decimal
