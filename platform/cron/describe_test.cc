#include "platform/cron/describe.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testutil/fixture.h"

namespace platform::cron {
namespace {

// The fixture's expressions in the Quartz dialect (L, W, #), which this
// cron refuses.
bool QuartzOnly(const std::string& expr) { return expr == "0 0 0 L * *" || expr == "0 0 0 * * 5#2"; }

// Expected descriptions come from testdata/gen_describe.js (the npm package
// cronstrue, English). Every expression it describes is described alike,
// every one it refuses is refused; the Quartz-only ones are refused here.
TEST(Describe, WordsExpressionsAsTheReferenceDescriber) {
  int compared = 0;
  for (const auto& row : testutil::ReadTable("platform/cron", "describe.tsv")) {
    if (row.empty() || row[0].starts_with("#")) continue;
    ASSERT_EQ(row.size(), 2u) << row[0];
    const std::string& expr = row[0];
    const std::string& want = row[1];
    ++compared;
    core::Result<std::string> got = Describe(expr);
    if (want == "ERROR" || QuartzOnly(expr)) {
      EXPECT_FALSE(got) << expr << " described as " << got.value_or("");
      continue;
    }
    ASSERT_TRUE(got) << expr << ": " << got.error().Message();
    EXPECT_EQ(*got, want) << expr;
  }
  EXPECT_GT(compared, 0);
}

TEST(Describe, RefusalsSayWhy) {
  struct Case {
    std::string expr, error;
  } cases[] = {
      {"", "cron expression is empty"},
      {"* * * *", "Expression has only 4 parts. At least 5 parts are required."},
      {"0 0 0 * * * 2030 1", "Expression has 8 parts; too many!"},
      {"0 0 24 * * *", "hours part must be >= 0 and <= 23"},
      {"0 */0 * * * *", "step value must be greater than 0"},
      {"0 0 0 L * *", "Expression contains invalid values: 'L'"},
      {"@sometimes", "Unknown special expression."},
  };
  for (const Case& c : cases) {
    core::Result<std::string> got = Describe(c.expr);
    ASSERT_FALSE(got) << c.expr;
    EXPECT_EQ(got.error().Message(), c.error) << c.expr;
  }
}

}  // namespace
}  // namespace platform::cron
