/*
 * Checks the character functions on a table of characters outside ASCII, and SetOf on a small
 * literal pattern and on an emoji property. The tests need a loadable ICU, since without it
 * letters would have no category and SetOf would return an error.
 */
#include "platform/unicode/characters.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace platform::unicode {
namespace {

TEST(Characters, PropertiesAndCaseOutsideASCII) {
  struct Case {
    char32_t rune;
    UCharCategory type;
    bool alpha, punct;
    char32_t upper, lower, title;
  };
  // The rows pick cases where the answers part ways: the titlecase digraph has three distinct
  // forms, the Roman numeral changes case without being alphabetic, and the unassigned 0x0378 maps
  // to itself.
  const Case cases[] = {
      {U'é', U_LOWERCASE_LETTER, true, false, U'É', U'é', U'É'},
      {U'Σ', U_UPPERCASE_LETTER, true, false, U'Σ', U'σ', U'Σ'},
      {U'ǅ', U_TITLECASE_LETTER, true, false, U'Ǆ', U'ǆ', U'ǅ'},
      {U'٣', U_DECIMAL_DIGIT_NUMBER, false, false, U'٣', U'٣', U'٣'},
      {U'Ⅻ', U_LETTER_NUMBER, false, false, U'Ⅻ', U'ⅻ', U'Ⅻ'},
      {U'¿', U_OTHER_PUNCTUATION, false, true, U'¿', U'¿', U'¿'},
      {U'\u00A0', U_SPACE_SEPARATOR, false, false, U'\u00A0', U'\u00A0', U'\u00A0'},
      {U'\U0001F600', U_OTHER_SYMBOL, false, false, U'\U0001F600', U'\U0001F600', U'\U0001F600'},
      {0x0378, U_UNASSIGNED, false, false, 0x0378, 0x0378, 0x0378},
  };
  for (const Case& c : cases) {
    // Names the row by its code point when one of the checks below fails.
    SCOPED_TRACE(static_cast<uint32_t>(c.rune));
    EXPECT_EQ(CharType(c.rune), c.type);
    EXPECT_EQ(IsAlpha(c.rune), c.alpha);
    EXPECT_EQ(IsPunct(c.rune), c.punct);
    EXPECT_EQ(ToUpper(c.rune), c.upper);
    EXPECT_EQ(ToLower(c.rune), c.lower);
    EXPECT_EQ(ToTitle(c.rune), c.title);
  }
}

TEST(Characters, SetOfPatternGivesRangesThenStrings) {
  // The pattern mixes a range, a single character and two strings; the single x comes back as a
  // range that starts and ends at x.
  auto set = SetOf("[a-cx{ab}{\U0001F1FA\U0001F1F8}]");
  ASSERT_TRUE(set) << set.error().Message();
  const std::vector<std::pair<char32_t, char32_t>> ranges = {{U'a', U'c'}, {U'x', U'x'}};
  EXPECT_EQ(set->ranges, ranges);
  // Strings come back as code points, surrogate pairs joined.
  const std::vector<std::u32string> strings = {U"ab", U"\U0001F1FA\U0001F1F8"};
  EXPECT_EQ(set->strings, strings);

  // The unclosed bracket makes ICU reject the pattern, which takes SetOf's error path.
  EXPECT_FALSE(SetOf("[a-"));
}

TEST(Characters, EmojiPropertyHoldsSequences) {
  auto set = SetOf("[:RGI_Emoji:]");
  // Stops the test here on an error, as the lines below dereference the result.
  ASSERT_TRUE(set) << set.error().Message();
  EXPECT_FALSE(set->ranges.empty());
  // The flag of the United States is a sequence of two regional indicators.
  EXPECT_NE(std::find(set->strings.begin(), set->strings.end(), std::u32string(U"\U0001F1FA\U0001F1F8")),
            set->strings.end());
}

}  // namespace
}  // namespace platform::unicode
