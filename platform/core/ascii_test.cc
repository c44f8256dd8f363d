#include "platform/core/ascii.h"

#include <gtest/gtest.h>

namespace platform::core {
namespace {

TEST(AsciiTest, EqualFoldAscii) {
  struct Case {
    std::string_view a, b;
    bool want;
  };
  const Case cases[] = {
      {"", "", true},
      {"Content-Type", "content-type", true},
      {"ETAG", "etag", true},
      {"a", "ab", false},
      {"[", "{", false},  // 0x5b and 0x7b differ by the case bit but are not letters
      {"@", "`", false},
      {"\xc3\x89", "\xc3\xa9", false},  // É and é: only ASCII folds
      {"\xc3\x89", "\xc3\x89", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualFoldAscii(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(EqualFoldAscii(c.b, c.a), c.want) << c.b << " vs " << c.a;
  }
  static_assert(EqualFoldAscii("Go", "gO"));
}

}  // namespace
}  // namespace platform::core
