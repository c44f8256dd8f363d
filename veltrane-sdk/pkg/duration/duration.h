// ISO-8601 durations as the optimisation service writes them: "PT1H30M" for
// a time span, "P1Y2M3DT4H" or "P2W" for a calendar period.
//
// A period is read into four parts that stay apart (a month is not folded
// into days, nor a day into hours): years, months and days as counts, and
// the time span in nanoseconds. A fraction is allowed in the last element
// only and carries one unit down, truncated ("P1.5D" is 1 day and 12 hours,
// "P0.25M" 7 days).
//
//   auto p = Parse("P1MT1M");       // months 1, span 60 s
//   auto s = ParseTime("PT1,5M");   // 90 s
//   FormatTime(std::chrono::seconds(90));      // "PT1M30S"
//   FormatTime(-std::chrono::seconds(90));     // "-PT1M30S"
//
// A period whose parts are all at or below zero, one of them below, is
// written with a leading "-" before the "P", and the readers accept that
// sign, so that every negative span reads back to itself. Texts under one
// second of span are written as "P0D" (Format) or "PT0S" (FormatTime).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace veltrane_sdk::duration {

struct Period {
  int64_t years = 0;
  int64_t months = 0;
  int64_t days = 0;
  std::chrono::nanoseconds time{0};

  friend bool operator==(const Period&, const Period&) = default;
};

// A full duration: "P" (after an optional "-"), then elements of a number
// and one of the designators Y, M, W, D before "T" and H, M, S after it.
// Errors read as the service's tools word them, e.g. "duration must start
// with 'P'" or "duration can only contain designator 'M' once".
platform::core::Result<Period> Parse(std::string_view text);

// A pure time span: the text must start with "PT" (after an optional "-").
platform::core::Result<std::chrono::nanoseconds> ParseTime(std::string_view text);

// "P" with the years, months and days above zero and, when the span has a
// whole second, "T" with its hours, minutes and seconds above zero (the
// part under one second is dropped); "P0D" when nothing is left. A period
// with every part at or below zero is written negated behind a "-"; one
// that mixes signs has no text, and only its positive parts are written.
std::string Format(int64_t years, int64_t months, int64_t days, std::chrono::nanoseconds time);
inline std::string Format(const Period& p) { return Format(p.years, p.months, p.days, p.time); }

// The text of a pure time span: "PT0S" for less than one second either way.
std::string FormatTime(std::chrono::nanoseconds time);

}  // namespace veltrane_sdk::duration
