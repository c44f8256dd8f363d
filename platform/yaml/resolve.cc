/*
 * Decides what type an unquoted YAML scalar has from its text alone, and works out the value for
 * bools, ints and floats; a timestamp gets only its tag. ResolvePlain sorts by first character,
 * then tries timestamp, integer and float in turn, and a text that fits none of them stays a
 * string. The small parsers beneath it report failure by returning false, so a failed attempt just
 * leads to the next one. IsOldBool and IsBase60Float stand apart from that path: they match
 * spellings that ResolvePlain does not consult them about. Nothing is kept between calls.
 */
#include "platform/yaml/resolve.h"

#include <cmath>
#include <limits>
#include <string>

#include "platform/core/strconv.h"
#include "platform/yaml/node.h"

namespace platform::yaml {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits of the given base, at least one.
bool ParseDigits(std::string_view s, int base, uint64_t* out) {
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    int d;
    if (IsDigit(c))
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    // A digit too large for the base fails the whole text, so "08" is no octal integer;
    // ResolvePlain then goes on to read it as a float.
    if (d >= base) return false;
    // Tested before multiplying, because uint64_t would wrap silently: v * base + d fits exactly
    // when v is at most (max - d) / base.
    if (v > (std::numeric_limits<uint64_t>::max() - d) / base) return false;
    v = v * base + d;
  }
  *out = v;
  return true;
}

// Go's strconv.ParseUint(s, 0, 64) on a text without sign: "0x", "0o", "0b"
// prefixes, and a leading 0 for octal.
bool ParseUnsignedBase0(std::string_view s, uint64_t* out) {
  // A bare "0x" is too short for this branch; it falls to the octal case below, where "x" is
  // refused.
  if (s.size() > 2 && s[0] == '0') {
    char p = s[1];
    if (p == 'x' || p == 'X') return ParseDigits(s.substr(2), 16, out);
    if (p == 'o' || p == 'O') return ParseDigits(s.substr(2), 8, out);
    if (p == 'b' || p == 'B') return ParseDigits(s.substr(2), 2, out);
  }
  // "010" gives 8. A lone "0" has nothing after the zero to parse, so it goes to the decimal case.
  if (s.size() > 1 && s[0] == '0') return ParseDigits(s.substr(1), 8, out);
  return ParseDigits(s, 10, out);
}

// Go's strconv.ParseInt(s, 0, 64) then ParseUint(s, 0, 64).
bool ParseInt(std::string_view s, Resolved* r) {
  bool neg = false;
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  uint64_t v;
  if (!ParseUnsignedBase0(body, &v)) return false;
  if (neg) {
    // The magnitude of a negative number may be one more than the int64 maximum:
    // 9223372036854775808 is accepted with a minus. That value is set to the minimum directly
    // below, as int64_t(v) could not hold it for negation.
    if (v > uint64_t(std::numeric_limits<int64_t>::max()) + 1) return false;
    r->int_value =
        v == uint64_t(std::numeric_limits<int64_t>::max()) + 1 ? std::numeric_limits<int64_t>::min() : -int64_t(v);
    return true;
  }
  if (v <= uint64_t(std::numeric_limits<int64_t>::max())) {
    r->int_value = int64_t(v);
    return true;
  }
  // So "+9223372036854775808" is no integer and ends up a float, while the same digits without the
  // sign become an unsigned int. s cannot be empty here, since its digits have parsed.
  if (s[0] == '+') return false;  // ParseUint refuses a sign
  r->is_unsigned = true;
  r->uint_value = v;
  return true;
}

// ^[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?$
bool IsYamlFloat(std::string_view s) {
  size_t i = 0, n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) i++;
  if (i < n && s[i] == '.') {
    i++;
    size_t d = i;
    while (i < n && IsDigit(s[i])) i++;
    // A point with no digits before it needs some after it: "." and "-." are refused, while "5."
    // passes through the other branch.
    if (i == d) return false;
  } else {
    size_t d = i;
    while (i < n && IsDigit(s[i])) i++;
    if (i == d) return false;
    if (i < n && s[i] == '.') {
      i++;
      while (i < n && IsDigit(s[i])) i++;
    }
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    i++;
    if (i < n && (s[i] == '+' || s[i] == '-')) i++;
    size_t d = i;
    while (i < n && IsDigit(s[i])) i++;
    if (i == d) return false;
  }
  return i == n;
}

