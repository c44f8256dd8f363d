/*
 * Parses durations by refusing a sign, handing the text to the shared codec, and then applying the
 * stricter week rule; ParseTime adds a prefix check and returns only the time part.
 */
#include "veltrane-sdk/v4/pkg/duration/duration.h"

namespace veltrane_sdk::v4::duration {

namespace core = platform::core;

core::Result<Period> Parse(std::string_view text) {
  if (text.starts_with('-')) return core::Fail("duration must start with 'P'");
  core::Result<Period> p = veltrane_sdk::duration::Parse(text);
  if (!p) return p;
  // The shared codec refuses a week element only when another follows it.
  int designators = 0;
  bool week = false;
  // Runs only on text the shared codec accepted. "P1D2W" counts D and W, two designators with a
  // week, and is refused; "P2W" counts one and passes. An 'M' counts whether it means months or
  // minutes.
  for (char c : text.substr(1)) {
    if (c == 'Y' || c == 'M' || c == 'W' || c == 'D' || c == 'H' || c == 'S') ++designators;
    week = week || c == 'W';
  }
  if (week && designators > 1) return core::Fail("duration cannot combine the 'W' designator");
  return p;
}

core::Result<std::chrono::nanoseconds> ParseTime(std::string_view text) {
  if (!text.starts_with("PT") || text.size() == 2) return core::Fail("time duration must start with 'PT'");
  core::Result<Period> p = Parse(text);
  if (!p) return core::Fail(p.error());
  return p->time;
}

}  // namespace veltrane_sdk::v4::duration
