#include "platform/unicode/collator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/unicode/icu_api.h"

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
  EXPECT_EQ(Title("a\xFF"
                  "b"),
            "A\uFFFD"
            "B");
  // Non-ASCII text after ASCII text: the reused word iterator starts afresh.
  EXPECT_EQ(Title("x.y"), "X.y");
  EXPECT_EQ(Title("ÿes no"), "Ÿes No");
  EXPECT_EQ(Title("ÿes no"), "Ÿes No");
}

// ICU's own title casing with a word iterator of its own for each call:
// what the ASCII casing must give without ICU.
std::string IcuTitle(std::string_view text) {
  const UcApi* api = Uc();
  std::u16string u = ToUTF16(*api, text);
  std::u16string out(u.size() + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = api->str_to_title(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                reinterpret_cast<const UChar*>(u.data()), static_cast<int32_t>(u.size()), nullptr,
                                "en_US", &status);
  EXPECT_FALSE(U_FAILURE(status)) << text;
  out.resize(static_cast<size_t>(n));
  return ToUTF8(*api, out);
}

TEST(Title, AsciiCasedAsIcuCasesIt) {
  ASSERT_NE(Uc(), nullptr);
  std::vector<std::string> texts;
  // Every ASCII character alone and between letters, digits and
  // connectors, which is where the word rules differ.
  for (int c = 0; c < 0x80; ++c) {
    const std::string ch(1, static_cast<char>(c));
    for (const char* around : {"", "a_b", "aBc", "1_2", "a_1", "_A_"}) {
      const std::string a(around);
      if (a.empty()) {
        texts.push_back(ch);
        continue;
      }
      texts.push_back(a.substr(0, 1) + ch + a.substr(2));
      texts.push_back(ch + a);
      texts.push_back(a + ch);
    }
  }
  // Every text of up to four characters from one of each class.
  const std::string alphabet = "aZ1_.',;: -$@\t";
  std::vector<std::string> level{""};
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> next;
    for (const std::string& t : level) {
      for (char c : alphabet) next.push_back(t + c);
    }
    texts.insert(texts.end(), next.begin(), next.end());
    level = std::move(next);
  }
  texts.insert(texts.end(), {"in progress", "FAILED", "don't stop", "v1.2.3a b", "e.g. x", "a..b", "1,000.5x y",
                             "__init__ x", "mcDonald's o'neil", "x:y", "3rd_place 4TH", "ops@Example.com"});
  int failures = 0;
  for (const std::string& t : texts) {
    if (Title(t) != IcuTitle(t) && ++failures <= 20)
      ADD_FAILURE() << '"' << t << "\": " << Title(t) << " vs " << IcuTitle(t);
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace platform::unicode
