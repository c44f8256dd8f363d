/*
 * Decides which code points are white space and trims them from both ends of UTF-8 text. The
 * result is a view into the caller's bytes, so it lives no longer than they do. ASCII bytes are
 * tested directly and others decoded first.
 */
#include "platform/core/strings.h"

#include "platform/core/quote.h"

namespace platform::core {

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    if (static_cast<unsigned char>(s.front()) < 0x80) {
      if (!IsAsciiSpace(s.front())) break;
      s.remove_prefix(1);
      continue;
    }
    DecodedRune d = DecodeRune(s);
    if (!IsSpace(d.rune) || d.rune == kRuneError) break;
    s.remove_prefix(static_cast<size_t>(d.width));
  }
  while (!s.empty()) {
    if (static_cast<unsigned char>(s.back()) < 0x80) {
      if (!IsAsciiSpace(s.back())) break;
      s.remove_suffix(1);
      continue;
    }
    // The start of the last rune: at most three continuation bytes back.
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    DecodedRune d = DecodeRune(s.substr(start));
    // The rune must end exactly where s ends. In "x\xa0" the step back lands on x, which ends at 1
    // and not 2, so the stray byte stays.
    if (start + static_cast<size_t>(d.width) != s.size() || !IsSpace(d.rune)) break;
    s.remove_suffix(static_cast<size_t>(d.width));
  }
  return s;
}

}  // namespace platform::core
