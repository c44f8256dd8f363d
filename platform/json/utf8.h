// The reader's and the writer's view of UTF-8, over core's decoder (Go's
// unicode/utf8 rules: surrogates, overlong forms and code points past
// U+10FFFF are invalid).
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/core/quote.h"

namespace platform::json {

// The length (2 to 4) of the valid multi-byte sequence at p, or 0 when the
// byte at p does not start one. p points at a byte >= 0x80.
inline size_t ValidUtf8Length(const char* p, const char* end) {
  core::DecodedRune d = core::DecodeRune(std::string_view(p, static_cast<size_t>(end - p)));
  return d.rune == core::kRuneError && d.width == 1 ? 0 : static_cast<size_t>(d.width);
}

}  // namespace platform::json
