/*
 * Tests the path functions against recorded tables, and Glob against a real directory tree. The
 * text functions need no more than a table row, while each GlobTest case gets a tree of its own,
 * built before it and removed after it. Patterns are put under that tree's root, and matches are
 * compared with the root cut off, because the temporary directory's name is not known in advance.
 */
#include "platform/url/path.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/core/temp_dir.h"
#include "platform/testutil/fixture.h"
#include "platform/testutil/paths.h"

namespace platform::url::path {
namespace {

using testutil::ListField;
using testutil::ReadFixture;

TEST(PathTest, CleansAndSplitsLikeGo) {
  const auto records = ReadFixture("platform/url", "path.tsv");
  ASSERT_GT(records.size(), 30u);
  for (const auto& r : records) {
    const std::string& p = r.at("input");
    SCOPED_TRACE(p);
    EXPECT_EQ(Clean(p), r.at("clean"));
    EXPECT_EQ(Base(p), r.at("base"));
    EXPECT_EQ(Dir(p), r.at("dir"));
    EXPECT_EQ(Ext(p), r.at("ext"));
    auto [dir, file] = Split(p);
    EXPECT_EQ(dir, r.at("split_dir"));
    EXPECT_EQ(file, r.at("split_file"));
    EXPECT_EQ(IsAbs(p) ? "true" : "false", r.at("is_abs"));
    // Cleaning is idempotent.
    EXPECT_EQ(Clean(Clean(p)), Clean(p));
  }
}

TEST(PathTest, JoinsLikeGo) {
  for (const auto& r : ReadFixture("platform/url", "pathjoin.tsv")) {
    SCOPED_TRACE(r.at("elems"));
    std::vector<std::string> elems = ListField(r.at("elems"));
    // A list of no elements and a list of one empty element both read back as empty here, so the
    // count column tells them apart.
    if (r.at("count") == "1" && elems.empty()) elems.emplace_back();
    // The views point into elems, which must stay alive and unchanged until Join returns.
    std::vector<std::string_view> views(elems.begin(), elems.end());
    EXPECT_EQ(Join(views), r.at("result"));
  }
}

TEST(PathTest, MatchesLikeGo) {
  const auto records = ReadFixture("platform/url", "match.tsv");
  ASSERT_GT(records.size(), 60u);
  for (const auto& r : records) {
    SCOPED_TRACE(r.at("pattern") + " ~ " + r.at("name"));
    auto m = Match(r.at("pattern"), r.at("name"));
    if (!r.at("error").empty()) {
      ASSERT_FALSE(m);
      EXPECT_EQ(m.error().Message(), r.at("error"));
      // The message check pins the wording, and this one pins the identity that callers can test
      // for.
      EXPECT_TRUE(core::Is(m.error(), ErrBadPattern()));
      continue;
    }
    ASSERT_TRUE(m) << m.error().Message();
    EXPECT_EQ(*m ? "true" : "false", r.at("matched"));
  }
}

// A temporary directory holding the tree listed in testdata/globtree.txt.
class GlobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = core::MakeTempDir("/tmp", "globtree");
    ASSERT_TRUE(made) << made.error().Message();
    root_ = *made;
    std::ifstream tree(std::string(VELTRANE_SOURCE_DIR) + "/platform/url/testdata/globtree.txt");
    std::string line;
    while (std::getline(tree, line)) {
      if (line.empty()) continue;
      const std::filesystem::path full = root_ + "/" + line;
      // A trailing slash marks a directory to create, and other lines become empty files. The skip
      // of empty lines above is what makes back() valid.
      if (line.back() == '/') {
        std::filesystem::create_directories(full);
      } else {
        // The parents are created here so that the listing need not name a directory before the
        // files in it.
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full).close();
      }
    }
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string root_;
};

TEST_F(GlobTest, MatchesTheTreeLikeGo) {
  const auto records = ReadFixture("platform/url", "glob.tsv");
  ASSERT_GT(records.size(), 20u);
  for (const auto& r : records) {
    SCOPED_TRACE(r.at("pattern"));
    // The root becomes part of the pattern, so a meta character in it would take part in the
    // matching.
    auto m = Glob(root_ + "/" + r.at("pattern"));
    if (!r.at("error").empty()) {
      ASSERT_FALSE(m);
      EXPECT_TRUE(core::Is(m.error(), ErrBadPattern()));
      continue;
    }
    ASSERT_TRUE(m) << m.error().Message();
    std::vector<std::string> rel;
    for (const std::string& x : *m) {
      // This guards the substr below, which drops the root and the slash after it without looking
      // at them.
      ASSERT_TRUE(x.starts_with(root_ + "/")) << x;
      rel.push_back(x.substr(root_.size() + 1));
    }
    // The order counts too, since the two lists are compared element by element.
    EXPECT_EQ(rel, ListField(r.at("matches")));
  }
}

TEST_F(GlobTest, NameWithNulByteMatchesNothing) {
  // The length of 8 takes in the NUL and the x after it. Without it the string would end at the
  // NUL and the pattern would name plain c.txt.
  auto m = Glob(root_ + std::string("/c.txt\0x", 8));
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->empty());
}

TEST_F(GlobTest, DeepPatternsEndWithoutExhaustingTheStack) {
  // Every directory level of the pattern has a meta character, so each is
  // globbed in turn; past Go's limit of levels the pattern is refused.
  std::string deep = root_;
  // Glob peels off one level per pass and refuses at depth 10000. With 10000 levels the last is
  // reached at depth 9999, so 10001 is the smallest count refused, before any directory is read.
  for (int i = 0; i < 10001; ++i) deep += "/*";
  auto refused = Glob(deep);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(core::Is(refused.error(), ErrBadPattern()));

  std::string within = root_;
  // This stays under the limit, so the levels are really globbed. Once one matches nothing, those
  // after it have no directories to read and the result is an empty list, not an error.
  for (int i = 0; i < 2000; ++i) within += "/?";
  auto none = Glob(within);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace platform::url::path
