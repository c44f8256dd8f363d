/*
 * Turns duration text into signed 64-bit nanoseconds and back. Both directions work on an unsigned
 * magnitude with the sign held apart, because the lowest value has a magnitude of 2^63, one more
 * than the highest value. Parsing adds up number-and-unit pairs from left to right and stops at
 * the first bad one; formatting fills a buffer from its end towards its start, smallest digits
 * first.
 */
#include "platform/core/duration.h"

#include <cstdint>

#include "platform/core/quote.h"

namespace platform::core {

namespace internal {

std::string QuoteTimeText(std::string_view s) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // DEL (0x7f) falls inside this range, so it is copied as it is and not written as \x7f.
    if (c >= ' ' && c < 0x80) {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // Non-ASCII and control bytes are shown byte by byte; a valid multi-byte
    // rune is shown as all of its bytes.
    const DecodedRune d = DecodeRune(s.substr(i));
    const std::size_t width = static_cast<std::size_t>(d.width);
    for (std::size_t j = 0; j < width; ++j) {
      const auto b = static_cast<unsigned char>(s[i + j]);
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
    i += width;
  }
  out.push_back('"');
  return out;
}

}  // namespace internal

namespace {

constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;

Error InvalidDuration(std::string_view orig) { return New("time: invalid duration " + internal::QuoteTimeText(orig)); }

// Writes the fraction v/10^prec (".12345", trailing zeros and a lone point
// left out) before end; returns the new start and v/10^prec.
char* FormatFrac(char* end, std::uint64_t& v, int prec) {
  // Stays false through the trailing zeros. With v = 1500 and prec = 3 two zeros are skipped, 5
  // and the point are written, and v is left as 1 for the caller to print.
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const auto digit = static_cast<char>(v % 10);
    print = print || digit != 0;
    if (print) *--end = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) *--end = '.';
  return end;
}

char* FormatUint(char* end, std::uint64_t v) {
  if (v == 0) {
    *--end = '0';
    return end;
  }
  while (v > 0) {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return end;
}

}  // namespace

void AppendDuration(std::string& out, Duration d) {
  // The longest text, "-2562047h47m16.854775808s" for the lowest value, takes 25 bytes.
  char buf[32];
  char* end = buf + sizeof buf;
  char* w = end;
  const std::int64_t n = d.count();
  std::uint64_t u = static_cast<std::uint64_t>(n);
  const bool neg = n < 0;
  // Negating after the conversion to unsigned also works for INT64_MIN, whose magnitude does not
  // fit in an int64.
  if (neg) u = -u;

  if (u < 1'000'000'000) {
    // Below a second: one smaller unit with a fraction, like 1.2ms.
    int prec = 0;
    *--w = 's';
    // Without this case zero would take the nanosecond branch and read "0ns".
    if (u == 0) {
      out += "0s";
      return;
    }
    if (u < 1'000) {
      *--w = 'n';
    } else if (u < 1'000'000) {
      prec = 3;
      *--w = '\xb5';  // U+00B5 MICRO SIGN
      *--w = '\xc2';
    } else {
      prec = 6;
      *--w = 'm';
    }
    w = FormatFrac(w, u, prec);
    w = FormatUint(w, u);
  } else {
    *--w = 's';
    // Leaves whole seconds in u. For 3723500000000 ns this writes ".5" and leaves 3723, which then
    // splits into 3 s, 2 m and 1 h: "1h2m3.5s".
    w = FormatFrac(w, u, 9);
    w = FormatUint(w, u % 60);
    u /= 60;
    if (u > 0) {
      *--w = 'm';
      w = FormatUint(w, u % 60);
      u /= 60;
      // Hours are the largest unit, since days differ in length.
      if (u > 0) {
        *--w = 'h';
        w = FormatUint(w, u);
      }
    }
  }
  if (neg) *--w = '-';
  out.append(w, end);
}

std::string FormatDuration(Duration d) {
  std::string out;
  AppendDuration(out, d);
  return out;
}

Result<Duration> ParseDuration(std::string_view text) {
  const std::string_view orig = text;
  std::string_view s = text;
  std::uint64_t total = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number accepted without a unit, with or without a sign.
  if (s == "0") return Duration(0);
  if (s.empty()) return Fail(InvalidDuration(orig));
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  while (!s.empty()) {
    if (!(s[0] == '.' || is_digit(s[0]))) return Fail(InvalidDuration(orig));

    // The integer part; it must fit in 63 bits.
    std::uint64_t v = 0;
    std::size_t i = 0;
    for (; i < s.size() && is_digit(s[i]); ++i) {
      // Checked before multiplying, so that v * 10 plus a digit cannot wrap around in 64 bits; the
      // check after it then enforces the exact limit.
      if (v > kLimit / 10) return Fail(InvalidDuration(orig));
      v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
      if (v > kLimit) return Fail(InvalidDuration(orig));
    }
    const bool pre = i > 0;
    s.remove_prefix(i);

    // The fraction; digits past the precision of 63 bits are ignored.
    std::uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool overflow = false;
      std::size_t j = 0;
      for (; j < s.size() && is_digit(s[j]); ++j) {
        // Keeps stepping over digits without using them, so that the unit is still found after a
        // very long fraction.
        if (overflow) continue;
        if (f > (kLimit - 1) / 10) {
          overflow = true;
          continue;
        }
        const std::uint64_t y = f * 10 + static_cast<std::uint64_t>(s[j] - '0');
        if (y > kLimit) {
          overflow = true;
          continue;
        }
        f = y;
        scale *= 10;
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    // Digits on one side of the point are enough: "1.s" and ".5s" pass, ".s" does not.
    if (!pre && !post) return Fail(InvalidDuration(orig));

    // The unit runs up to the next digit or point, so "1h2m" yields "h" first, while "1h-2m"
    // yields the unknown unit "h-".
    std::size_t u = 0;
    while (u < s.size() && s[u] != '.' && !is_digit(s[u])) ++u;
    if (u == 0) return Fail(New("time: missing unit in duration " + internal::QuoteTimeText(orig)));
    const std::string_view unit_text = s.substr(0, u);
    s.remove_prefix(u);
    std::uint64_t unit = 0;
    if (unit_text == "ns") {
      unit = 1;
    } else if (unit_text == "us" || unit_text == "\xc2\xb5s" || unit_text == "\xce\xbcs") {
      // Besides "us" this takes both the micro sign U+00B5, which AppendDuration writes, and the
      // Greek letter mu U+03BC.
      unit = 1'000;
    } else if (unit_text == "ms") {
      unit = 1'000'000;
    } else if (unit_text == "s") {
      unit = 1'000'000'000;
    } else if (unit_text == "m") {
      unit = 60'000'000'000;
    } else if (unit_text == "h") {
      unit = 3'600'000'000'000;
    } else {
      return Fail(New("time: unknown unit " + internal::QuoteTimeText(unit_text) + " in duration " +
                      internal::QuoteTimeText(orig)));
    }
    // Dividing the limit avoids overflow in the product below: for hours the quotient is 2562047,
    // so "2562048h" is refused here.
    if (v > kLimit / unit) return Fail(InvalidDuration(orig));
    v *= unit;
    // For "1.5h", f is 5 and scale is 10, so half of the unit, 1800000000000, is added to v.
    if (f > 0) {
      // A double is exact to the nanosecond for fractions of an hour.
      v += static_cast<std::uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kLimit) return Fail(InvalidDuration(orig));
    }
    total += v;
    if (total > kLimit) return Fail(InvalidDuration(orig));
  }
  // A total of 2^63 is valid just with a minus: its unsigned negation is 2^63 again, which
  // converts to INT64_MIN. The check below refuses it for positive input.
  if (neg) return Duration(static_cast<std::int64_t>(-total));
  if (total > kLimit - 1) return Fail(InvalidDuration(orig));
  return Duration(static_cast<std::int64_t>(total));
}

}  // namespace platform::core
