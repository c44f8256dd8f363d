// The string rules the code base shares, with Go's meanings, so that white
// space and trimming are decided in one place.
#pragma once

#include <string_view>

namespace platform::core {

// Go's unicode.IsSpace: \t \n \v \f \r, space, U+0085, U+00A0 and the
// Unicode White_Space characters above Latin-1.
bool IsSpace(char32_t r);

// IsSpace for a byte below 0x80.
constexpr bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Go's strings.TrimSpace: s without the white space (IsSpace, read as
// UTF-8) at either end.
std::string_view TrimSpace(std::string_view s);

// s without ASCII white space (IsAsciiSpace) at either end, for protocol
// text where other bytes are data.
constexpr std::string_view TrimAsciiSpace(std::string_view s) {
  while (!s.empty() && IsAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsAsciiSpace(s.back())) s.remove_suffix(1);
  return s;
}

// s without the trailing bytes that occur in cutset: Go's strings.TrimRight
// for an ASCII cutset ("/" for trailing slashes, "\r\n" for line ends).
constexpr std::string_view TrimRight(std::string_view s, std::string_view cutset) {
  while (!s.empty() && cutset.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

// s without the bytes that occur in cutset at either end: Go's
// strings.Trim for an ASCII cutset.
constexpr std::string_view Trim(std::string_view s, std::string_view cutset) {
  while (!s.empty() && cutset.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  return TrimRight(s, cutset);
}

// s without trailing ASCII white space (IsAsciiSpace).
constexpr std::string_view TrimRightAsciiSpace(std::string_view s) {
  while (!s.empty() && IsAsciiSpace(s.back())) s.remove_suffix(1);
  return s;
}

// s without spaces and tabs at either end: HTTP's optional white space.
constexpr std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace platform::core
