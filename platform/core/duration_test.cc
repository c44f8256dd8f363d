/*
 * Compares ParseDuration and FormatDuration with rows of a fixture table, then checks by
 * hand-picked values that formatted text parses back and that error messages quote their input.
 * Texts in the table are stored quoted and go through Unq first.
 */
#include "platform/core/duration.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/quote.h"
#include "platform/testutil/fixture.h"

// Expectations in testdata/duration_cases.tsv come from Go's time package
// (testdata/format_gen).

namespace platform::core {
namespace {

std::vector<std::vector<std::string>> ReadRows(std::string_view kind) {
  return testutil::ReadRows("platform/core", "duration_cases.tsv", kind);
}

// Text that does not unquote becomes a marker that is not a duration, so a broken row shows up as
// a failed expectation.
std::string Unq(const std::string& quoted) { return Unquote(quoted).value_or("<bad fixture>"); }

TEST(DurationTest, ParseMatchesGo) {
  for (const auto& row : ReadRows("parse")) {
    // After the input come the outcome and then either the nanosecond count, for "ok", or the
    // quoted error message.
    const std::string input = Unq(row[1]);
    auto got = ParseDuration(input);
    if (row[2] == "ok") {
      ASSERT_TRUE(got.has_value()) << input << ": " << got.error().Message();
      EXPECT_EQ(got->count(), std::stoll(row[3])) << input;
    } else {
      ASSERT_FALSE(got.has_value()) << input << " gave " << got->count();
      EXPECT_EQ(got.error().Message(), Unq(row[3])) << input;
    }
  }
}

TEST(DurationTest, FormatMatchesGo) {
  for (const auto& row : ReadRows("format")) {
    EXPECT_EQ(FormatDuration(Duration(std::stoll(row[1]))), Unq(row[2])) << row[1];
  }
}

TEST(DurationTest, FormattedTextParsesBack) {
  // 1500 passes through the two-byte micro sign, and INT64_MIN needs the magnitude that parsing
  // accepts just after a minus.
  for (const std::int64_t n : std::initializer_list<std::int64_t>{1, 999, 1500, 1234567891, -90000000000, 3723500000000,
                                                                  INT64_MAX, INT64_MIN}) {
    auto back = ParseDuration(FormatDuration(Duration(n)));
    ASSERT_TRUE(back.has_value()) << n;
    EXPECT_EQ(back->count(), n);
  }
}

TEST(DurationTest, ErrorMessagesQuoteTheInput) {
  EXPECT_EQ(ParseDuration("x").error().Message(), R"(time: invalid duration "x")");
  EXPECT_EQ(ParseDuration("1").error().Message(), R"(time: missing unit in duration "1")");
  EXPECT_EQ(ParseDuration("1x").error().Message(), R"(time: unknown unit "x" in duration "1x")");
  EXPECT_EQ(ParseDuration("\"\\\n").error().Message(), R"(time: invalid duration "\"\\\x0a")");
}

}  // namespace
}  // namespace platform::core
