// The delay a "Retry-After" header asks for. Every client of the program
// reads the header here, so that a service answering with a date backs
// off as long as one answering with seconds.
#pragma once

#include <chrono>
#include <string_view>

#include "platform/core/time.h"

namespace platform::http {

// The delay of a Retry-After value as of now: whole seconds in base 10
// (an optional sign), or one of the three HTTP dates (RFC 1123, RFC 850,
// ANSI C), counted from now. A value that reads as neither (a number past
// 64 bits included), a number of zero or less and a date not after now are
// no delay (zero); seconds beyond what nanoseconds count give the longest
// delay there is.
std::chrono::nanoseconds RetryAfterDelay(std::string_view value, const core::Time& now);

}  // namespace platform::http
