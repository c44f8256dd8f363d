#include "platform/kube/quantity.h"
#include "platform/testutil/paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace platform::kube {
namespace {

Quantity Q(std::string_view text) {
  auto q = ParseQuantity(text);
  EXPECT_TRUE(q.has_value()) << text << ": " << q.error().Message();
  return q ? *q : Quantity();
}

// Every line of the fixture is "TEXT<tab>WHAT KUBECTL PRINTED".
TEST(QuantityTest, CanonicalTextMatchesKubectl) {
  std::ifstream in(std::string(VELTRANE_SOURCE_DIR) + "/platform/kube/testdata/quantities.txt");
  ASSERT_TRUE(in) << "missing fixture";
  // Where kubectl prints a different value than it parsed, this library
  // keeps the value: a decimal past the exa suffix is written with an
  // exponent, and an exponent beyond 32 bits is refused, not wrapped.
  const std::map<std::string, std::string> kSound = {
      {"1000E", "1e21"},
      {"1e4294967297", "error: unable to parse quantity's suffix"},
  };
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    std::string text = line.substr(0, tab), want = line.substr(tab + 1);
    if (auto it = kSound.find(text); it != kSound.end()) want = it->second;
    auto q = ParseQuantity(text);
    std::string got = q ? q->String() : "error: " + q.error().Message();
    EXPECT_EQ(got, want) << "input " << text;
    if (q && !want.starts_with("error")) {
      // The canonical text reads back as the same value.
      auto again = ParseQuantity(got);
      ASSERT_TRUE(again) << got;
      EXPECT_EQ(again->Cmp(*q), 0) << text;
      EXPECT_EQ(again->String(), got) << text;
    }
    ++cases;
  }
  EXPECT_GT(cases, 100);
}

TEST(QuantityTest, ParseErrorsAreSentinels) {
  EXPECT_TRUE(core::Is(ParseQuantity("").error(), ErrQuantityFormat()));
  EXPECT_TRUE(core::Is(ParseQuantity("1.5.5").error(), ErrQuantityFormat()));
  EXPECT_TRUE(core::Is(ParseQuantity("1Gi5").error(), ErrQuantitySuffix()));
  EXPECT_TRUE(core::Is(ParseQuantity(".Ei").error(), ErrQuantityNumeric()));
}

TEST(QuantityTest, FormatsKeptAndFallBack) {
  struct Case {
    std::string_view text;
    QuantityFormat format;
  } cases[] = {
      {"1Gi", QuantityFormat::kBinarySI},   {"1e3", QuantityFormat::kDecimalExponent},
      {"250m", QuantityFormat::kDecimalSI}, {"12", QuantityFormat::kDecimalSI},
      {"0.5Ki", QuantityFormat::kBinarySI}, {"0.0000000001Ki", QuantityFormat::kDecimalSI},
  };
  for (const Case& c : cases) EXPECT_EQ(Q(c.text).format(), c.format) << c.text;
  // A binary quantity that is not whole prints in decimal form.
  Quantity q = Q("1Gi");
  q.Add(Q("1m"));
  EXPECT_EQ(q.String(), "1073741824001m");
  EXPECT_EQ(Quantity::FromInt(1000, QuantityFormat::kNone).String(), "1e3");
  EXPECT_EQ(Quantity::FromInt(2048, QuantityFormat::kBinarySI).String(), "2Ki");
  // Binary quantities below 1024 print in decimal form.
  EXPECT_EQ(Quantity::FromInt(1000, QuantityFormat::kBinarySI).String(), "1k");
  EXPECT_EQ(Quantity::FromMilli(1500, QuantityFormat::kDecimalSI).String(), "1500m");
}

