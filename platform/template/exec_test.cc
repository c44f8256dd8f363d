#include <gtest/gtest.h>

#include "platform/template/fixture_test_util.h"
#include "platform/template/template.h"

namespace platform::tmpl {
namespace {

// Expected results come from Go's text/template with only its predefined
// functions (testdata/gen).
TEST(Exec, MatchesGoCases) { testing::RunFixtures("exec_cases.txt", {}); }

}  // namespace
}  // namespace platform::tmpl
