// Number, boolean and duration text as Go's strconv and time packages read
// and write it, with their error texts. Flag values use these so that what
// users type and what help shows matches the tools they already know.
#pragma once

#include <chrono>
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

// Go's strconv.FormatFloat(v, 'g', -1, 64): the shortest text that reads
// back to v, in exponent form when the exponent is < -4 or >= 6 (1e+06).
std::string FormatFloat(double v);

// Go's time.ParseDuration ("1h2m3.5s", "-300ms"); error `time: invalid
// duration "x"`.
core::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);
// Go's Duration.String ("1h2m3.5s", "0s", "1.5µs").
std::string FormatDuration(std::chrono::nanoseconds d);

// Go's %q for a string: double quotes with backslash escapes.
std::string Quote(std::string_view text);

}  // namespace platform::cli
