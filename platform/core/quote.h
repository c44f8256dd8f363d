// Go-compatible quoting of strings and runes, and UTF-8 decoding with Go's
// rules.
//
// Quote gives the text Go's strconv.Quote gives (printable Unicode kept,
// control characters and invalid bytes escaped), which %q prints and which
// error messages use to show user input unambiguously. Unquote reads Go's
// string and rune literals back, as template constants need.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::core {

// The replacement character that stands for an invalid encoding.
inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

struct DecodedRune {
  char32_t rune;
  int width;  // bytes consumed; 0 only for empty input
};

// The first rune of s. An invalid or incomplete encoding (including
// surrogates and overlong forms) gives kRuneError with width 1, as in Go.
DecodedRune DecodeRune(std::string_view s);
// Appends the UTF-8 encoding of r; invalid runes are written as kRuneError.
void AppendRune(std::string& out, char32_t r);
// The number of runes in s, each invalid byte counting as one.
std::size_t RuneCount(std::string_view s);
// Whether s is entirely valid UTF-8.
bool ValidUtf8(std::string_view s);
// Whether r is a valid Unicode scalar value.
bool ValidRune(char32_t r);

// Go's unicode.IsPrint: letters, marks, numbers, punctuation, symbols and the
// ASCII space.
bool IsPrint(char32_t r);
// Go's unicode.IsGraphic: IsPrint plus the other Unicode spaces.
bool IsGraphic(char32_t r);

// A double-quoted Go string literal for s.
std::string Quote(std::string_view s);
// The same with every non-ASCII rune escaped.
std::string QuoteToASCII(std::string_view s);
// The same as Quote, but Unicode graphic characters such as U+00A0 are kept.
std::string QuoteToGraphic(std::string_view s);
// A single-quoted Go rune literal for r.
std::string QuoteRune(char32_t r);
std::string QuoteRuneToASCII(char32_t r);

void AppendQuote(std::string& out, std::string_view s);
void AppendQuoteToASCII(std::string& out, std::string_view s);
void AppendQuoteRune(std::string& out, char32_t r);
void AppendQuoteRuneToASCII(std::string& out, char32_t r);

// Whether s can be written as a back-quoted raw string without change: no
// control characters other than tab, no back quote, valid UTF-8, no BOM.
bool CanBackquote(std::string_view s);

// The error of Unquote and UnquoteChar for malformed input ("invalid syntax").
const Error& ErrSyntax();

// The value of a Go string, raw string or rune literal (quotes included).
Result<std::string> Unquote(std::string_view s);
// The quoted literal at the start of s, quotes included.
Result<std::string_view> QuotedPrefix(std::string_view s);

struct UnquotedChar {
  char32_t value;
  bool multibyte;         // whether value needs a UTF-8 multi-byte encoding
  std::string_view tail;  // the rest of the input
};
// Decodes the first character or escape of a literal's body quoted with
// quote ('"', '\'' or 0 for none).
Result<UnquotedChar> UnquoteChar(std::string_view s, char quote);

}  // namespace platform::core
