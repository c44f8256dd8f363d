// ASCII-only case folding for protocol names, keys and tokens, where the
// locale must not matter and non-ASCII bytes compare as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::core {

constexpr char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A copy of s with A-Z folded to a-z.
inline std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToLowerAscii(c);
  return out;
}

constexpr char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A copy of s with a-z folded to A-Z.
inline std::string ToUpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToUpperAscii(c);
  return out;
}

// s with its first letter in lower case unless the second is upper case
// too, so that a system's reason reads as Go spells it ("No such file" ->
// "no such file", "EOF" stays).
inline std::string LowerFirstAscii(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z')) {
    s[0] = ToLowerAscii(s[0]);
  }
  return s;
}

// Equal after folding A-Z to a-z.
constexpr bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace platform::core
