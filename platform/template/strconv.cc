/*
 * Answers character, quoting and number questions for the template code by delegating to core and
 * unicode and reshaping their answers. Classification and case mapping settle ASCII with range
 * checks and consult the Unicode tables only from 0x80 up. The unquoting and number functions turn
 * a core::Result into a bool or an optional, and where there are out parameters they are written
 * only on success.
 */
#include "platform/template/strconv.h"

#include "platform/core/quote.h"
#include "platform/core/strconv.h"
#include "platform/unicode/characters.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace platform::tmpl {

// Requires i <= s.size(), since substr throws beyond that.
char32_t DecodeRune(std::string_view s, size_t i, size_t* width) {
  const core::DecodedRune d = core::DecodeRune(s.substr(i));
  *width = static_cast<size_t>(d.width);
  return d.rune;
}

char32_t DecodeLastRune(std::string_view s, size_t end, size_t* width) {
  // Width 0 marks the start of the text, while an invalid byte gives the same rune with width 1.
  if (end == 0) {
    *width = 0;
    return 0xFFFD;
  }
  size_t start = end - 1;
  // A UTF-8 sequence has at most four bytes, so the search back over continuation bytes is
  // bounded: with end 10, start goes from 9 down to 6 at the lowest.
  size_t lim = end >= 4 ? end - 4 : 0;
  while (start > lim && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  size_t w = 0;
  char32_t r = DecodeRune(s.substr(0, end), start, &w);
  // The sequence found must end exactly at end. For the bytes C3 A9 80 with end 3, start reaches 0
  // but the decoded width is 2, so the stray 80 counts alone as one invalid byte.
  if (start + w != end) {
    *width = 1;
    return 0xFFFD;
  }
  *width = w;
  return r;
}

void AppendRune(std::string& out, char32_t r) { core::AppendRune(out, r); }

size_t RuneCount(std::string_view s) { return core::RuneCount(s); }

bool IsLetter(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  return unicode::IsAlpha(r);
}
bool IsDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return unicode::CharType(r) == U_DECIMAL_DIGIT_NUMBER;
}
bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  // Surrogates and values past the last code point are refused before the table lookup.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return false;
  switch (unicode::CharType(r)) {
    case U_UNASSIGNED:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    // Only the ASCII space is printable, through the range above; other space separators such as
    // U+00A0 are not.
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return false;
    default: return true;
  }
}
bool IsUpper(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z';
  return unicode::CharType(r) == U_UPPERCASE_LETTER;
}
bool IsLower(char32_t r) {
  if (r < 0x80) return r >= 'a' && r <= 'z';
  return unicode::CharType(r) == U_LOWERCASE_LETTER;
}
char32_t ToUpper(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 32 : r;
  return unicode::ToUpper(r);
}
char32_t ToLower(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  return unicode::ToLower(r);
}
char32_t ToTitle(char32_t r) {
  if (r < 0x80) return ToUpper(r);
  return unicode::ToTitle(r);
}

std::string Quote(std::string_view s) { return core::Quote(s); }

std::string QuoteRune(char32_t r) { return core::QuoteRune(r); }

bool UnquoteChar(std::string_view s, char quote, char32_t* value, bool* multibyte, std::string_view* tail) {
  core::Result<core::UnquotedChar> c = core::UnquoteChar(s, quote);
  if (!c) return false;
  *value = c->value;
  *multibyte = c->multibyte;
  *tail = c->tail;
  return true;
}

std::optional<std::string> Unquote(std::string_view s) {
  core::Result<std::string> u = core::Unquote(s);
  if (!u) return std::nullopt;
  return std::move(*u);
}

namespace {
std::string StripUnderscores(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '_') out.push_back(c);
  }
  return out;
}

}  // namespace

// strconv.ParseUint(s, 0, 64) without the sign.
bool ParseUnsigned(std::string_view s, uint64_t* out) {
  core::Result<uint64_t> v = core::ParseUint(s, 64);
  if (!v) return false;
  *out = *v;
  return true;
}

// strconv.ParseFloat(s, 64) for the syntax the lexer admits.
bool ParseGoFloat(std::string_view text, double* out) {
  // Underscore placement has to be checked on the original text, because the next step removes the
  // evidence.
  if (!core::UnderscoreOK(text)) return false;
  std::string s = StripUnderscores(text);
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body = body.substr(1);
  if (body.empty()) return false;
  bool hex = body.size() >= 2 && body[0] == '0' && (body[1] | 0x20) == 'x';
  // A hex float needs a binary exponent: 0x1p4 passes on, 0x1.8 is refused.
  if (hex && body.find_first_of("pP") == std::string_view::npos) return false;
  if (!hex) {
    for (char c : body) {
      // Keeps words such as inf and nan from reaching core::ParseFloat; malformed mixes of the
      // admitted characters are left for it to reject.
      if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return false;
    }
  }
  // Within that syntax, Go's own reading: overflow fails, underflow is 0.
  core::Result<double> v = core::ParseFloat(s);
  if (!v) return false;
  *out = *v;
  return true;
}

bool ParseGoInt(std::string_view s, int64_t* out) {
  core::Result<int64_t> v = core::ParseInt(s, 64);
  if (!v) return false;
  *out = *v;
  return true;
}

}  // namespace platform::tmpl
