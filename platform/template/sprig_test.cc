#include "platform/template/sprig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/template/fixture_test_util.h"
#include "platform/template/template.h"

namespace platform::tmpl {
namespace {

// Expected results come from Go's text/template with sprig's text
// functions (testdata/gen).
TEST(Sprig, MatchesGoCases) { testing::RunFixtures("sprig_cases.txt", SprigFunctions()); }

// A count so large that count times length wraps a 64-bit guard to a small
// number, and an empty text repeated as often: an error and an empty text,
// both at once.
TEST(Sprig, RepeatRefusesOutputsPastItsLimitWithoutWrapping) {
  std::ifstream in(std::string(VELTRANE_SOURCE_DIR) + "/testdata/fault-inputs/template-repeat-overflow.tmpl");
  std::string fault((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct Case {
    std::string tmpl, out, error;
  } cases[] = {
      {fault, "", "template: t:1:2: executing \"t\" at <repeat 4611686018427387904 \"abcd\">: error calling repeat: strings: Repeat output length overflow"},
      {"{{repeat 9223372036854775807 \"\"}}|", "|", ""},
      {"{{repeat 3 \"ab\"}}", "ababab", ""},
  };
  for (const auto& c : cases) {
    Template t("t");
    t.Funcs(SprigFunctions());
    ASSERT_FALSE(t.Parse(c.tmpl)) << c.tmpl;
    std::string out;
    core::Status err = t.Execute(out, Value());
    EXPECT_EQ(err.Message(), c.error) << c.tmpl;
    if (c.error.empty()) {
      EXPECT_EQ(out, c.out);
    }
  }
}

}  // namespace
}  // namespace platform::tmpl
