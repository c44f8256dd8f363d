/*
 * Turns a time span into rough English text by taking the first row of a table whose upper bound
 * exceeds it. The overload for two time points finds the direction, passes on a span that is not
 * negative and picks the suffix.
 */
#include "platform/text/relative_time.h"

#include <cstdint>

namespace platform::text {
namespace {

using std::chrono::nanoseconds;

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;
constexpr int64_t kWeek = 7 * kDay;
constexpr int64_t kMonth = 30 * kDay;
// Twelve months of 30 days, so the "months" row counts no further than 11.
constexpr int64_t kYear = 360 * kDay;

struct Step {
  int64_t below;     // the step applies to elapsed times below this
  const char* text;  // with the count when unit is set
  int64_t unit;      // 0: the text has no count
};

// The bounds must rise, since the first match wins. Singular forms have rows of their own, so
// counted rows start at 2.
constexpr Step kSteps[] = {
    {kSecond, "now", 0},           {2 * kSecond, "1 second", 0},
    {kMinute, "seconds", kSecond}, {2 * kMinute, "1 minute", 0},
    {kHour, "minutes", kMinute},   {2 * kHour, "1 hour", 0},
    {kDay, "hours", kHour},        {2 * kDay, "1 day", 0},
    {kWeek, "days", kDay},         {2 * kWeek, "1 week", 0},
    {kMonth, "weeks", kWeek},      {2 * kMonth, "1 month", 0},
    {kYear, "months", kMonth},     {540 * kDay, "1 year", 0},
    {720 * kDay, "2 years", 0},    {13320 * kDay, "years", kYear},
};

}  // namespace

std::string RelativeTime(nanoseconds elapsed, std::string_view suffix) {
  int64_t ns = elapsed.count();
  // The most negative count has no positive counterpart; it is a long while anyway.
  ns = ns < 0 ? (ns == INT64_MIN ? INT64_MAX : -ns) : ns;
  std::string text;
  bool found = false;
  for (const Step& step : kSteps) {
    if (ns >= step.below) continue;
    found = true;
    // "now" is returned at once so that it gets no suffix.
    if (step.unit == 0 && step.below == kSecond) return "now";
    if (step.unit != 0) {
      // The division rounds down: 3 hours 59 minutes gives "3 hours".
      text = std::to_string(ns / step.unit);
      text += ' ';
    }
    text += step.text;
    break;
  }
  // Reached from 13320 days on, which is 37 years of 360 days.
  if (!found) text = "a long while";
  if (!suffix.empty()) {
    text += ' ';
    text += suffix;
  }
  return text;
}

std::string RelativeTime(std::chrono::system_clock::time_point then, std::chrono::system_clock::time_point now,
                         std::string_view past_suffix, std::string_view future_suffix) {
  if (then <= now) {
    return RelativeTime(std::chrono::duration_cast<nanoseconds>(now - then), past_suffix);
  }
  return RelativeTime(std::chrono::duration_cast<nanoseconds>(then - now), future_suffix);
}

}  // namespace platform::text
