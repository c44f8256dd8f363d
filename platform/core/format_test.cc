#include "platform/core/format.h"

#include <gtest/gtest.h>

namespace platform::core {
namespace {

TEST(SprintfTest, Basics) {
  EXPECT_EQ(Sprintf("%s has %d items, %v %q", "list", 3, 1.5, "a\nb"), "list has 3 items, 1.5 \"a\\nb\"");
}

}  // namespace
}  // namespace platform::core
