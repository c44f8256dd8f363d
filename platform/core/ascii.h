// ASCII-only case folding for protocol names, keys and tokens, where the
// locale must not matter and non-ASCII bytes compare as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::core {

constexpr char ToLowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A copy of s with A-Z folded to a-z.
inline std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToLowerAscii(c);
  return out;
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
