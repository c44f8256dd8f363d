#include "platform/template/sprig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/template/fixture_test_util.h"
#include "platform/template/template.h"
#include "platform/testutil/paths.h"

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
      {fault, "",
       "template: t:1:2: executing \"t\" at <repeat 4611686018427387904 \"abcd\">: error calling repeat: strings: "
       "Repeat output length overflow"},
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

// Method arguments of the wrong type are refused, as Go refuses them, with
// Go's words; Go checks them before the call and so names the argument as
// the place (and says "can't handle" or "expected string; found" for a
// constant), here the call names the method.
TEST(Sprig, SemverMethodsRefuseArgumentsOfTheWrongType) {
  struct Case {
    std::string tmpl, error;
  } cases[] = {
      {"{{(semver \"1.2.3\").Compare \"1.2.4\"}}",
       "template: t:1:18: executing \"t\" at <(semver \"1.2.3\").Compare>: error calling Compare: "
       "wrong type for value; expected *semver.Version; got string"},
      {"{{(semver \"1.2.3\").LessThan (semver \"1.2.3\").IncPatch}}",
       "template: t:1:18: executing \"t\" at <(semver \"1.2.3\").LessThan>: error calling LessThan: "
       "wrong type for value; expected *semver.Version; got semver.Version"},
      {"{{(semver \"1.2.3\").SetPrerelease 1}}",
       "template: t:1:18: executing \"t\" at <(semver \"1.2.3\").SetPrerelease>: error calling "
       "SetPrerelease: wrong type for value; expected string; got int"},
  };
  for (const auto& c : cases) {
    Template t("t");
    t.Funcs(SprigFunctions());
    ASSERT_FALSE(t.Parse(c.tmpl)) << c.tmpl;
    std::string out;
    EXPECT_EQ(t.Execute(out, Value()).Message(), c.error) << c.tmpl;
  }
}

}  // namespace
}  // namespace platform::tmpl