TEST(QuantityTest, ArithmeticKeepsReceiverFormat) {
  struct Case {
    std::string_view a, b;
    std::string_view sum, diff;
  } cases[] = {
      {"1Gi", "512Mi", "1536Mi", "512Mi"},
      {"1", "500m", "1500m", "500m"},
      {"1e3", "1k", "2e3", "0"},
      {"0", "1Gi", "1Gi", "-1Gi"},  // a zero receiver takes the other's format
      {"100m", "1Ki", "1024100m", "-1023900m"},
      {"9223372036854775807", "1", "9223372036854775808", "9223372036854775806"},
  };
  for (const Case& c : cases) {
    Quantity sum = Q(c.a), diff = Q(c.a);
    sum.Add(Q(c.b));
    diff.Sub(Q(c.b));
    EXPECT_EQ(sum.String(), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(diff.String(), c.diff) << c.a << " - " << c.b;
  }
  Quantity m = Q("512Mi");
  m.Mul(2);
  EXPECT_EQ(m.String(), "1Gi");
  m.Neg();
  EXPECT_EQ(m.String(), "-1Gi");
  Quantity cached = Q("1e3");
  cached.Add(Quantity());
  EXPECT_EQ(cached.String(), "1e3");
}

TEST(QuantityTest, CompareAcrossFormatsAndScales) {
  EXPECT_EQ(Q("1Gi").Cmp(Q("1024Mi")), 0);
  EXPECT_EQ(Q("1G").Cmp(Q("1Gi")), -1);
  EXPECT_EQ(Q("1500m").Cmp(Q("1.5")), 0);
  EXPECT_EQ(Q("-1").Cmp(Q("1n")), -1);
  EXPECT_EQ(Q("1e21").Cmp(Q("999E")), 1);
  EXPECT_EQ(Q("1k").CmpInt64(1000), 0);
}

TEST(QuantityTest, ValuesRoundAwayFromZero) {
  struct Case {
    std::string_view text;
    int64_t value, milli;
  } cases[] = {
      {"1.5", 2, 1500},
      {"1n", 1, 1},
      {"250m", 1, 250},
      {"-1.5", -2, -1500},
      {"1Ki", 1024, 1024000},
      {"0", 0, 0},
      {"1e30", INT64_MAX, INT64_MAX},
      {"-1e30", INT64_MIN, INT64_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Q(c.text).Value(), c.value) << c.text;
    EXPECT_EQ(Q(c.text).MilliValue(), c.milli) << c.text;
  }
  EXPECT_EQ(Q("1Gi").ScaledValue(6), 1074);
  EXPECT_EQ(Q("1500m").ScaledValue(-6), 1500000);
}

TEST(QuantityTest, ExactDecimalAndFloat) {
  Decimal d = Q("1.5Gi").AsDec();
  Quantity back = Quantity::FromDecimal(d, QuantityFormat::kBinarySI);
  EXPECT_EQ(back.String(), "1536Mi");
  Decimal m = Q("250m").AsDec();
  EXPECT_EQ(m.unscaled, 250);
  EXPECT_EQ(m.scale, 3);
  EXPECT_DOUBLE_EQ(Q("250m").AsApproximateFloat64(), 0.25);
  EXPECT_DOUBLE_EQ(Q("1.5Gi").AsApproximateFloat64(), 1610612736.0);
  EXPECT_DOUBLE_EQ(Q("1e3").AsApproximateFloat64(), 1000.0);
}

TEST(QuantityTest, RoundUpToScale) {
  Quantity q = Q("1500m");
  EXPECT_FALSE(q.RoundUp(0));
  EXPECT_EQ(q.String(), "2");
  Quantity exact = Q("2000m");
  EXPECT_TRUE(exact.RoundUp(0));
  EXPECT_EQ(exact.String(), "2");
}

TEST(QuantityTest, HugeExponentsAreBoundedAndTinyValuesRoundToNanoUnits) {
  // Exponents past 10^10000 are refused as Kubernetes refuses a bad
  // suffix; exact arithmetic on them would take minutes.
  for (const char* text : {"1.0000000000000000001e2000000000", "1e100000000", "1e2147483647", "5e10001",
                           // trailing zeros would carry the canonical text past the limit
                           "10e10000", "1000.0e9998", "10.00e10000"}) {
    auto q = ParseQuantity(text);
    ASSERT_FALSE(q.has_value()) << text;
    EXPECT_EQ(q.error(), ErrQuantitySuffix()) << text;
  }
  auto fault = [](const std::string& name) {
    std::ifstream in(std::string(VELTRANE_SOURCE_DIR) + "/testdata/fault-inputs/" + name);
    std::string text;
    std::getline(in, text);
    return text;
  };
  // Found by fuzzing: its canonical text would carry an exponent past the limit.
  auto found = ParseQuantity(fault("quantity-canonical-unreadable.txt"));
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), ErrQuantitySuffix());
  // Tiny values round up to one nano unit (written in the exponent form
  // they were given in) at once, however small, and the
  // exponent arithmetic cannot wrap into a huge number.
  for (const std::string& text :
       {fault("quantity-exponent-ubsan.txt"), fault("quantity-min-exponent-hang.txt"),
        fault("quantity-negative-exponent-slow.txt"), std::string("-1e-5000"), std::string("0.5e-9")}) {
    ASSERT_FALSE(text.empty());
    Quantity q = Q(text);
    EXPECT_EQ(q.String(), text[0] == '-' ? "-1e-9" : "1e-9") << text;
  }
  // The largest exponent allowed still adds exactly.
  Quantity big = Q("1e10000");
  big.Add(Q("1"));
  EXPECT_EQ(big.Cmp(Q("1e10000")), 1);
  EXPECT_EQ(big.Value(), INT64_MAX);
  EXPECT_EQ(Q("1.0000000000000000001e9980").String(), "100000000000000000010e9960");
  // Canonical texts near the limit read back to the same value.
  for (const std::string& text : {std::string("1e10000"), std::string("1000e9997"), std::string("123.4000e9998"),
                                  std::string("11345670000420000000E09980")}) {
    Quantity q = Q(text);
    auto back = ParseQuantity(q.String());
    ASSERT_TRUE(back.has_value()) << text << " -> " << q.String();
    EXPECT_EQ(back->Cmp(q), 0) << text;
  }
}

}  // namespace
}  // namespace platform::kube

