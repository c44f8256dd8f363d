/*
 * Reads versions with two parsers, a strict one that cuts a "v" version into views and a tolerant
 * one that converts the numbers and copies the rest. The number readers take their digits off the
 * front of the view they are given, so the parts must be read in order, and a text is accepted
 * only when nothing is left over. Comparison uses the strict parse alone: the three numbers as
 * digit strings, then the pre-release identifiers one by one.
 */
#include "platform/semver/semver.h"

#include <optional>

namespace platform::semver {
namespace {

// The views point into the text given to Parse and must not outlive it. The "0" defaults make "v1"
// compare equal to "v1.0.0".
struct Parsed {
  std::string_view major, minor = "0", patch = "0";
  std::string_view prerelease;  // with its "-"
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// A decimal number without leading zeros at the front of s.
std::optional<std::string_view> TakeNumber(std::string_view& s) {
  size_t i = 0;
  while (i < s.size() && IsDigit(s[i])) ++i;
  // "0" is taken and "01" refused; on failure s is left as it was.
  if (i == 0 || (s[0] == '0' && i > 1)) return std::nullopt;
  std::string_view n = s.substr(0, i);
  s.remove_prefix(i);
  return n;
}

bool IsNumeric(std::string_view id) {
  for (char c : id) {
    if (!IsDigit(c)) return false;
  }
  return !id.empty();
}

// Dot-separated identifiers after a "-" or "+"; numeric pre-release
// identifiers take no leading zeros.
bool ValidIdentifiers(std::string_view s, bool prerelease) {
  if (s.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Refuses "a..b" and a trailing dot, which leaves an empty last identifier.
    if (id.empty()) return false;
    for (char c : id) {
      if (!IsIdentChar(c)) return false;
    }
    // A lone "0" passes and "01" does not; "0a" passes because it is not numeric.
    if (prerelease && IsNumeric(id) && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::optional<Parsed> Parse(std::string_view v) {
  if (v.empty() || v[0] != 'v') return std::nullopt;
  v.remove_prefix(1);
  Parsed p;
  auto major = TakeNumber(v);
  if (!major) return std::nullopt;
  p.major = *major;
  if (v.empty()) return p;
  // A short form ends at its number, so "v1-rc" fails here for want of a dot.
  if (v[0] != '.') return std::nullopt;
  v.remove_prefix(1);
  auto minor = TakeNumber(v);
  if (!minor) return std::nullopt;
  p.minor = *minor;
  if (v.empty()) return p;
  if (v[0] != '.') return std::nullopt;
  v.remove_prefix(1);
  auto patch = TakeNumber(v);
  if (!patch) return std::nullopt;
  p.patch = *patch;
  if (!v.empty() && v[0] == '-') {
    // Only "+" ends the pre-release, since "-" may stand inside identifiers: "-rc.1+meta" gives
    // "-rc.1".
    size_t end = v.find('+');
    std::string_view pre = v.substr(0, end);
    if (!ValidIdentifiers(pre.substr(1), true)) return std::nullopt;
    p.prerelease = pre;
    v.remove_prefix(pre.size());
  }
  if (!v.empty() && v[0] == '+') {
    if (!ValidIdentifiers(v.substr(1), false)) return std::nullopt;
    v = {};
  }
  if (!v.empty()) return std::nullopt;
  return p;
}

int CompareNumbers(std::string_view a, std::string_view b) {
  // Without leading zeros the longer digit string is the larger number, so "10" beats "9" with no
  // conversion and no overflow.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int ComparePrerelease(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  // A release is higher than its own pre-releases.
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  a.remove_prefix(1);
  b.remove_prefix(1);
  while (!a.empty() && !b.empty()) {
    size_t da = a.find('.'), db = b.find('.');
    std::string_view x = a.substr(0, da), y = b.substr(0, db);
    bool nx = IsNumeric(x), ny = IsNumeric(y);
    int c = 0;
    if (nx && ny) {
      c = CompareNumbers(x, y);
    } else if (nx != ny) {
      // A numeric identifier is lower than one that holds a letter or "-".
      c = nx ? -1 : 1;
    } else {
      int t = x.compare(y);
      c = t < 0 ? -1 : t > 0 ? 1 : 0;
    }
    if (c != 0) return c;
    a = da == std::string_view::npos ? std::string_view() : a.substr(da + 1);
    b = db == std::string_view::npos ? std::string_view() : b.substr(db + 1);
  }
  // The shared identifiers were equal, so the side with more of them is higher: "alpha" is below
  // "alpha.1".
  if (a.empty() && b.empty()) return 0;
  return a.empty() ? -1 : 1;
}

// A decimal number of any length at the front of s that fits 64 bits.
std::optional<uint64_t> TakeAnyNumber(std::string_view& s) {
  size_t i = 0;
  uint64_t n = 0;
  while (i < s.size() && IsDigit(s[i])) {
    uint64_t d = static_cast<uint64_t>(s[i] - '0');
    // Tested before multiplying, as n * 10 + d would silently wrap past 64 bits.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
    ++i;
  }
  if (i == 0) return std::nullopt;
  s.remove_prefix(i);
  return n;
}

}  // namespace

std::optional<Version> ParseTolerant(std::string_view v) {
  if (v.starts_with('v')) v.remove_prefix(1);
  Version out;
  uint64_t* numbers[] = {&out.major, &out.minor, &out.patch};
  for (size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (!v.starts_with('.')) break;
      v.remove_prefix(1);
    }
    auto n = TakeAnyNumber(v);
    if (!n) return std::nullopt;
    *numbers[i] = *n;
  }
  if (v.starts_with('-')) {
    // The "+" is counted from the "-", hence one less: in "-rc.1+abc" it is at 5, and pre takes 4
    // characters, "rc.1".
    std::string_view pre =
        v.substr(1, v.find('+') == std::string_view::npos ? std::string_view::npos : v.find('+') - 1);
    // With false, numeric identifiers may have leading zeros, so "-01" is accepted.
    if (!ValidIdentifiers(pre, false)) return std::nullopt;
    out.prerelease = pre;
    v.remove_prefix(1 + pre.size());
  }
  if (v.starts_with('+')) {
    if (!ValidIdentifiers(v.substr(1), false)) return std::nullopt;
    out.build = v.substr(1);
    v = {};
  }
  if (!v.empty()) return std::nullopt;
  return out;
}

bool IsValid(std::string_view v) { return Parse(v).has_value(); }

int Compare(std::string_view v, std::string_view w) {
  auto a = Parse(v);
  auto b = Parse(w);
  if (!a && !b) return 0;
  if (!a) return -1;
  if (!b) return 1;
  if (int c = CompareNumbers(a->major, b->major)) return c;
  if (int c = CompareNumbers(a->minor, b->minor)) return c;
  if (int c = CompareNumbers(a->patch, b->patch)) return c;
  return ComparePrerelease(a->prerelease, b->prerelease);
}

std::string Prerelease(std::string_view v) {
  auto p = Parse(v);
  return p ? std::string(p->prerelease) : std::string();
}

}  // namespace platform::semver
