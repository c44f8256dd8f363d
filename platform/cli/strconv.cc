/*
 * Reads and writes numbers, booleans and durations by the rules of Go's strconv and time packages.
 * The integer parsers share ParseUintCore, which reports a status instead of an error so that each
 * caller can name itself and quote the text exactly as the user typed it. Underscores are dropped
 * while digits are read and their placement is judged afterwards on the text that still has its
 * base prefix. Durations are summed as unsigned nanoseconds and get their sign last, and they are
 * printed by filling a buffer backwards and reversing it.
 */
#include "platform/cli/strconv.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace platform::cli {
namespace {

using core::Fail;
using core::Result;

// Handles ASCII letters only, so the result does not depend on the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

core::Error NumError(std::string_view fn, std::string_view num, std::string_view why) {
  return core::New("strconv." + std::string(fn) + ": parsing " + Quote(num) + ": " + std::string(why));
}

// Whether underscores in s sit only between digits (Go's number syntax).
bool UnderscoreOk(std::string_view s) {
  // Remembers the kind of the previous character: '^' at the start, '0' for a digit or base
  // prefix, '_' for an underscore, '!' for anything else.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    // The base prefix counts as a digit, so "0x_1F" is accepted.
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    // An underscore must be followed by a digit, so "1_.5" fails here; one at the very end is
    // caught by the final return.
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// With kRange the core also sets its output to the largest value of the given width; with kSyntax
// the output is left alone.
enum class UintStatus { kOk, kSyntax, kRange };

// The unsigned core of Go's ParseUint with base 0.
UintStatus ParseUintCore(std::string_view s, int bits, uint64_t& out) {
  if (s.empty()) return UintStatus::kSyntax;
  std::string_view s0 = s;
  int base = 10;
  if (s[0] == '0') {
    // The length check wants at least one character after the prefix. A bare "0x" goes to the
    // octal branch instead, where 'x' is no valid digit and gives a syntax error.
    if (s.size() >= 3 && Lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      // For "0" alone this leaves nothing to loop over, and the result is the initial 0.
      s.remove_prefix(1);
    }
  }
  // Shifting a 64-bit value by 64 is undefined, so the full width is handled apart. For 8 bits the
  // limit is 256 - 1 = 255.
  const uint64_t max_val = bits >= 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << bits) - 1;
  bool underscores = false;
  bool range = false;
  uint64_t n = 0;
  for (char c : s) {
    int d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = Lower(c) - 'a' + 10;
    } else {
      return UintStatus::kSyntax;
    }
    if (d >= base) return UintStatus::kSyntax;
    if (range) continue;
    // Tests before multiplying, so n itself cannot wrap. With 8 bits and base 10, n = 25 and d = 6
    // gives (255 - 6) / 10 = 24, and 25 > 24 is out of range; d = 5 gives 25, which passes and
    // makes 255.
    if (n > (max_val - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      // Go stops at the first overflow; a later bad digit cannot occur in
      // its loop either, so report the range error once digits are done.
      range = true;
      continue;
    }
    n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (range) {
    out = max_val;
    return UintStatus::kRange;
  }
  // Checks s0 rather than s, because the rule needs to see the prefix that was stripped above.
  if (underscores && !UnderscoreOk(s0)) return UintStatus::kSyntax;
  out = n;
  return UintStatus::kOk;
}

// Takes v by reference and leaves the whole part in it for AppendInt. For v = 1500 and prec = 3 it
// skips two zeros, writes "5." and leaves 1, which ends up as "1.5" after reversal.
void AppendFrac(std::string& buf, uint64_t& v, int prec) {
  // Writes the fraction digits of v / 10^prec without trailing zeros, in
  // reverse order (the caller reverses the whole buffer).
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    uint64_t digit = v % 10;
    print = print || digit != 0;
    if (print) buf.push_back(static_cast<char>('0' + digit));
    v /= 10;
  }
  if (print) buf.push_back('.');
}

void AppendInt(std::string& buf, uint64_t v) {
  // The loop below writes nothing for zero, yet "1m0s" needs its digit.
  if (v == 0) {
    buf.push_back('0');
    return;
  }
  while (v > 0) {
    buf.push_back(static_cast<char>('0' + v % 10));
    v /= 10;
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Keep well-formed multi-byte UTF-8 sequences; escape stray bytes.
      size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
      // The sequence must fit in the remaining text and have continuation bytes after its lead
      // byte. So "é" is kept as it is, while a lone byte E9 is written as \xe9.
      bool ok = len != 0 && i + len <= text.size();
      for (size_t k = 1; ok && k < len; ++k) {
        ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      }
      if (ok) {
        out.append(text.substr(i, len));
        i += len;
        continue;
      }
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
      ++i;
      continue;
    }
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
        if (c < 0x20 || c == 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
  return out;
}

Result<uint64_t> ParseUint(std::string_view text, int bits) {
  uint64_t n = 0;
  switch (ParseUintCore(text, bits, n)) {
    case UintStatus::kOk: return n;
    case UintStatus::kSyntax: return Fail(NumError("ParseUint", text, "invalid syntax"));
    case UintStatus::kRange: return Fail(NumError("ParseUint", text, "value out of range"));
  }
  return n;
}

Result<int64_t> ParseInt(std::string_view text, int bits) {
  if (text.empty()) return Fail(NumError("ParseInt", text, "invalid syntax"));
  std::string_view s = text;
  bool neg = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  uint64_t un = 0;
  // The core checks only the unsigned range: with 8 bits, 200 passes here and is rejected by the
  // cutoff test below.
  UintStatus st = ParseUintCore(s, bits, un);
  if (st == UintStatus::kSyntax) return Fail(NumError("ParseInt", text, "invalid syntax"));
  // The magnitude of the smallest value, 128 for 8 bits: positive numbers must stay below it,
  // negative ones may reach it. The shift needs bits to be from 1 to 64.
  const uint64_t cutoff = uint64_t{1} << (bits - 1);
  if (st == UintStatus::kRange || (!neg && un >= cutoff) || (neg && un > cutoff)) {
    return Fail(NumError("ParseInt", text, "value out of range"));
  }
  // Negating 2^63 as int64_t would overflow, so the smallest value comes from a sign-keeping
  // shift: for 8 bits, the int64_t minimum shifted right by 56 is -128.
  if (neg) return un == cutoff ? std::numeric_limits<int64_t>::min() >> (64 - bits) : -static_cast<int64_t>(un);
  return static_cast<int64_t>(un);
}

Result<double> ParseFloat(std::string_view text) {
  auto syntax = [&] { return Fail(NumError("ParseFloat", text, "invalid syntax")); };
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  std::string lower;
  for (char c : s) lower.push_back(Lower(c));
  if (lower == "inf" || lower == "infinity") {
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // The size comparison holds only when no sign was removed, so "nan" is read but "+nan" goes on
  // and fails the character check.
  if (lower == "nan" && s.size() == text.size()) return std::numeric_limits<double>::quiet_NaN();
  if (s.empty()) return syntax();
  bool hex = s.size() >= 2 && s[0] == '0' && Lower(s[1]) == 'x';
  std::string digits;
  bool underscores = false;
  // from_chars does not take a 0x prefix in hex format, so it is cut off here.
  for (char c : hex ? s.substr(2) : s) {
    if (c == '_') {
      underscores = true;
      continue;
    }
    digits.push_back(c);
  }
  if (underscores && !UnderscoreOk(s)) return syntax();
  if (digits.empty()) return syntax();
  // from_chars accepts forms Go does not (inf spelled inside, "1e"); keep to
  // Go's character set and let from_chars reject malformed digit layouts.
  for (char c : digits) {
    bool ok = (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' ||
              (hex ? (Lower(c) >= 'a' && Lower(c) <= 'f') || Lower(c) == 'p' : Lower(c) == 'e');
    if (!ok) return syntax();
  }
  // from_chars would accept a hex number without an exponent, but Go demands one: "0x1p4" is 16,
  // while "0x10" is a syntax error.
  if (hex && digits.find_first_of("pP") == std::string::npos) return syntax();
  double v = 0;
  auto fmt = hex ? std::chars_format::hex : std::chars_format::general;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, fmt);
  if (ec == std::errc::result_out_of_range) {
    return Fail(NumError("ParseFloat", text, "value out of range"));
  }
  // from_chars stops quietly at the first character it cannot use, so leftover text, as in "1e" or
  // "1.2.3", has to be caught by the pointer.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return syntax();
  return neg ? -v : v;
}

Result<bool> ParseBool(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" || text == "True") {
    return true;
  }
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" || text == "False") {
    return false;
  }
  return Fail(NumError("ParseBool", text, "invalid syntax"));
}

std::string FormatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // Without a precision, to_chars writes the fewest digits that read back to the same double; the
  // code below only moves the point.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  // sci is "[-]d[.ddd]e[+-]xx": split into sign, digits and exponent.
  bool neg = !sci.empty() && sci[0] == '-';
  if (neg) sci.remove_prefix(1);
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exp = std::stoi(std::string(sci.substr(e + 1)));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = neg ? "-" : "";
  // Exponents from -4 to 5 are written plainly: 123456 stays "123456", 1000000 becomes "1e+06" and
  // 0.00001 becomes "1e-05".
  if (exp < -4 || exp >= 6) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    int a = exp < 0 ? -exp : exp;
    if (a < 10) out.push_back('0');
    out += std::to_string(a);
    return out;
  }
  if (exp < 0) {
    out += "0.";
    // For 0.0025 the digits are "25" and exp is -3, so two zeros go between the point and the
    // digits.
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  // Digits before the point: 12.5 has digits "125" and exp 1, so two come first, while 150 has
  // only "15" and is filled up with a zero.
  size_t int_len = static_cast<size_t>(exp) + 1;
  if (digits.size() <= int_len) {
    out += digits;
    out.append(int_len - digits.size(), '0');
  } else {
    out.append(digits, 0, int_len);
    out.push_back('.');
    out.append(digits, int_len);
  }
  return out;
}

