// Cron expressions: the standard five fields (minute, hour, day of month,
// month, day of week), optionally with a leading seconds field and a
// trailing year field, as the schedules of the optimisation service use them.
//
//   auto fields = Split("*/15 9-17 * * MON-FRI");   // {"0", "*/15", "9-17", "*", "*", "1-5"}
//   auto expr = Expression::Parse(*fields);
//   auto next = expr->Next(now, /*inclusive=*/false);
//
// Fields are scanned by hand, numbers are range-checked before any
// arithmetic, and the next-tick search has a fixed iteration budget, so no
// expression text can hang or crash a caller. Day of month and day of week
// combine as in Vixie cron: when both are restricted a day matching either
// one is taken.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/core/time.h"

namespace platform::cron {

// Field positions after Split.
enum Position : int {
  kSecond = 0,
  kMinute = 1,
  kHour = 2,
  kDayOfMonth = 3,
  kMonth = 4,
  kDayOfWeek = 5,
  kYear = 6,
};

// The error of a search that found no further tick within its budget; its
// text is "tried so hard".
const core::Error& ErrTriedSoHard();

// Normalises an expression into its fields: trims blanks and tabs, expands
// the macros (@yearly, @annually, @monthly, @weekly, @daily, @hourly,
// @always, @5minutes, @10minutes, @15minutes, @30minutes, @everysecond;
// any letter case), folds white space, upper-cases, replaces the day names
// SUN..SAT by 0..6 and the month names JAN..DEC by 1..12, and splits at
// blanks. Five to seven fields are required; a seconds field "0" is put in
// front of a five-field expression and of a six-field one whose sixth field
// holds a four-digit year.
core::Result<std::vector<std::string>> Split(std::string_view expr);

// Checks one field (a comma list of "*", "?", n, a-b, and steps "*/n",
// "a-b/n", "a/n") against the bounds of its position: seconds and minutes
// 0-59, hours 0-23, day of month 1-31, month 1-12, day of week 0-7 (7 is
// Sunday), year 0-9999.
core::Status CheckField(std::string_view field, int position);

// A parsed expression of six or seven fields (seconds first).
class Expression {
 public:
  static core::Result<Expression> Parse(const std::vector<std::string>& fields);

  // The first instant at or after from (inclusive) or after from that
  // matches, in from's zone: when from is in the process's local zone the
  // search follows its daylight-saving changes, else from's fixed offset
  // holds. A wall-clock time that a change skips does not occur; one that
  // occurs twice matches at its first occurrence not before from. Fails
  // with ErrTriedSoHard when no tick lies within the search budget.
  core::Result<core::Time> Next(const core::Time& from, bool inclusive) const;

  bool Matches(std::int64_t year, int month, int day, int hour, int minute, int second, int weekday) const;

 private:
  std::bitset<60> seconds_;
  std::bitset<60> minutes_;
  std::bitset<24> hours_;
  std::bitset<32> days_;    // 1..31
  std::bitset<13> months_;  // 1..12
  std::bitset<7> weekdays_;
  std::vector<bool> years_;  // 0..9999; empty means every year
  bool day_star_ = true;
  bool weekday_star_ = true;
};

}  // namespace platform::cron
