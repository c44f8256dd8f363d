/*
 * Exercises the shared patterns, the generator and the encoding through their accessors, with
 * samples that match and samples that must not.
 */
#include "ambrell/pkg/ht/prepared.h"

#include <gtest/gtest.h>

namespace ambrell::ht {
namespace {

TEST(PreparedTest, NameAndHyphenPatterns) {
  for (const char* name : {"a", "web-1", "0a", "a--b"}) EXPECT_TRUE(re2::RE2::FullMatch(name, NamePattern())) << name;
  for (const char* name : {"", "-a", "a-", "Web", "a_b", "a.b"}) {
    EXPECT_FALSE(re2::RE2::FullMatch(name, NamePattern())) << name;
  }
  std::string text = "a---b-c";
  // The count is of runs, not hyphens: "---" and "-" make two replacements.
  EXPECT_EQ(re2::RE2::GlobalReplace(&text, HyphenRunPattern(), "-"), 2);
  EXPECT_EQ(text, "a-b-c");
}

TEST(PreparedTest, EmojiPatternMatchesOneEmojiWhole) {
  // Error logging is switched off for this pattern, so a failed compile would show only here.
  ASSERT_TRUE(EmojiPattern().ok()) << EmojiPattern().error();
  struct Case {
    std::string text;
    std::string match;  // "" for no match
  };
  // The skin tone, keycap and family cases fail if a lone code point is tried before the sequence
  // it begins.
  const Case cases[] = {
      {"ok \xF0\x9F\x91\x8D!", "\xF0\x9F\x91\x8D"},                              // thumbs up
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},  // with a skin tone
      {"1\xEF\xB8\x8F\xE2\x83\xA3", "1\xEF\xB8\x8F\xE2\x83\xA3"},                // keycap one
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"},  // flag DE
      {"\xE2\x9D\xA4\xEF\xB8\x8F", "\xE2\x9D\xA4\xEF\xB8\x8F"},                  // heart, variation selector
      // family: man, ZWJ, woman, ZWJ, girl
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
       "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"},
      {"plain text", ""},
  };
  for (const Case& c : cases) {
    re2::StringPiece found;
    bool matched = EmojiPattern().Match(c.text, 0, c.text.size(), re2::RE2::UNANCHORED, &found, 1);
    EXPECT_EQ(matched ? std::string(found) : "", c.match) << c.text;
  }
}

TEST(PreparedTest, IdentifiersAndBase32) {
  auto a = IDEntropy().Next();
  auto b = IDEntropy().Next();
  ASSERT_TRUE(a && b);
  // Holds even when both are made within the same millisecond, since the generator is monotonic.
  EXPECT_LT(a->String(), b->String());
  // Five bytes are 40 bits, or eight groups of value 31, the last letter. "hi" is 16 bits, giving
  // 13, 1, 20 and, padded with zero bits, 16: "d1mg".
  EXPECT_EQ(LowerBase32().Encode("\xff\xff\xff\xff\xff"), "zzzzzzzz");
  EXPECT_EQ(LowerBase32().Encode("hi"), "d1mg");
}

}  // namespace
}  // namespace ambrell::ht
