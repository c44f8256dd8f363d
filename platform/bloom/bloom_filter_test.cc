#include "platform/bloom/bloom_filter.h"

#include <string>

#include <gtest/gtest.h>

namespace platform::bloom {
namespace {

TEST(BloomFilterTest, SizedForCapacityAndRate) {
  BloomFilter f(5'000'000, 1000);
  // -n ln p / (ln 2)^2 bits and (m/n) ln 2 hashes.
  EXPECT_NEAR(static_cast<double>(f.bits()), 71'887'938, 1);
  EXPECT_EQ(f.hashes(), 10u);
}

TEST(BloomFilterTest, AddedKeysAreAlwaysSeenAndFalsePositivesStayNearTheRate) {
  BloomFilter f(10'000, 100);
  for (int i = 0; i < 10'000; ++i) EXPECT_FALSE(f.TestAndAdd("added-" + std::to_string(i)) && i < 100);
  for (int i = 0; i < 10'000; ++i) ASSERT_TRUE(f.Test("added-" + std::to_string(i))) << i;
  int false_positives = 0;
  for (int i = 0; i < 100'000; ++i) false_positives += f.Test("other-" + std::to_string(i));
  // Sized for 1 in 100 at capacity; allow generous slack for chance.
  EXPECT_LT(false_positives, 2'000);
}

TEST(BloomFilterTest, TestAndAddAnswersWhetherTheKeyWasThere) {
  BloomFilter f(1000, 1000);
  EXPECT_FALSE(f.TestAndAdd("a|b"));
  EXPECT_TRUE(f.TestAndAdd("a|b"));
  EXPECT_FALSE(f.TestAndAdd("a|c"));
}

}  // namespace
}  // namespace platform::bloom
