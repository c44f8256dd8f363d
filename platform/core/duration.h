// Go's duration text: "1h2m3.5s", "300ms", "1.5µs", "-1m0s".
//
// Durations are std::chrono::nanoseconds (64-bit), the same range as Go's
// time.Duration, so that flags, configuration and messages read and write
// the forms users know from Go tools.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::core {

using Duration = std::chrono::nanoseconds;

// Reads a possibly signed sequence of decimal numbers, each with an optional
// fraction and a unit ("ns", "us", "µs", "ms", "s", "m", "h"), such as
// "300ms", "-1.5h" or "2h45m". Errors read as Go's:
// `time: invalid duration "x"`, `time: missing unit in duration "1"`,
// `time: unknown unit "x" in duration "1x"`.
Result<Duration> ParseDuration(std::string_view text);

// Go's Duration.String(): hours, minutes and seconds ("72h3m0.5s"), or a
// single smaller unit below one second ("1.5µs", "20ms"), and "0s" for zero.
std::string FormatDuration(Duration d);
void AppendDuration(std::string& out, Duration d);

namespace internal {
// Quotes user text for the messages of the time functions the way Go's time
// package does: ASCII kept, '"' and '\' escaped, other bytes as \xNN.
std::string QuoteTimeText(std::string_view s);
}  // namespace internal

}  // namespace platform::core
