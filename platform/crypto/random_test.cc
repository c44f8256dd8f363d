#include "platform/crypto/random.h"

#include <dlfcn.h>

#include <cstdlib>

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

TEST(RandomBytes, OpensNoLibrary) {
  // A multipart boundary is drawn on every upload: opening libcrypto for it
  // costs more than the rest of a small upload. Checked in a fresh process,
  // since other tests of this program load libcrypto.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool worked = RandomBytes(30).has_value();
        bool loaded = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD) != nullptr;
        std::_Exit(worked && !loaded ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform::crypto
