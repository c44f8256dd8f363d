#include "platform/core/strings.h"

#include <gtest/gtest.h>

namespace platform::core {
namespace {

TEST(StringsTest, TrimSpaceTrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {" \t\n\v\f\rx y\r\n", "x y"},
      {"\u00a0\u2003x\u3000\u0085", "x"},  // non-breaking, em and ideographic spaces, NEL
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not white space
      {"\xa0x\xa0", "\xa0x\xa0"},          // a lone Latin-1 byte is not UTF-8
      {"x\xe2\x80", "x\xe2\x80"},          // truncated sequence at the end
      {"\u2028", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

TEST(StringsTest, BlanksAreSpacesAndTabs) {
  EXPECT_EQ(TrimBlanks(" \tgzip, br\t "), "gzip, br");
  EXPECT_EQ(TrimBlanks("\nx\n"), "\nx\n");
  EXPECT_EQ(TrimAsciiSpace("\v\r\n x\t\f"), "x");
  EXPECT_EQ(TrimAsciiSpace("\u00a0x"), "\u00a0x");
  EXPECT_TRUE(IsSpace(0x1680));
  EXPECT_FALSE(IsSpace(0x180E));
}

}  // namespace
}  // namespace platform::core
