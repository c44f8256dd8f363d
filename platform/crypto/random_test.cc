#include "platform/crypto/random.h"

#include <gtest/gtest.h>

namespace platform::crypto {
namespace {

TEST(RandomBytes, GivesTheCountAskedForAndDiffersEachTime) {
  auto empty = RandomBytes(0);
  ASSERT_TRUE(empty.has_value()) << empty.error().Message();
  EXPECT_EQ(*empty, "");
  auto a = RandomBytes(32);
  auto b = RandomBytes(32);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(a->size(), 32u);
  // Equal draws, or an untouched all-zero buffer, would be a 2^-256 chance.
  EXPECT_NE(*a, *b);
  EXPECT_NE(*a, std::string(32, '\0'));
}

}  // namespace
}  // namespace platform::crypto