// Reads a run of number and unit pairs such as "1h30m", each turned into nanoseconds and added up.
// Apart from a signed or unsigned "0", a number without a unit is an error.
Result<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  auto invalid = [&] { return Fail("time: invalid duration " + Quote(text)); };
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return invalid();
  // The sum may reach 2^63 because a negative duration can; the positive case is held one lower at
  // the end.
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return invalid();
    uint64_t v = 0;
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (v > (kLimit - 1) / 10) return invalid();
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > kLimit) return invalid();
    }
    bool pre = i > 0;
    s.remove_prefix(i);
    uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t j = 0;
      bool overflow = false;
      for (; j < s.size() && s[j] >= '0' && s[j] <= '9'; ++j) {
        // Digits beyond what f can hold are still consumed, so that the unit is found, but no
        // longer change the value.
        if (overflow) continue;
        if (f > (std::numeric_limits<int64_t>::max() - 1) / 10) {
          overflow = true;
          continue;
        }
        f = f * 10 + static_cast<uint64_t>(s[j] - '0');
        scale *= 10;
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    if (!pre && !post) return invalid();
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !(s[u] >= '0' && s[u] <= '9')) ++u;
    if (u == 0) return Fail("time: missing unit in duration " + Quote(text));
    std::string_view unit_text = s.substr(0, u);
    s.remove_prefix(u);
    uint64_t unit = 0;
    if (unit_text == "ns") unit = 1;
    else if (unit_text == "us" || unit_text == "\u00b5s" || unit_text == "\u03bcs") unit = 1000;
    else if (unit_text == "ms") unit = 1000000;
    else if (unit_text == "s") unit = 1000000000;
    else if (unit_text == "m") unit = 60000000000;
    else if (unit_text == "h") unit = 3600000000000;
    else return Fail("time: unknown unit " + Quote(unit_text) + " in duration " + Quote(text));
    if (v > kLimit / unit) return invalid();
    v *= unit;
    if (f > 0) {
      // For "1.5h", v is already 3600000000000, f is 5 and scale is 10, so half an hour
      // (1800000000000) is added.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kLimit) return invalid();
    }
    total += v;
    if (total > kLimit) return invalid();
  }
  if (neg) return std::chrono::nanoseconds(static_cast<int64_t>(0 - total));
  if (total > kLimit - 1) return invalid();
  return std::chrono::nanoseconds(static_cast<int64_t>(total));
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  int64_t n = d.count();
  bool neg = n < 0;
  // Negating as unsigned also works for the int64_t minimum, whose magnitude 2^63 has no positive
  // int64_t.
  uint64_t u = neg ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  if (u == 0) return "0s";
  std::string rev;  // built backwards
  // Below one second a single smaller unit is used, so 1500 ns prints as "1.5µs".
  if (u < 1000000000) {
    int prec;
    rev.push_back('s');
    if (u < 1000) {
      prec = 0;
      rev.push_back('n');
    } else if (u < 1000000) {
      prec = 3;
      rev += "\xb5\xc2";  // U+00B5 reversed
    } else {
      prec = 6;
      rev.push_back('m');
    }
    AppendFrac(rev, u, prec);
    AppendInt(rev, u);
  } else {
    rev.push_back('s');
    // Removes nine decimal places, which leaves u in whole seconds for the steps below. Once a
    // larger unit appears the smaller ones stay, so one hour prints as "1h0m0s".
    AppendFrac(rev, u, 9);
    AppendInt(rev, u % 60);
    u /= 60;
    if (u > 0) {
      rev.push_back('m');
      AppendInt(rev, u % 60);
      u /= 60;
      if (u > 0) {
        rev.push_back('h');
        AppendInt(rev, u);
      }
    }
  }
  if (neg) rev.push_back('-');
  return std::string(rev.rbegin(), rev.rend());
}

}  // namespace platform::cli
