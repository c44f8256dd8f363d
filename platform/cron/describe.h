// Cron expressions described in English, in the words of the usual cron
// describer: "At 02:30 PM, only on Monday", "Every 15 minutes, between
// 09:00 AM and 05:59 PM, Monday through Friday".
//
//   auto text = Describe("0 30 14 * * 1");   // "At 02:30 PM, only on Monday"
//
// Five fields, six (seconds first, or a trailing year) or seven, with "*",
// "?", numbers, ranges, steps, lists, day and month names and the macros
// @yearly, @annually, @monthly, @weekly, @daily, @midnight, @hourly and
// @reboot; times are on the 12-hour clock. The Quartz letters L, W and #
// are no part of this cron dialect (Split refuses them too) and fail here.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::cron {

core::Result<std::string> Describe(std::string_view expr);

}  // namespace platform::cron
