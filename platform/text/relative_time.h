// Human texts for elapsed time ("3 minutes ago", "2 weeks from now").
//
// The elapsed time picks the first step whose bound it is below: "now"
// under a second, then seconds, minutes, hours, days, weeks, months of 30
// days and years of 360 days, and "a long while" from 13320 days on. The
// count is the elapsed time divided by the step's unit, cut to a whole
// number.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace platform::text {

// The text for elapsed (its sign is ignored) followed by suffix; with an
// empty suffix the text is trimmed of surrounding blanks ("1 minute").
std::string RelativeTime(std::chrono::nanoseconds elapsed, std::string_view suffix);

// The text for the time between then and now, with past_suffix when then
// is not after now and future_suffix otherwise.
std::string RelativeTime(std::chrono::system_clock::time_point then, std::chrono::system_clock::time_point now,
                         std::string_view past_suffix, std::string_view future_suffix);

}  // namespace platform::text
