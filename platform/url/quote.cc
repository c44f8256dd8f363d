/*
 * Writes a string as a double-quoted literal, escaping quotes, backslashes, control characters and
 * bytes that are not valid UTF-8. Quote walks the input one sequence at a time, and the length
 * DecodeRune returns picks the branch: 0 for a bad byte, more than 1 for a multi-byte rune, 1 for
 * ASCII.
 */
#include "platform/url/quote.h"

#include <cstdint>

namespace platform::url::internal {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when the
// bytes there are not valid UTF-8.
size_t DecodeRune(std::string_view s, size_t i, uint32_t& rune) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    rune = b0;
    return 1;
  }
  size_t n;
  uint32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    // min is the smallest value that needs n bytes. The bytes C0 80 decode to 0, below 0x80, so
    // the final check refuses them as overlong.
    n = 2, rune = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, rune = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, rune = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the string is invalid, and the loop below would otherwise
  // read past it.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    rune = (rune << 6) | (b & 0x3F);
  }
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return 0;
  return n;
}

void AppendHexEscape(std::string& out, char prefix, uint32_t v, int digits) {
  out += '\\';
  out += prefix;
  // Digits go out from the highest down, with leading zeros: 0xAD in four digits gives 00ad.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    uint32_t r = 0;
    const size_t n = DecodeRune(s, i, r);
    if (n == 0) {
      AppendHexEscape(out, 'x', static_cast<unsigned char>(s[i]), 2);
      // One byte is skipped, not a whole sequence, so valid text right after a bad byte is still
      // decoded: E4 followed by A gives \xe4A.
      ++i;
      continue;
    }
    if (n > 1) {
      // C1 controls and the soft hyphen are the non-printable runes that
      // appear in practice; every other rune is written as it is.
      if (r < 0xA0 || r == 0xAD) {
        AppendHexEscape(out, 'u', r, 4);
      } else {
        out.append(s.substr(i, n));
      }
      i += n;
      continue;
    }
    // The sequence is one byte long here, so r and c hold the same ASCII value.
    const char c = s[i++];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (r < 0x20 || r == 0x7F) {
          AppendHexEscape(out, 'x', r, 2);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace platform::url::internal
