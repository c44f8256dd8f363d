/*
 * Checks FormatFloat against a table of expected texts, then against edge cases that take other
 * branches of AppendFloat: precisions far past the digits a double holds and a format letter it
 * does not know.
 */
#include "platform/core/format_float.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "platform/core/format.h"
#include "platform/testutil/fixture.h"

// testdata/format_floats.tsv holds Go's strconv.FormatFloat for random and
// tricky values in every form (testdata/format_gen).

namespace platform::core {
namespace {

std::vector<std::vector<std::string>> ReadTable(std::string_view name) {
  return testutil::ReadTable("platform/core", name);
}

TEST(FormatFloatTest, MatchesGoOnFixtureTable) {
  int checked = 0;
  for (const auto& row : ReadTable("format_floats.tsv")) {
    ASSERT_EQ(row.size(), 6u);
    // row[1] holds the bits of the double in hex, so no decimal parsing can round the input.
    const double v = std::bit_cast<double>(std::stoull(row[1], nullptr, 16));
    const char fmt = row[2][0];
    const int prec = std::stoi(row[3]);
    const int bits = std::stoi(row[4]);
    EXPECT_EQ(FormatFloat(v, fmt, prec, bits), row[5]) << row[1] << " " << fmt << " prec " << prec << " bits " << bits;
    ++checked;
  }
  EXPECT_GT(checked, 1000);
}

TEST(FormatFloatTest, HugePrecisionsAndUnknownFormats) {
  EXPECT_EQ(FormatFloat(1.5, 'e', 40, 64), "1.5000000000000000000000000000000000000000e+00");
  EXPECT_EQ(FormatFloat(0.1, 'f', 60, 64), "0.100000000000000005551115123125782702118158340454101562500000");
  // 751 significant digits, the point and "e-324" make 751 + 1 + 5 = 757; %g drops the rest of the
  // 800 asked for.
  EXPECT_EQ(FormatFloat(5e-324, 'g', 800, 64).size(), 757u);  // every digit of the exact value
  EXPECT_EQ(FormatFloat(1, 'z', -1, 64), "%z");
  EXPECT_EQ(Sprintf("%.1000000f", 1.0).size(), 1'000'002u);
}

}  // namespace
}  // namespace platform::core