// The value of a text IsYamlFloat accepts, unless it is out of a double's
// range: Go's strconv.ParseFloat refuses those ("1e400", a short commit hash
// such as "4e444"), so they stay strings. (Too small a value is 0 to it.)
bool ToFiniteDouble(std::string_view s, double* out) {
  *out = core::NearestFloat(s);
  // Only infinity is refused; an accepted text has no spelling for infinity, so getting one means
  // the number was too large.
  return !std::isinf(*out);
}

// Underscores only between digits, as Go's float syntax has them.
bool UnderscoresBetweenDigits(std::string_view s) {
  for (size_t i = 0; i < s.size(); i++)
    if (s[i] == '_' && (i == 0 || !IsDigit(s[i - 1]) || i + 1 == s.size() || !IsDigit(s[i + 1]))) return false;
  return true;
}

// Reads 1..max digits into *out; advances i.
bool Num(std::string_view s, size_t& i, size_t min, size_t max, int* out) {
  // Stops after max digits and leaves the rest to the caller, whose check for the next separator
  // then fails: in "20240-01-01" the year takes 2024 and the "0" is not a "-". On failure i may
  // already have moved, so callers must give up rather than try again from it.
  size_t start = i;
  int v = 0;
  while (i < s.size() && i - start < max && IsDigit(s[i])) v = v * 10 + (s[i++] - '0');
  if (i - start < min) return false;
  *out = v;
  return true;
}

// month must be 1 to 12, as it indexes the table. February has 29 days in 2000 and 2024 but 28 in
// 1900.
int DaysIn(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))) return 29;
  return kDays[month - 1];
}

}  // namespace

bool IsTimestamp(std::string_view s) {
  size_t i = 0;
  int year, month, day;
  if (!Num(s, i, 4, 4, &year) || i >= s.size() || s[i] != '-') return false;
  i++;
  if (!Num(s, i, 1, 2, &month) || i >= s.size() || s[i] != '-') return false;
  i++;
  if (!Num(s, i, 1, 2, &day)) return false;
  // The month's range is tested first, so DaysIn is never called with a month outside its table.
  if (month < 1 || month > 12 || day < 1 || day > DaysIn(year, month)) return false;
  if (i == s.size()) return true;
  char sep = s[i];
  if (sep != 'T' && sep != 't' && sep != ' ') return false;
  i++;
  int hour, minute, second;
  if (!Num(s, i, 1, 2, &hour) || i >= s.size() || s[i] != ':') return false;
  i++;
  if (!Num(s, i, 1, 2, &minute) || i >= s.size() || s[i] != ':') return false;
  i++;
  if (!Num(s, i, 1, 2, &second)) return false;
  if (hour > 23 || minute > 59 || second > 59) return false;
  if (i < s.size() && s[i] == '.') {
    size_t d = ++i;
    while (i < s.size() && IsDigit(s[i])) i++;
    if (i == d) return false;
  }
  // After a space no zone is accepted: "2024-01-02 03:04:05" passes, and the same text with a "Z"
  // does not. With "T" or "t" the zone is required.
  if (sep == ' ') return i == s.size();
  // The date-time layouts need a zone: "Z" or "+hh:mm".
  if (i < s.size() && s[i] == 'Z') return i + 1 == s.size();
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    i++;
    int zh, zm;
    if (!Num(s, i, 2, 2, &zh) || i >= s.size() || s[i] != ':') return false;
    i++;
    if (!Num(s, i, 2, 2, &zm)) return false;
    return i == s.size() && zh < 24 && zm < 60;
  }
  return false;
}