namespace platform::kube {
namespace {

// Mantissas that fit 64 bits are held inline and larger ones in GMP; every
// behaviour must be the same on both sides of that line and across it.
TEST(QuantityTest, InlineAndBigMantissasBehaveAlike) {
  constexpr int64_t kMax = INT64_MAX, kMin = INT64_MIN;
  struct Case {
    std::string_view what;
    Quantity q;
    std::string_view text;
  } cases[] = {
      {"largest inline", Quantity::FromInt(kMax, QuantityFormat::kDecimalSI), "9223372036854775807"},
      {"smallest inline", Quantity::FromInt(kMin, QuantityFormat::kDecimalSI), "-9223372036854775808"},
      {"18 digits parsed", Q("922337203685477580"), "922337203685477580"},
      {"19 digits parsed, nano units past int64", Q("9223372036854775807"), "9223372036854775807"},
      {"past int64", Q("9223372036854775808"), "9223372036854775808"},
      {"negative past int64", Q("-9223372036854775809"), "-9223372036854775809"},
      {"binary clamped", Q("8Ei"), "9223372036854775807"},
      {"negative binary clamped", Q("-16Ei"), "-9223372036854775807"},
      {"largest binary", Q("7Ei"), "7Ei"},
      {"tiny rounded up", Q("-0.0000000015"), "-2n"},
      {"exponent", Q("1e30"), "1e30"},
      {"kept long text", Q("123456789012345678"), "123456789012345678"},
      {"kept text", Q("+01.500"), "+01.500"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.q.String(), c.text) << c.what;
    auto back = ParseQuantity(c.q.String());
    ASSERT_TRUE(back) << c.what;
    EXPECT_EQ(back->Cmp(c.q), 0) << c.what;
    Quantity copy = c.q, moved = c.q;
    Quantity taken = std::move(moved);
    EXPECT_EQ(copy.String(), c.text) << c.what;
    EXPECT_EQ(taken.String(), c.text) << c.what;
    EXPECT_EQ(taken.Cmp(c.q), 0) << c.what;
  }

  // Arithmetic that leaves the inline range and comes back into it.
  Quantity q = Quantity::FromInt(kMax, QuantityFormat::kDecimalSI);
  q.Add(Quantity::FromInt(1, QuantityFormat::kDecimalSI));
  EXPECT_EQ(q.String(), "9223372036854775808");
  EXPECT_EQ(q.Cmp(Quantity::FromInt(kMax, QuantityFormat::kNone)), 1);
  EXPECT_EQ(q.Value(), kMax);
  q.Sub(Quantity::FromInt(2, QuantityFormat::kDecimalSI));
  EXPECT_EQ(q.String(), "9223372036854775806");
  EXPECT_EQ(q.CmpInt64(kMax - 1), 0);
  Quantity low = Quantity::FromInt(kMin, QuantityFormat::kDecimalSI);
  low.Neg();
  EXPECT_EQ(low.String(), "9223372036854775808");
  low.Neg();
  EXPECT_EQ(low.String(), "-9223372036854775808");
  EXPECT_EQ(low.Value(), kMin);
  Quantity product = Quantity::FromInt(kMax / 2 + 1, QuantityFormat::kBinarySI);
  product.Mul(2);
  EXPECT_EQ(product.String(), "8Ei");
  product.Mul(-3);
  EXPECT_EQ(product.String(), "-24Ei");
  EXPECT_EQ(product.MilliValue(), kMin);
  // Scales far apart: the finer one decides.
  Quantity fine = Q("1n");
  fine.Add(Q("1e30"));
  EXPECT_EQ(fine.String(), "1000000000000000000000000000000000000001n");
  EXPECT_EQ(fine.Cmp(Q("1e30")), 1);
  EXPECT_EQ(Q("1e30").Cmp(Q("999999999999999999999999999999")), 1);
  EXPECT_EQ(Q("9223372036854775807m").Cmp(Q("9223372036854775807")), -1);

  // Values and rounding at the edges.
  struct Value {
    std::string_view text;
    int32_t scale;
    int64_t scaled;
  } values[] = {
      {"9223372036854775807", 0, kMax},
      {"9223372036854775807", 3, 9223372036854776},
      {"-9223372036854775808", 0, kMin},
      {"9223372036854775808", 0, kMax},
      {"-9223372036854775809", 0, kMin},
      {"1", -18, 1000000000000000000},
      {"10", -18, kMax},
      {"-10", -18, kMin},
      {"1n", 0, 1},
      {"-1n", 9, -1},
      {"999999999999999999", 19, 1},
      {"1e30", 12, 1000000000000000000},
  };
  for (const Value& v : values) EXPECT_EQ(Q(v.text).ScaledValue(v.scale), v.scaled) << v.text << " at " << v.scale;
  Quantity big = Q("9223372036854775808.5");
  EXPECT_FALSE(big.RoundUp(0));
  EXPECT_EQ(big.String(), "9223372036854775809");
  Quantity exact = Q("18446744073709551616000m");
  EXPECT_TRUE(exact.RoundUp(0));
  EXPECT_EQ(exact.String(), "18446744073709551616");
  EXPECT_DOUBLE_EQ(Q("9007199254740993").AsApproximateFloat64(), 9007199254740992.0);
  EXPECT_DOUBLE_EQ(Q("-9223372036854775808").AsApproximateFloat64(), -9223372036854775808.0);
  Decimal d = Q("-9223372036854775809").AsDec();
  EXPECT_EQ(Quantity::FromDecimal(d, QuantityFormat::kDecimalSI).String(), "-9223372036854775809");
}

}  // namespace
}  // namespace platform::kube
