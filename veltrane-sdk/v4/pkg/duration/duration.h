// The ISO-8601 duration codec as version 4 of the service reads it: the
// shared codec's rules (veltrane-sdk/pkg/duration) with two differences.
// A text has no sign ("-PT1S" does not start with "P"), and a week element
// combines with no other element in either order ("P1D2W" is refused as
// "P2W1D" is). Writing is the shared codec's.
#pragma once

#include <chrono>
#include <string_view>

#include "platform/core/result.h"
#include "veltrane-sdk/pkg/duration/duration.h"

namespace veltrane_sdk::v4::duration {

using veltrane_sdk::duration::Format;
using veltrane_sdk::duration::FormatTime;
using veltrane_sdk::duration::Period;

platform::core::Result<Period> Parse(std::string_view text);
// The text must start with "PT".
platform::core::Result<std::chrono::nanoseconds> ParseTime(std::string_view text);

}  // namespace veltrane_sdk::v4::duration
