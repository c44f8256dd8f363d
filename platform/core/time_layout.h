// The pieces of Go's layout language that formatting and parsing of times
// share: the layout lexer, calendar arithmetic and the local zone. Internal to
// time.cc and time_parse.cc, and the calendar arithmetic of value's time
// text, so that the program converts civil dates in one place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::core::time_internal {

inline constexpr std::int64_t kSecondsPerDay = 86400;

inline constexpr std::string_view kLongDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                     "Thursday", "Friday", "Saturday"};
inline constexpr std::string_view kShortDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
inline constexpr std::string_view kShortMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
inline constexpr std::string_view kLongMonthNames[] = {"January",   "February", "March",    "April",
                                                       "May",       "June",     "July",     "August",
                                                       "September", "October",  "November", "December"};

// Division and remainder rounding towards negative infinity.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b);
std::int64_t FloorMod(std::int64_t a, std::int64_t b);
// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d);

struct Civil {
  std::int64_t year;
  int month;
  int day;
};

Civil CivilFromDays(std::int64_t days);
bool IsLeap(std::int64_t year);
int DaysIn(int month, std::int64_t year);

struct LocalZone {
  int offset;
  std::string name;
};

// The local zone's offset and abbreviation at an instant.
LocalZone LocalZoneAt(std::int64_t sec);

// ---- layout elements ----

enum Std : int {
  kStdNone = 0,
  kStdLongMonth,              // "January"
  kStdMonth,                  // "Jan"
  kStdNumMonth,               // "1"
  kStdZeroMonth,              // "01"
  kStdLongWeekDay,            // "Monday"
  kStdWeekDay,                // "Mon"
  kStdDay,                    // "2"
  kStdUnderDay,               // "_2"
  kStdZeroDay,                // "02"
  kStdUnderYearDay,           // "__2"
  kStdZeroYearDay,            // "002"
  kStdHour,                   // "15"
  kStdHour12,                 // "3"
  kStdZeroHour12,             // "03"
  kStdMinute,                 // "4"
  kStdZeroMinute,             // "04"
  kStdSecond,                 // "5"
  kStdZeroSecond,             // "05"
  kStdLongYear,               // "2006"
  kStdYear,                   // "06"
  kStdPM,                     // "PM"
  kStdpm,                     // "pm"
  kStdTZ,                     // "MST"
  kStdISO8601TZ,              // "Z0700", Z for UTC
  kStdISO8601SecondsTZ,       // "Z070000"
  kStdISO8601ShortTZ,         // "Z07"
  kStdISO8601ColonTZ,         // "Z07:00", Z for UTC
  kStdISO8601ColonSecondsTZ,  // "Z07:00:00"
  kStdNumTZ,                  // "-0700"
  kStdNumSecondsTz,           // "-070000"
  kStdNumShortTZ,             // "-07"
  kStdNumColonTZ,             // "-07:00"
  kStdNumColonSecondsTZ,      // "-07:00:00"
  kStdFracSecond0,            // ".0", ".00", ...: trailing zeros kept
  kStdFracSecond9,            // ".9", ".99", ...: trailing zeros dropped
};

bool NeedsDate(Std s);

struct Chunk {
  std::string_view prefix;
  Std std = kStdNone;
  std::string_view elem;  // the layout text of the element
  std::string_view suffix;
  int frac_digits = 0;  // for the fractional seconds
  char frac_sep = '.';
};

bool IsDigitAt(std::string_view s, std::size_t i);
// The first layout element in layout, with the text before and after it.
Chunk NextChunk(std::string_view layout);
// Appends x in decimal, its digits zero-padded to width.
void AppendInt(std::string& out, std::int64_t x, int width);
// Appends the fractional second of a .000 or .999 element.
void AppendNano(std::string& out, int nsec, const Chunk& c);

}  // namespace platform::core::time_internal
