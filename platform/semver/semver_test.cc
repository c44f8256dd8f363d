/*
 * Tests the strict and the tolerant parser against tables of texts. The strict tests cover what
 * counts as a version and how versions order; the tolerant one checks the fields read from loose
 * forms and the texts that are still refused. The failure messages in the loops carry the text
 * concerned.
 */
#include "platform/semver/semver.h"

#include <gtest/gtest.h>

namespace platform::semver {
namespace {

TEST(SemverTest, Validity) {
  for (std::string_view v : {"v1", "v1.2", "v1.2.3", "v0.0.0", "v1.2.3-rc.1", "v1.2.3-0.a-b", "v1.2.3+build.5",
                             "v1.2.3-rc.1+meta", "v10.20.30"}) {
    EXPECT_TRUE(IsValid(v)) << v;
  }
  // Short forms take no suffix, so "v1.2-rc" and "v1+b" fail; "é" fails because its UTF-8 bytes
  // are not ASCII letters.
  for (std::string_view v : {"", "1.2.3", "v", "v01.2.3", "v1.02", "v1.2.3.4", "v1.2-rc", "v1+b", "v1.2.3-",
                             "v1.2.3-01", "v1.2.3-a..b", "v1.2.3+", "v1.2.3_x", "V1.2.3", "v1.2.3-é"}) {
    EXPECT_FALSE(IsValid(v)) << v;
  }
}

TEST(SemverTest, Precedence) {
  // Each lower than the next.
  const char* ascending[] = {"bogus",
                             "v0.9.9",
                             "v1.0.0-0",
                             "v1.0.0-2",
                             "v1.0.0-10",
                             "v1.0.0-alpha",
                             "v1.0.0-alpha.1",
                             "v1.0.0-alpha.beta",
                             "v1.0.0-beta",
                             "v1.0.0-rc.1",
                             "v1",
                             "v1.0.1",
                             "v1.2",
                             "v1.10.0",
                             "v5.1.13",
                             "v5.1.14-rc.1",
                             "v5.1.14",
                             "v10"};
  // Checks each neighbouring pair in both directions, so a new entry must go at its exact place in
  // the order. "v1.0.0-2" before "v1.0.0-10" shows numeric comparison, where text order would
  // reverse them.
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_EQ(Compare(ascending[i], ascending[i + 1]), -1) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(Compare(ascending[i + 1], ascending[i]), 1) << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_EQ(Compare("v1.2", "v1.2.0"), 0);
  EXPECT_EQ(Compare("v1.2.3+a", "v1.2.3+b"), 0);
  // Both are invalid, the second for want of its "v", and so compare equal.
  EXPECT_EQ(Compare("nope", "1.2.3"), 0);
  EXPECT_EQ(Prerelease("v1.2.3-rc.1+meta"), "-rc.1");
  EXPECT_EQ(Prerelease("v1.2.3+meta"), "");
  EXPECT_EQ(Prerelease("1.2.3-rc.1"), "");
}

TEST(SemverTest, TolerantParsing) {
  const struct {
    std::string_view text;
    uint64_t major, minor, patch;
    std::string_view prerelease, build;
  } valid[] = {
      {"3.2.5", 3, 2, 5, "", ""},
      {"v3.1.0", 3, 1, 0, "", ""},
      {"3.1", 3, 1, 0, "", ""},
      {"3", 3, 0, 0, "", ""},
      {"v2.9.0-rc.1+abc", 2, 9, 0, "rc.1", "abc"},
      {"3.1-beta", 3, 1, 0, "beta", ""},
      {"3+meta.1", 3, 0, 0, "", "meta.1"},
      {"03.01.002", 3, 1, 2, "", ""},
  };
  for (const auto& c : valid) {
    auto v = ParseTolerant(c.text);
    // Stops the test on a refused text, since the lines below read through v.
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->major, c.major) << c.text;
    EXPECT_EQ(v->minor, c.minor) << c.text;
    EXPECT_EQ(v->patch, c.patch) << c.text;
    EXPECT_EQ(v->prerelease, c.prerelease) << c.text;
    EXPECT_EQ(v->build, c.build) << c.text;
  }
  // The long run of nines exceeds the largest 64-bit number, 18446744073709551615, so the text is
  // refused rather than wrapped.
  for (std::string_view text : {"", "v", "dev", "3.", "3.x", "3.1.2.4", "3-", "3+", "3.1-a..b", "vv3",
                                "99999999999999999999.0.0", " 3.1", "3.1.0 "}) {
    EXPECT_FALSE(ParseTolerant(text)) << text;
  }
}

}  // namespace
}  // namespace platform::semver
