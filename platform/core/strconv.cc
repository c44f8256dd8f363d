/*
 * Reads integers, floating-point numbers and booleans from text and reports failures as NumError
 * values that carry the reader's name and the whole input. Both integer readers share
 * ParseUintCore, which handles base prefixes, digits and overflow; ParseInt adds the sign and the
 * signed limits. ParseFloat screens the text itself, then converts with from_chars and falls back
 * on NearestFloat when the value is out of range.
 */
#include "platform/core/strconv.h"

#include "platform/core/ascii.h"
#include "platform/core/quote.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace platform::core {

const Error kErrSyntax = New("invalid syntax");
const Error kErrRange = New("value out of range");

std::string NumError::Message() const {
  return "strconv." + func_ + ": parsing " + Quote(num_) + ": " + err_.Message();
}

namespace {

constexpr char Lower(char c) { return ToLowerAscii(c); }

Error NumFailure(std::string_view fn, std::string_view num, std::string_view why) {
  // The cause is chosen by comparing the text: anything but exactly "value out of range" becomes
  // kErrSyntax.
  return MakeError<NumError>(std::string(fn), std::string(num), why == "value out of range" ? kErrRange : kErrSyntax);
}

enum class UintStatus { kOk, kSyntax, kRange };

// The unsigned core of Go's ParseUint with base 0.
UintStatus ParseUintCore(std::string_view s, int bits, uint64_t& out) {
  if (s.empty()) return UintStatus::kSyntax;
  std::string_view s0 = s;
  int base = 10;
  if (s[0] == '0') {
    // A prefix needs at least one character behind it. A bare "0x" therefore falls through to
    // octal, where x counts as digit 33 and is refused, while "0" leaves no digits and reads as
    // zero.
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
      s.remove_prefix(1);
    }
  }
  // Shifting a 64-bit value by 64 is undefined, hence the separate case; 8 bits give 255.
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
    // Tests n * base + d > max_val without overflowing. With 8 bits, "256" reaches n = 25 and d =
    // 6: (255 - 6) / 10 is 24, so it is out of range; for "255" the limit is 25 and it passes.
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
  // The check needs the text with its prefix, because "0x_1" is valid only when the underscore
  // follows one.
  if (underscores && !UnderscoreOK(s0)) return UintStatus::kSyntax;
  out = n;
  return UintStatus::kOk;
}

}  // namespace

// saw remembers the last character's class: '^' for the start, '0' for a digit or base prefix, '_'
// for an underscore, '!' for the rest. An underscore needs '0' before it and a digit after it, so
// "1_0" passes while "_1", "1__0" and "1_" fail.
bool UnderscoreOK(std::string_view s) {
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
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
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

Result<uint64_t> ParseUint(std::string_view text, int bits) {
  uint64_t n = 0;
  switch (ParseUintCore(text, bits, n)) {
    case UintStatus::kOk: return n;
    case UintStatus::kSyntax: return Fail(NumFailure("ParseUint", text, "invalid syntax"));
    case UintStatus::kRange: return Fail(NumFailure("ParseUint", text, "value out of range"));
  }
  return n;
}

Result<int64_t> ParseInt(std::string_view text, int bits) {
  if (text.empty()) return Fail(NumFailure("ParseInt", text, "invalid syntax"));
  std::string_view s = text;
  bool neg = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  uint64_t un = 0;
  UintStatus st = ParseUintCore(s, bits, un);
  if (st == UintStatus::kSyntax) return Fail(NumFailure("ParseInt", text, "invalid syntax"));
  // The magnitude limit is one higher for negative numbers: with 8 bits the cutoff is 128,
  // allowing 127 and -128. bits must lie between 1 and 64 for the shifts to be defined.
  const uint64_t cutoff = uint64_t{1} << (bits - 1);
  if (st == UintStatus::kRange || (!neg && un >= cutoff) || (neg && un > cutoff)) {
    return Fail(NumFailure("ParseInt", text, "value out of range"));
  }
  // With 64 bits the cutoff does not fit int64_t as a positive number, so the lowest value is not
  // made by negation. Shifting the 64-bit minimum right by 56 gives -128 for 8 bits.
  if (neg) return un == cutoff ? std::numeric_limits<int64_t>::min() >> (64 - bits) : -static_cast<int64_t>(un);
  return static_cast<int64_t>(un);
}

Result<double> ParseFloat(std::string_view text) {
  auto syntax = [&] { return Fail(NumFailure("ParseFloat", text, "invalid syntax")); };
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
  // Equal sizes mean that no sign was removed: "nan" is accepted, "+nan" is not.
  if (lower == "nan" && s.size() == text.size()) return std::numeric_limits<double>::quiet_NaN();
  if (s.empty()) return syntax();
  bool hex = s.size() >= 2 && s[0] == '0' && Lower(s[1]) == 'x';
  std::string digits;
  bool underscores = false;
  for (char c : hex ? s.substr(2) : s) {
    if (c == '_') {
      underscores = true;
      continue;
    }
    digits.push_back(c);
  }
  if (underscores && !UnderscoreOK(s)) return syntax();
  // One sign only, before any base prefix: from_chars would take a second
  // one ("--9", "0x-1p0") as the number's own.
  if (digits.empty() || digits[0] == '+' || digits[0] == '-') return syntax();
  // from_chars accepts forms Go does not (inf spelled inside, "1e"); keep to
  // Go's character set and let from_chars reject malformed digit layouts.
  for (char c : digits) {
    bool ok = (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' ||
              (hex ? (Lower(c) >= 'a' && Lower(c) <= 'f') || Lower(c) == 'p' : Lower(c) == 'e');
    if (!ok) return syntax();
  }
  // A hexadecimal number must have an exponent: "0x1.8p1" reads as 3, "0x1.8" is refused.
  if (hex && digits.find_first_of("pP") == std::string::npos) return syntax();
  double v = 0;
  auto fmt = hex ? std::chars_format::hex : std::chars_format::general;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, fmt);
  // The prefix was cut off for from_chars but strtod needs it to recognise hexadecimal. "1e400"
  // comes back infinite and fails; "1e-400" comes back as zero and is returned.
  if (ec == std::errc::result_out_of_range) {
    // from_chars refuses underflow as well; Go rounds it to zero (or the
    // nearest subnormal) without an error, so only overflow fails here.
    const double r = NearestFloat(hex ? "0x" + digits : digits);
    if (std::isinf(r)) return Fail(NumFailure("ParseFloat", text, "value out of range"));
    return neg ? -r : r;
  }
  // from_chars stops at the first character it cannot use, so "1.2.3" is caught by the unread
  // ".3".
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return syntax();
  return neg ? -v : v;
}

// Trailing text is ignored without notice, so the caller must have checked the layout. strtod
// takes its decimal point from the C locale, which must be '.' here.
double NearestFloat(std::string_view number_text) {
  // strtod rounds to nearest even, as Go does; it needs a terminated copy.
  const std::string text(number_text);
  return std::strtod(text.c_str(), nullptr);
}

Result<bool> ParseBool(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" || text == "True") {
    return true;
  }
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" || text == "False") {
    return false;
  }
  return Fail(NumFailure("ParseBool", text, "invalid syntax"));
}

}  // namespace platform::core
