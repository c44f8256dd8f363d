/*
 * Checks that a published variable is evaluated on every read and that a name stays with its first
 * claimant. Both tests publish into the one process-wide registry, which offers no removal, so
 * they use different names, and repeating a test within one process would fail at its first
 * publish.
 */
#include "platform/log/vars.h"

#include <gtest/gtest.h>

namespace platform::log {
namespace {

TEST(VarsTest, AVariableIsReadAfreshEachTime) {
  int calls = 0;
  ASSERT_FALSE(PublishVar("test-calls", [&calls] { return value::Value(static_cast<int64_t>(++calls)); }));
  auto first = ReadVar("test-calls");
  auto second = ReadVar("test-calls");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->AsInt(), 1);
  EXPECT_EQ(second->AsInt(), 2);
  EXPECT_FALSE(ReadVar("test-absent"));
}

TEST(VarsTest, NamesAreClaimedOnce) {
  ASSERT_FALSE(PublishVar("test-owner", [] { return value::Value("first"); }));
  struct Case {
    const char* name;
    VarFunc read;
    const char* error;
  };
  const Case cases[] = {
      {"test-owner", [] { return value::Value("second"); }, "diagnostic variable \"test-owner\" is published already"},
      {"", [] { return value::Value(); }, "diagnostic variable without a name"},
      {"test-empty", nullptr, "diagnostic variable \"test-empty\" has no value function"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PublishVar(c.name, c.read).Message(), c.error);
  }
  // The refused second claim must not have replaced the function stored by the first.
  EXPECT_EQ(ReadVar("test-owner")->AsString(), "first");
  EXPECT_FALSE(ReadVar("test-empty"));
}

}  // namespace
}  // namespace platform::log
