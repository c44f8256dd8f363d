#include "platform/unicode/collator.h"

#include <gtest/gtest.h>

namespace platform::unicode {
namespace {

TEST(Collator, LooseAndNumeric) {
  Collator c;
  std::string buf;
  auto key = [&](std::string_view s) { return c.Key(s, buf); };
  EXPECT_LT(key("exp-2"), key("exp-10"));
  EXPECT_LT(key("alpha"), key("Beta"));
  EXPECT_EQ(key("Apple"), key("apple"));
  EXPECT_EQ(key("résumé"), key("resume"));
  EXPECT_LT(key("9"), key("10"));
  EXPECT_LT(key("10"), key("100"));
}

TEST(Title, WordsCasedByEnglishRules) {
  EXPECT_EQ(Title("completed"), "Completed");
  EXPECT_EQ(Title("ACTIVE"), "Active");
  EXPECT_EQ(Title("two words"), "Two Words");
  EXPECT_EQ(Title(""), "");
  EXPECT_EQ(Title("élan vital"), "Élan Vital");
  // Title casing that lengthens the text, and bytes that are not UTF-8.
  EXPECT_EQ(Title("\u0149"), "\u02BCN");
  EXPECT_EQ(Title("a\xFF" "b"), "A\uFFFD" "B");
}

}  // namespace
}  // namespace platform::unicode
