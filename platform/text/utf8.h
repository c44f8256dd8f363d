// The few UTF-8 rules of Go that the writers and readers here rely on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text::internal {

inline constexpr char32_t kRuneError = 0xFFFD;

struct Rune {
  char32_t value;
  size_t width;  // bytes; 0 only for empty input
};

// The first rune of s; an invalid encoding gives (kRuneError, 1) as in Go.
Rune DecodeRune(std::string_view s);
// The number of runes in s, each invalid byte counting as one.
size_t RuneCount(std::string_view s);
// Appends the UTF-8 encoding of r.
void AppendRune(std::string& out, char32_t r);
// Whether r is a valid Unicode scalar value.
bool ValidRune(char32_t r);
// Go's unicode.IsSpace.
bool IsSpace(char32_t r);

}  // namespace platform::text::internal