Resolved ResolvePlain(std::string_view s) {
  Resolved r;
  // The tag starts as string, so each early return below that sets nothing else leaves the text a
  // string.
  r.tag = kStrTag;
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") {
    r.tag = kNullTag;
    return r;
  }
  char c = s[0];
  switch (c) {
    case 't':
    case 'T':
    case 'f':
    case 'F':
      if (s == "true" || s == "True" || s == "TRUE") {
        r.tag = kBoolTag;
        r.bool_value = true;
      } else if (s == "false" || s == "False" || s == "FALSE") {
        r.tag = kBoolTag;
      }
      return r;
    case '<':
      if (s == "<<") r.tag = kMergeTag;
      return r;
    case '.':
    case '+':
    case '-':
      if (s == ".inf" || s == ".Inf" || s == ".INF" || s == "+.inf" || s == "+.Inf" || s == "+.INF") {
        r.tag = kFloatTag;
        r.float_value = std::numeric_limits<double>::infinity();
        return r;
      }
      if (s == "-.inf" || s == "-.Inf" || s == "-.INF") {
        r.tag = kFloatTag;
        r.float_value = -std::numeric_limits<double>::infinity();
        return r;
      }
      if (s == ".nan" || s == ".NaN" || s == ".NAN") {
        r.tag = kFloatTag;
        r.float_value = std::numeric_limits<double>::quiet_NaN();
        return r;
      }
      // Texts opening with a point can only be floats, so they skip the timestamp and integer
      // attempts.
      if (c == '.') {
        // The text as Go's float syntax takes it, underscores and all (".5_0").
        if (!UnderscoresBetweenDigits(s)) return r;
        std::string plain(s);
        std::erase(plain, '_');
        if (double d; IsYamlFloat(plain) && ToFiniteDouble(plain, &d)) {
          r.tag = kFloatTag;
          r.float_value = d;
        }
        return r;
      }
      break;
    default:
      if (!IsDigit(c)) return r;
  }
  // Digits or a sign: timestamp, int, float, then the 0b/0o spellings.
  if (IsDigit(c) && IsTimestamp(s)) {
    r.tag = kTimestampTag;
    return r;
  }
  // Underscores are dropped wherever they stand, unlike in the branch for a leading point: "1_000"
  // and "1__000_" both read as 1000. The timestamp test above saw the text with them still in.
  std::string plain;
  plain.reserve(s.size());
  for (char ch : s)
    if (ch != '_') plain.push_back(ch);
  // ParseInt writes to r only when it succeeds, so a failure leaves r clean for the float attempt
  // and the string result.
  if (ParseInt(plain, &r)) {
    r.tag = kIntTag;
    return r;
  }
  if (double d; IsYamlFloat(plain) && ToFiniteDouble(plain, &d)) {
    r.tag = kFloatTag;
    r.float_value = d;
    return r;
  }
  return r;
}

bool IsOldBool(std::string_view s) {
  static constexpr std::string_view kOld[] = {"y", "Y", "yes", "Yes", "YES", "on",  "On",  "ON",
                                              "n", "N", "no",  "No",  "NO",  "off", "Off", "OFF"};
  for (auto w : kOld)
    if (s == w) return true;
  return false;
}

// ^[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+(?:\.[0-9_]*)?$
bool IsBase60Float(std::string_view s) {
  if (s.empty()) return false;
  char c = s[0];
  if (!(c == '+' || c == '-' || IsDigit(c)) || s.find(':') == std::string_view::npos) return false;
  size_t i = 0, n = s.size();
  if (s[i] == '+' || s[i] == '-') i++;
  if (i >= n || !IsDigit(s[i])) return false;
  while (i < n && (IsDigit(s[i]) || s[i] == '_')) i++;
  int groups = 0;
  while (i < n && s[i] == ':') {
    i++;
    size_t d = i;
    while (i < n && IsDigit(s[i]) && i - d < 2) i++;
    if (i == d) return false;
    // A group of two digits may not exceed 59, so "1:60" is refused while "1:5" and "1:59" pass.
    if (i - d == 2 && s[d] > '5') return false;
    groups++;
  }
  // A colon somewhere is not enough: "1.5:2" reaches this point without a group, as the digits end
  // at the point.
  if (groups == 0) return false;
  if (i < n && s[i] == '.') {
    i++;
    while (i < n && (IsDigit(s[i]) || s[i] == '_')) i++;
  }
  // Leftover text refuses the whole: in "1:200" the group takes "20" and the last "0" remains.
  return i == n;
}

}  // namespace platform::yaml
