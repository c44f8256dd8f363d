/*
 * Checks that an unset variable differs from an empty one, that With leaves its source alone, and
 * that a snapshot of the process does not follow later changes.
 */
#include "platform/core/environment.h"

#include <gtest/gtest.h>

#include "platform/testutil/env.h"

namespace platform::core {
namespace {

TEST(Environment, TellsUnsetFromEmpty) {
  Environment env{{"EMPTY", ""}, {"NAME", "first"}, {"NAME", "second"}};
  EXPECT_EQ(env.Lookup("EMPTY"), std::optional<std::string_view>(""));
  EXPECT_TRUE(env.Has("EMPTY"));
  EXPECT_EQ(env.Lookup("UNSET"), std::nullopt);
  EXPECT_EQ(env.Get("UNSET"), "");
  EXPECT_EQ(env.Get("NAME"), "second");
  // Three entries go in, but the second NAME overwrites the first, leaving two.
  EXPECT_EQ(env.All().size(), 2u);
  EXPECT_FALSE(Environment().Has("NAME"));
}

TEST(Environment, WithSetsOrUnsetsInACopy) {
  const Environment env{{"A", "1"}, {"B", "2"}};
  // Each With starts from the result of the one before, so all three changes meet in the last copy
  // while env keeps its list.
  Environment changed = env.With("A", "3").With("B", std::nullopt).With("C", "");
  EXPECT_EQ(changed.Get("A"), "3");
  EXPECT_FALSE(changed.Has("B"));
  EXPECT_TRUE(changed.Has("C"));
  EXPECT_EQ(env.Get("A"), "1");
  EXPECT_EQ(env.Get("B"), "2");
}

TEST(Environment, FromProcessIsASnapshot) {
  platform::testutil::ScopedEnv set("VELTRANE_ENVIRONMENT_TEST", "before");
  Environment env = Environment::FromProcess();
  {
    // Sets the variable again after the snapshot was taken; env must answer from its own copy.
    platform::testutil::ScopedEnv later("VELTRANE_ENVIRONMENT_TEST", "after");
    EXPECT_EQ(env.Get("VELTRANE_ENVIRONMENT_TEST"), "before");
  }
  platform::testutil::ScopedEnv empty("VELTRANE_ENVIRONMENT_EMPTY", "");
  EXPECT_TRUE(Environment::FromProcess().Has("VELTRANE_ENVIRONMENT_EMPTY"));
}

}  // namespace
}  // namespace platform::core
