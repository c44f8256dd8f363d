// Number and boolean text as Go's strconv package reads it, with its error
// texts. Flag values use these so that what
// users type and what help shows matches the tools they already know.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::cli {

// Go's strconv.ParseInt(text, 0, bits): base prefixes 0x, 0o, 0b and a
// leading 0 for octal, underscores between digits. Errors read
// `strconv.ParseInt: parsing "x": invalid syntax` (or value out of range).
core::Result<int64_t> ParseInt(std::string_view text, int bits);
// Go's strconv.ParseUint(text, 0, bits).
core::Result<uint64_t> ParseUint(std::string_view text, int bits);
// Go's strconv.ParseFloat(text, 64).
core::Result<double> ParseFloat(std::string_view text);
// Go's strconv.ParseBool: 1 t T TRUE true True 0 f F FALSE false False.
core::Result<bool> ParseBool(std::string_view text);

}  // namespace platform::cli
