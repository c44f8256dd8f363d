#include "platform/yaml/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace platform::yaml {
namespace {

TEST(TextTest, HoldsTextsOfEverySize) {
  // Around the sizes that change where a text lives: in the field (up to
  // seven bytes) or in a block, and across the block's growth steps.
  for (size_t n : {0, 1, 6, 7, 8, 9, 11, 12, 13, 27, 28, 29, 100, 5000}) {
    std::string s;
    for (size_t i = 0; i < n; i++) s.push_back(char('a' + i % 26));
    Text t(s);
    EXPECT_EQ(t.size(), n);
    EXPECT_EQ(t, s);
    EXPECT_EQ(std::string(t), s);
    Text copy(t);
    Text moved(std::move(copy));
    EXPECT_EQ(moved, s);
    EXPECT_TRUE(copy.empty());
    Text assigned;
    assigned = moved;
    moved = "other";
    EXPECT_EQ(assigned, s) << "a copy is independent of its source";
    EXPECT_EQ(moved, "other");
  }
  EXPECT_EQ(sizeof(Text), 8u);
}

TEST(TextTest, TextWithNulBytes) {
  std::string s("a\0b\0c\0d\0e", 9);
  Text t(s);
  EXPECT_EQ(t.size(), 9u);
  EXPECT_EQ(std::string_view(t), s);
  Text shortish(std::string_view("\0\0", 2));
  EXPECT_EQ(shortish.size(), 2u);
}

TEST(TextTest, AssignsFromItsOwnStorage) {
  for (std::string s : {"abcdef", "a longer text than fits in the field"}) {
    Text t(s);
    t = std::string_view(t).substr(1);
    EXPECT_EQ(t, s.substr(1));
    t = t;
    EXPECT_EQ(t, s.substr(1));
    t += std::string_view(t);
    EXPECT_EQ(t, s.substr(1) + s.substr(1));
  }
}

TEST(TextTest, AppendsLikeAString) {
  Text t;
  std::string want;
  for (int i = 0; i < 2000; i++) {
    std::string piece = std::to_string(i) + (i % 3 ? "," : "\n");
    t += piece;
    want += piece;
    ASSERT_EQ(t, want) << "after " << i;
  }
}

// A field set from a StaticText reads it without a copy; copies and moves
// of the field hold their own, and short texts sit in the field.
TEST(TextTest, PointsToStaticTexts) {
  static const StaticText kLong("internal.config.example.com/path"), kShort("abc"), kEmpty("");
  Text t(kLong);
  EXPECT_EQ(t, "internal.config.example.com/path");
  EXPECT_EQ(t.data(), kLong.view().data());
  Text copy = t, moved = std::move(t);
  EXPECT_NE(copy.data(), kLong.view().data());
  EXPECT_EQ(copy, kLong.view());
  EXPECT_EQ(moved, kLong.view());
  moved = kShort;
  EXPECT_EQ(moved, "abc");
  moved = kEmpty;
  EXPECT_TRUE(moved.empty());
  moved += "x";
  EXPECT_EQ(moved, "x");
  Text appended(kLong);
  appended += "/more";
  EXPECT_EQ(appended, "internal.config.example.com/path/more");
  EXPECT_EQ(kLong.view(), "internal.config.example.com/path");
}

TEST(TextTest, ComparesAndJoins) {
  Text a("apple"), b("banana split");
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(a == "apple");
  EXPECT_TRUE("apple" == a);
  EXPECT_TRUE(a == std::string("apple"));
  EXPECT_TRUE(a != b);
  EXPECT_EQ(a + "!", "apple!");
  EXPECT_EQ("[" + a + "]", "[apple]");
  EXPECT_EQ(std::string("x") + b, "xbanana split");
  EXPECT_TRUE(b.starts_with("ban"));
  EXPECT_EQ(b.find(' '), 6u);
  std::string s;
  s = b;
  EXPECT_EQ(s, "banana split");
}

}  // namespace
}  // namespace platform::yaml
