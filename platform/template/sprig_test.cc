#include "platform/template/sprig.h"

#include <gtest/gtest.h>

#include "platform/template/fixture_test_util.h"
#include "platform/template/template.h"

namespace platform::tmpl {
namespace {

// Expected results come from Go's text/template with sprig's text
// functions (testdata/gen).
TEST(Sprig, MatchesGoCases) { testing::RunFixtures("sprig_cases.txt", SprigFunctions()); }

}  // namespace
}  // namespace platform::tmpl
