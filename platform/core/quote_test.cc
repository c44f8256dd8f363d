/*
 * Checks quoting, unquoting and UTF-8 decoding against fixed cases and against fixture rows that
 * record Go's answers. The fixture tests pick rows by kind and read their data from field 1 on.
 * Several expected fields pass through Unquote first, so a change there can fail the tests of
 * other functions too.
 */
#include "platform/core/quote.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>
#include "platform/testutil/fixture.h"

// Expectations in testdata/format_quotes.tsv come from Go's strconv
// (testdata/format_gen); byte strings are hex so that any byte survives.

namespace platform::core {
namespace {

std::vector<std::vector<std::string>> ReadRows(std::string_view name, std::string_view kind) {
  return testutil::ReadRows("platform/core", name, kind);
}

// Each two hex digits become one byte, so "c3a9" gives two bytes. A lone last digit is dropped.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// The fixture's quoted fields are read with Unquote itself, which the
// hand-written cases below pin down first.
std::string Unq(const std::string& quoted) {
  // A failed read is recorded without ending the test and yields an empty string, so the caller's
  // comparison still runs.
  auto v = Unquote(quoted);
  EXPECT_TRUE(v.has_value()) << quoted;
  return v.value_or("");
}

TEST(QuoteTest, HandWrittenCases) {
  EXPECT_EQ(Quote("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(Quote("\a\b\f\n\r\t\v"), R"("\a\b\f\n\r\t\v")");
  EXPECT_EQ(Quote("\x01\x7f\xff"), R"("\x01\x7f\xff")");
  EXPECT_EQ(Quote("h\xc3\xa9"), "\"h\xc3\xa9\"");
  EXPECT_EQ(QuoteToASCII("h\xc3\xa9\xf0\x9f\x98\x80"), R"("h\u00e9\U0001f600")");
  EXPECT_EQ(Quote("\xe2\x80\xa8"), R"("\u2028")");
  EXPECT_EQ(QuoteRune('\''), R"('\'')");
  EXPECT_EQ(QuoteRune(0x110000), "'\xef\xbf\xbd'");
  EXPECT_EQ(*Unquote(R"("a\tb")"), "a\tb");
  EXPECT_EQ(*Unquote(R"('\u00e9')"), "\xc3\xa9");
  // Between backquotes a backslash is plain text: the result keeps the backslash and the n as two
  // characters.
  EXPECT_EQ(*Unquote("`x\\n`"), "x\\n");
}

TEST(QuoteTest, QuotesMatchGo) {
  for (const auto& row : ReadRows("format_quotes.tsv", "quote")) {
    ASSERT_EQ(row.size(), 6u);
    const std::string input = FromHex(row[1]);
    EXPECT_EQ(Quote(input), row[2]) << row[1];  // the field is Go's Quote itself
    // This field and the next hold the result quoted once more, so Unq takes off the outer layer
    // first.
    EXPECT_EQ(QuoteToASCII(input), Unq(row[3])) << row[1];
    EXPECT_EQ(QuoteToGraphic(input), Unq(row[4])) << row[1];
    EXPECT_EQ(CanBackquote(input), row[5] == "true") << row[1];
  }
}

TEST(QuoteTest, RunesMatchGo) {
  for (const auto& row : ReadRows("format_quotes.tsv", "quoterune")) {
    // Read as a signed number first: -1 would wrap to 0xFFFFFFFF, a value outside the rune range.
    const auto r = static_cast<char32_t>(std::stoll(row[1]));
    EXPECT_EQ(QuoteRune(r), Unq(row[2])) << row[1];
    EXPECT_EQ(QuoteRuneToASCII(r), Unq(row[3])) << row[1];
  }
}

// Every rune is checked: the fixture lists where Go's answer changes.
TEST(QuoteTest, PrintableAndGraphicRunesMatchGoEverywhere) {
  for (const char* kind : {"isprint", "isgraphic"}) {
    const auto rows = ReadRows("format_quotes.tsv", kind);
    ASSERT_EQ(rows.size(), 1u);
    std::vector<char32_t> changes;
    std::stringstream ss(rows[0][1]);
    std::string hex;
    while (std::getline(ss, hex, ',')) changes.push_back(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
    std::size_t next = 0;
    // The answer starts as false at rune 0 and flips at each listed rune: a list of 20,7f would
    // mean true from 0x20 to 0x7e only. The list has to ascend, since next moves on only when r
    // meets its entry.
    bool expected = false;
    int mismatches = 0;
    for (char32_t r = 0; r <= kMaxRune; ++r) {
      if (next < changes.size() && changes[next] == r) {
        expected = !expected;
        ++next;
      }
      const bool got = std::string_view(kind) == "isprint" ? IsPrint(r) : IsGraphic(r);
      if (got != expected && ++mismatches < 5)
        ADD_FAILURE() << kind << " U+" << std::hex << static_cast<std::uint32_t>(r);
    }
    EXPECT_EQ(mismatches, 0) << kind;
  }
}

TEST(QuoteTest, UnquoteMatchesGo) {
  for (const auto& row : ReadRows("format_quotes.tsv", "unquote")) {
    const std::string input = FromHex(row[1]);
    auto got = Unquote(input);
    if (row[2] == "ok") {
      ASSERT_TRUE(got.has_value()) << input;
      EXPECT_EQ(*got, FromHex(row.size() > 3 ? row[3] : "")) << input;
    } else {
      ASSERT_FALSE(got.has_value()) << input;
      EXPECT_EQ(got.error().Message(), Unq(row[3])) << input;
      EXPECT_TRUE(Is(got.error(), ErrSyntax()));
    }
    // QuotedPrefix has to stop at the closing quote and leave the added text out.
    const std::string with_tail = input + "tail";
    auto prefix = QuotedPrefix(with_tail);
    const std::string& expected_prefix = row.back();
    if (expected_prefix == "error") {
      EXPECT_FALSE(prefix.has_value()) << input;
    } else {
      ASSERT_TRUE(prefix.has_value()) << input;
      EXPECT_EQ(*prefix, Unq(expected_prefix)) << input;
    }
  }
}

TEST(QuoteTest, UnquoteCharReadsOneCharacterOrEscape) {
  struct Case {
    std::string_view in;
    char quote;
    char32_t value;
    bool multibyte;
    std::string_view tail;
  };
  const Case cases[] = {
      {"abc", '"', 'a', false, "bc"},     {"\\x41z", '"', 0x41, false, "z"},       {"\\377", '"', 0xFF, false, ""},
      {"\\u00e9!", '"', 0xE9, true, "!"}, {"\\U0001F600", '"', 0x1F600, true, ""}, {"\xc3\xa9x", '"', 0xE9, true, "x"},
      {"\\'", '\'', '\'', false, ""},
  };
  for (const Case& c : cases) {
    auto got = UnquoteChar(c.in, c.quote);
    ASSERT_TRUE(got.has_value()) << c.in;
    EXPECT_EQ(got->value, c.value) << c.in;
    EXPECT_EQ(got->multibyte, c.multibyte) << c.in;
    EXPECT_EQ(got->tail, c.tail) << c.in;
  }
  for (std::string_view bad : {"", "\"", "\\", "\\q", "\\x4", "\\400", "\\uD800", "\\'"}) {
    EXPECT_FALSE(UnquoteChar(bad, '"').has_value()) << bad;
  }
}

TEST(Utf8Test, DecodeFollowsGoForMalformedInput) {
  struct Case {
    std::string_view in;
    char32_t rune;
    int width;
  };
  // Where the rune is kRuneError the width tells the cases apart: 0 for empty input, 1 for
  // malformed bytes, 3 for a well-encoded U+FFFD. c0 af and e0 80 af are overlong forms of '/', ed
  // a0 80 is a surrogate and f4 90 80 80 would be 0x110000.
  const Case cases[] = {
      {"", kRuneError, 0},
      {"a", 'a', 1},
      {"\xc3\xa9", 0xE9, 2},
      {"\xc3", kRuneError, 1},
      {"\xc0\xaf", kRuneError, 1},
      {"\xe0\x80\xaf", kRuneError, 1},
      {"\xed\xa0\x80", kRuneError, 1},
      {"\xf4\x90\x80\x80", kRuneError, 1},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xef\xbf\xbd", kRuneError, 3},
  };
  for (const Case& c : cases) {
    const DecodedRune d = DecodeRune(c.in);
    EXPECT_EQ(d.rune, c.rune) << c.in;
    EXPECT_EQ(d.width, c.width) << c.in;
  }
  EXPECT_EQ(RuneCount("h\xc3\xa9\xff"), 3u);
  EXPECT_FALSE(ValidUtf8("a\xff"));
  EXPECT_TRUE(ValidUtf8("h\xc3\xa9"));
  std::string out;
  AppendRune(out, 0xD800);
  EXPECT_EQ(out, "\xef\xbf\xbd");
}

}  // namespace
}  // namespace platform::core
