/*
 * Parses a time by walking the layout and the value in step: NextChunk yields the next element,
 * Skip consumes the literal text before it, and a switch reads the element from the front of the
 * value into local fields. The helpers shrink the string_view they are given, so whatever remains
 * is always the unread input. Once the layout is used up, the fields are reconciled (AM/PM, day of
 * year, defaults, day range) and the zone is settled, with UTC first, then a numeric offset, then
 * an abbreviation. Offsets and abbreviations are compared with the process's local zone, so the
 * zone of the result can depend on the environment.
 */
#include <optional>
#include <vector>

#include "platform/core/time.h"
#include "platform/core/time_layout.h"

namespace platform::core {

using namespace time_internal;

// Reading times in a layout: Go's time.Parse.

std::string TimeParseError::Message() const {
  // An empty message_ selects the general wording, which quotes the failing piece of the value and
  // of the layout. Any other message_ is appended directly after the value and so has to bring its
  // own leading ": ".
  if (message_.empty()) {
    return "parsing time " + internal::QuoteTimeText(value_) + " as " + internal::QuoteTimeText(layout_) +
           ": cannot parse " + internal::QuoteTimeText(value_elem_) + " as " + internal::QuoteTimeText(layout_elem_);
  }
  return "parsing time " + internal::QuoteTimeText(value_) + message_;
}

namespace {

// Go's getnum: one or two digits (exactly two when fixed).
bool GetNum(std::string_view& s, bool fixed, int& n) {
  if (!IsDigitAt(s, 0)) return false;
  // A single digit will do only when the element is not zero-padded. On failure s is left as it
  // was.
  if (!IsDigitAt(s, 1)) {
    if (fixed) return false;
    n = s[0] - '0';
    s.remove_prefix(1);
    return true;
  }
  // A second digit is taken whenever there is one, so "123" reads as 12 and leaves "3".
  n = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  return true;
}

bool GetNum3(std::string_view& s, bool fixed, int& n) {
  n = 0;
  std::size_t i = 0;
  for (; i < 3 && IsDigitAt(s, i); ++i) n = n * 10 + (s[i] - '0');
  // One to three digits will do unless fixed asks for exactly three. On failure n may already have
  // changed, but s has not.
  if (i == 0 || (fixed && i != 3)) return false;
  s.remove_prefix(i);
  return true;
}

// Go's atoi for the small fields: an optional sign and digits, all of s.
bool Atoi(std::string_view s, std::int64_t& x) {
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  std::uint64_t v = 0;
  std::size_t i = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // Tested before multiplying, so that v * 10 plus a digit stays within 64 unsigned bits; the
    // second test then limits the magnitude to 2^63.
    if (v > (std::uint64_t{1} << 63) / 10) return false;
    v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
    if (v > (std::uint64_t{1} << 63)) return false;
  }
  // Anything left over is an error, so a two-character field such as "1:" is refused rather than
  // read as 1.
  if (i != s.size()) return false;
  x = neg ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
  return true;
}

// Removes prefix from value, any run of spaces matching any other.
bool Skip(std::string_view& value, std::string_view prefix) {
  while (!prefix.empty()) {
    if (prefix[0] == ' ') {
      // Spaces in the layout may match none at the end of the value, but not in front of another
      // character. On a mismatch value keeps the progress made so far, and the error then quotes
      // it from that point.
      if (!value.empty() && value[0] != ' ') return false;
      while (!prefix.empty() && prefix[0] == ' ') prefix.remove_prefix(1);
      while (!value.empty() && value[0] == ' ') value.remove_prefix(1);
      continue;
    }
    if (value.empty() || value[0] != prefix[0]) return false;
    prefix.remove_prefix(1);
    value.remove_prefix(1);
  }
  return true;
}

// Compares ASCII letters without regard to case. Both views must have the same length, as b is
// indexed by a's size; Lookup cuts the value to fit.
bool MatchFold(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c1 = a[i];
    char c2 = b[i];
    if (c1 != c2) {
      c1 = static_cast<char>(c1 | ('a' - 'A'));
      c2 = static_cast<char>(c2 | ('a' - 'A'));
      // Setting the case bit also makes some non-letters equal, such as '@' and '`', so a match
      // counts only when the result is a letter.
      if (c1 != c2 || c1 < 'a' || c1 > 'z') return false;
    }
  }
  return true;
}

// Finds the table entry that value starts with, stores its zero-based index and removes it from
// value. When nothing matches, index and value stay unchanged.
template <std::size_t N>
bool Lookup(const std::string_view (&table)[N], std::string_view& value, int& index) {
  for (std::size_t i = 0; i < N; ++i) {
    const std::string_view v = table[i];
    if (value.size() >= v.size() && MatchFold(value.substr(0, v.size()), v)) {
      index = static_cast<int>(i);
      value.remove_prefix(v.size());
      return true;
    }
  }
  return false;
}

// A signed hour offset such as "+03" or "-4" (within ±23); its length or 0.
std::size_t SignedOffsetLength(std::string_view value) {
  if (value.empty() || (value[0] != '-' && value[0] != '+')) return 0;
  std::uint64_t x = 0;
  std::size_t i = 1;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    if (x > (std::uint64_t{1} << 63) / 10) return 0;
    x = x * 10 + static_cast<std::uint64_t>(value[i] - '0');
  }
  // A sign without digits, or more than 23 hours, is no offset. In "GMT+24" just "GMT" is then the
  // abbreviation, and "+24" remains as unread text.
  if (i == 1 || x > 23) return 0;
  return i;
}

// The length of the zone abbreviation at the start of value, or 0. Zone
// names are unpredictable; this accepts what Go accepts.
std::size_t TimeZoneLength(std::string_view value) {
  if (value.size() < 3) return 0;
  // These two mix cases, so the count of capitals below would stop too early to recognise them.
  if (value.substr(0, 4) == "ChST" || value.substr(0, 4) == "MeST") return 4;
  if (value.substr(0, 3) == "GMT") return 3 + SignedOffsetLength(value.substr(3));
  // Some zones have no letters in their abbreviation and use the bare offset, such as "+03".
  if (value[0] == '+' || value[0] == '-') return SignedOffsetLength(value);
  // Counting goes up to six, one more than the longest accepted name, so that a longer run of
  // capitals is refused instead of being cut to five.
  std::size_t upper = 0;
  while (upper < 6 && upper < value.size() && value[upper] >= 'A' && value[upper] <= 'Z') ++upper;
  switch (upper) {
    case 3: return 3;
    // Four letters must end in T, as in "CEST", with "WITA" as the one exception; five letters
    // must end in T as well.
    case 4: return value[3] == 'T' || value.substr(0, 4) == "WITA" ? 4 : 0;
    case 5: return value[4] == 'T' ? 5 : 0;
    default: return 0;
  }
}

// The offset that the local zone's abbreviation name stands for near the
// wall-clock time unix (seconds as if UTC). The C library cannot list a
// zone's abbreviations, so the zones in use within a year around are probed;
// like Go, a zone in effect at the time is preferred to any other match.
std::optional<int> LocalOffsetOfName(std::string_view name, std::int64_t unix) {
  std::vector<LocalZone> zones;
  // Thirteen probes 30 days apart cover 180 days on either side, enough to meet both standard and
  // daylight time in a usual year. The sums are unsigned so that extreme times wrap instead of
  // overflowing.
  for (int k = -6; k <= 6; ++k) {
    LocalZone z = LocalZoneAt(static_cast<std::int64_t>(static_cast<std::uint64_t>(unix) +
                                                        static_cast<std::uint64_t>(k * 30 * kSecondsPerDay)));
    bool seen = false;
    for (const LocalZone& known : zones) seen = seen || (known.name == z.name && known.offset == z.offset);
    if (!seen) zones.push_back(std::move(z));
  }
  // The first pass turns the wall-clock time into an instant with each candidate's offset and
  // accepts it if the zone in force then still has that name. For "EST" at -18000, 12:00 is tried
  // as 17:00 UTC.
  for (const LocalZone& z : zones) {
    if (z.name != name) continue;
    const LocalZone actual =
        LocalZoneAt(static_cast<std::int64_t>(static_cast<std::uint64_t>(unix) - static_cast<std::uint64_t>(z.offset)));
    if (actual.name == z.name) return actual.offset;
  }
  // The name is known but not in force at that time, as with "EST" in a New York July; its own
  // offset still applies.
  for (const LocalZone& z : zones) {
    if (z.name == name) return z.offset;
  }
  return std::nullopt;
}

bool CommaOrPeriod(char c) { return c == '.' || c == ','; }

// Reads the fraction value[0..nbytes) (separator included) as nanoseconds.
bool ParseNanoseconds(std::string_view value, std::size_t nbytes, int& ns, std::string& range_err) {
  // The value must not be empty, as its first character is read unchecked.
  if (!CommaOrPeriod(value[0])) return false;
  // The separator and nine digits are all that nanoseconds can hold; further digits are cut off,
  // not rounded.
  if (nbytes > 10) nbytes = 10;
  std::int64_t v = 0;
  if (!Atoi(value.substr(1, nbytes - 1), v)) return false;
  // Atoi accepts a sign, so ".-5" gets this far. The result is true because the caller reports
  // range_err ahead of a plain syntax error.
  if (v < 0) {
    range_err = "fractional second";
    return true;
  }
  // Scales by the digits not given: ".25" has nbytes 3, so 25 is multiplied by ten seven times to
  // 250000000.
  for (std::size_t i = 0; i < 10 - nbytes; ++i) v *= 10;
  ns = static_cast<int>(v);
  return true;
}

}  // namespace

Result<Time> Parse(std::string_view layout, std::string_view value) {
  // The loop eats away at layout and value, while errors quote both in full.
  const std::string_view orig_layout = layout;
  const std::string_view orig_value = value;
  std::string range_err;
  bool am_set = false;
  bool pm_set = false;
  std::int64_t year = 0;
  // -1 marks a field the value did not give, which is later filled in or derived. An explicit zero
  // day stays 0 and is refused by the final range check.
  int month = -1, day = -1, yday = -1;
  int hour = 0, min = 0, sec = 0, nsec = 0;
  bool utc = false;
  int zone_offset = -1;
  // A flag is needed because -1 is also a real offset: "-00:00:01" yields it.
  bool have_offset = false;
  std::string_view zone_name;

  auto parse_error = [&](std::string_view layout_elem, std::string_view value_elem, std::string message) {
    return Fail(MakeError<TimeParseError>(std::string(orig_layout), std::string(orig_value), std::string(layout_elem),
                                          std::string(value_elem), std::move(message)));
  };

  for (;;) {
    const Chunk c = NextChunk(layout);
    if (!Skip(value, c.prefix)) return parse_error(c.prefix, value, "");
    // The last literal text has been matched, so the value must be used up too.
    if (c.std == kStdNone) {
      if (!value.empty()) {
        return parse_error("", value, ": extra text: " + internal::QuoteTimeText(value));
      }
      break;
    }
    // Advanced before the switch, so that the seconds case can look at the element that follows.
    layout = c.suffix;
    bool ok = true;
    switch (c.std) {
      case kStdYear: {
        if (value.size() < 2) {
          ok = false;
          break;
        }
        std::int64_t y = 0;
        if (!Atoi(value.substr(0, 2), y)) {
          ok = false;
          break;
        }
        value.remove_prefix(2);
        // Two-digit years cover 1969 to 2068: 69 becomes 1969 and 68 becomes 2068.
        year = y >= 69 ? y + 1900 : y + 2000;  // Unix time starts in 1969 in some zones
        break;
      }
      case kStdLongYear:
        // The first character must be a digit, since Atoi would accept a sign and read "-123" as a
        // year.
        if (value.size() < 4 || !IsDigitAt(value, 0)) {
          ok = false;
          break;
        }
        ok = Atoi(value.substr(0, 4), year);
        value.remove_prefix(4);
        break;
      case kStdMonth:
        ok = Lookup(kShortMonthNames, value, month);
        // Lookup counts from zero and months from one. After a failed lookup the increment still
        // runs, but the error returns before month is used.
        ++month;
        break;
      case kStdLongMonth:
        ok = Lookup(kLongMonthNames, value, month);
        ++month;
        break;
      case kStdNumMonth:
      case kStdZeroMonth:
        ok = GetNum(value, c.std == kStdZeroMonth, month);
        if (ok && (month <= 0 || month > 12)) range_err = "month";
        break;
      case kStdWeekDay: {
        int ignored = 0;  // the weekday is checked for form only
        ok = Lookup(kShortDayNames, value, ignored);
        break;
      }
      case kStdLongWeekDay: {
        int ignored = 0;
        ok = Lookup(kLongDayNames, value, ignored);
        break;
      }
      case kStdDay:
      case kStdUnderDay:
      case kStdZeroDay:
        if (c.std == kStdUnderDay && !value.empty() && value[0] == ' ') value.remove_prefix(1);
        // The range is left open here, because the month and year that limit the day may come
        // later in the layout.
        ok = GetNum(value, c.std == kStdZeroDay, day);
        break;
      case kStdUnderYearDay:
      case kStdZeroYearDay:
        // Up to two padding spaces may stand in for missing digits, as in "  5"; the zero-padded
        // form skips none and needs three digits.
        for (int i = 0; i < 2; ++i) {
          if (c.std == kStdUnderYearDay && !value.empty() && value[0] == ' ') value.remove_prefix(1);
        }
        ok = GetNum3(value, c.std == kStdZeroYearDay, yday);
        break;
      case kStdHour:
        ok = GetNum(value, false, hour);
        if (hour < 0 || hour >= 24) range_err = "hour";
        break;
      case kStdHour12:
      case kStdZeroHour12:
        ok = GetNum(value, c.std == kStdZeroHour12, hour);
        // Both 0 and 12 pass on the 12-hour clock; AM or PM is applied after the loop.
        if (hour < 0 || hour > 12) range_err = "hour";
        break;
      case kStdMinute:
      case kStdZeroMinute:
        ok = GetNum(value, c.std == kStdZeroMinute, min);
        if (min < 0 || min >= 60) range_err = "minute";
        break;
      case kStdSecond:
      case kStdZeroSecond: {
        ok = GetNum(value, c.std == kStdZeroSecond, sec);
        // Second 60 is refused, so a leap second cannot be read.
        if (sec < 0 || sec >= 60) {
          range_err = "second";
          break;
        }
        // A fraction in the input that the layout does not mention is read
        // all the same.
        if (ok && value.size() >= 2 && CommaOrPeriod(value[0]) && IsDigitAt(value, 1)) {
          const Std next = NextChunk(layout).std;
          // A fraction element comes next and must find the fraction still in value, so nothing is
          // consumed here.
          if (next == kStdFracSecond0 || next == kStdFracSecond9) break;
          std::size_t n = 2;
          while (n < value.size() && IsDigitAt(value, n)) ++n;
          // The count n includes the separator, so ".25" is passed with n = 3.
          ok = ParseNanoseconds(value, n, nsec, range_err);
          value.remove_prefix(n);
        }
        break;
      }
      case kStdPM:
      case kStdpm: {
        if (value.size() < 2) {
          ok = false;
          break;
        }
        const std::string_view p = value.substr(0, 2);
        value.remove_prefix(2);
        const bool upper = c.std == kStdPM;
        // The case has to follow the layout: "PM" accepts AM or PM in capitals, "pm" the small
        // letters.
        if (p == (upper ? "PM" : "pm")) {
          pm_set = true;
        } else if (p == (upper ? "AM" : "am")) {
          am_set = true;
        } else {
          ok = false;
        }
        break;
      }
      case kStdISO8601TZ:
      case kStdISO8601ColonTZ:
      case kStdISO8601SecondsTZ:
      case kStdISO8601ShortTZ:
      case kStdISO8601ColonSecondsTZ:
      case kStdNumTZ:
      case kStdNumShortTZ:
      case kStdNumColonTZ:
      case kStdNumSecondsTz:
      case kStdNumColonSecondsTZ: {
        const Std s = c.std;
        if ((s == kStdISO8601TZ || s == kStdISO8601ShortTZ || s == kStdISO8601ColonTZ) && !value.empty() &&
            value[0] == 'Z') {
          value.remove_prefix(1);
          utc = true;
          break;
        }
        // Forms without seconds leave ss at "00", so one calculation serves them all.
        std::string_view sign, hh, mm, ss = "00";
        if (s == kStdISO8601ColonTZ || s == kStdNumColonTZ) {
          if (value.size() < 6 || value[3] != ':') {
            ok = false;
            break;
          }
          sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(4, 2);
          value.remove_prefix(6);
        } else if (s == kStdNumShortTZ || s == kStdISO8601ShortTZ) {
          if (value.size() < 3) {
            ok = false;
            break;
          }
          sign = value.substr(0, 1), hh = value.substr(1, 2), mm = "00";
          value.remove_prefix(3);
        } else if (s == kStdISO8601ColonSecondsTZ || s == kStdNumColonSecondsTZ) {
          if (value.size() < 9 || value[3] != ':' || value[6] != ':') {
            ok = false;
            break;
          }
          sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(4, 2), ss = value.substr(7, 2);
          value.remove_prefix(9);
        } else if (s == kStdISO8601SecondsTZ || s == kStdNumSecondsTz) {
          if (value.size() < 7) {
            ok = false;
            break;
          }
          sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(3, 2), ss = value.substr(5, 2);
          value.remove_prefix(7);
        } else {
          if (value.size() < 5) {
            ok = false;
            break;
          }
          sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(3, 2);
          value.remove_prefix(5);
        }
        std::int64_t hr = 0, mi = 0, se = 0;
        ok = Atoi(hh, hr) && Atoi(mm, mi) && Atoi(ss, se);
        // For "-07:30" this gives (7 * 60 + 30) * 60 = 27000, which the sign turns into -27000
        // seconds east of UTC.
        zone_offset = static_cast<int>((hr * 60 + mi) * 60 + se);
        if (sign[0] == '-') {
          zone_offset = -zone_offset;
        } else if (sign[0] != '+') {
          ok = false;
        }
        have_offset = ok;
        break;
      }
      case kStdTZ: {
        // UTC is handled before the general abbreviations, as it needs no lookup and must not
        // depend on the local zone.
        if (value.substr(0, 3) == "UTC") {
          utc = true;
          value.remove_prefix(3);
          break;
        }
        const std::size_t n = TimeZoneLength(value);
        if (n == 0) {
          ok = false;
          break;
        }
        zone_name = value.substr(0, n);
        value.remove_prefix(n);
        break;
      }
      case kStdFracSecond0: {
        // Exactly as many digits as the layout has.
        const std::size_t ndigit = 1 + static_cast<std::size_t>(c.frac_digits);
        if (value.size() < ndigit) {
          ok = false;
          break;
        }
        ok = ParseNanoseconds(value, ndigit, nsec, range_err);
        value.remove_prefix(ndigit);
        break;
      }
      case kStdFracSecond9: {
        if (value.size() < 2 || !CommaOrPeriod(value[0]) || value[1] < '0' || value[1] > '9') {
          break;  // the fraction was left out
        }
        // Any number of digits, even more than the layout asks for.
        std::size_t i = 0;
        while (i < 9 && i + 1 < value.size() && value[i + 1] >= '0' && value[i + 1] <= '9') ++i;
        ok = ParseNanoseconds(value, 1 + i, nsec, range_err);
        value.remove_prefix(1 + i);
        break;
      }
      case kStdNone: break;
    }
    // A range error goes first, since it is more precise than the general message and can be set
    // while ok is still true.
    if (!range_err.empty()) return parse_error(c.elem, value, ": " + range_err + " out of range");
    if (!ok) return parse_error(c.elem, value, "");
  }
  // Done after the loop because the layout may put PM before the hour. 12 PM stays 12, 12 AM
  // becomes 0, and 3 PM becomes 15.
  if (pm_set && hour < 12) {
    hour += 12;
  } else if (am_set && hour == 12) {
    hour = 0;
  }

  if (yday >= 0) {
    int d = 0;
    int m = 0;
    // In a leap year day 60 is February 29, and later days move down by one to fit the 365-day
    // table. Day 366 thus becomes 365, while in other years the range check below refuses it.
    if (IsLeap(year)) {
      if (yday == 31 + 29) {
        m = 2;
        d = 29;
      } else if (yday > 31 + 29) {
        --yday;
      }
    }
    if (yday < 1 || yday > 365) return parse_error("", value, ": day-of-year out of range");
    if (m == 0) {
      static constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
      // Dividing by 31 gives the month or the one before it, and the table corrects that. Day 60
      // of a common year gives 2; 59 days precede March, fewer than 60, so it becomes March 1.
      m = (yday - 1) / 31 + 1;
      if (kDaysBefore[m] < yday) ++m;
      d = yday - kDaysBefore[m - 1];
    }
    // A month or day that the value also gives must agree with the day of the year.
    if (month >= 0 && month != m) return parse_error("", value, ": day-of-year does not match month");
    month = m;
    if (day >= 0 && day != d) return parse_error("", value, ": day-of-year does not match day");
    day = d;
  } else {
    if (month < 0) month = 1;
    if (day < 0) day = 1;
  }
  // The month is within 1 to 12 by now, as DaysIn requires. Without a year in the layout the year
  // is 0, a leap year, so February 29 is accepted.
  if (day < 1 || day > DaysIn(month, year)) return parse_error("", value, ": day out of range");

  if (utc) return Time::Date(year, month, day, hour, min, sec, nsec, 0, "UTC");

  if (have_offset) {
    // The fields are first taken as UTC, and subtracting the offset then gives the true instant:
    // 12:00 at -18000 becomes 17:00 UTC.
    Time t = Time::Date(year, month, day, hour, min, sec, nsec, 0, "UTC");
    t = t.Add(std::chrono::seconds(-zone_offset));
    // The local zone, when it has this offset at that instant.
    LocalZone local = LocalZoneAt(t.Unix());
    // Needs the same offset and, if the value named a zone, the same name; otherwise the result
    // keeps the offset and name as they were read.
    if (local.offset == zone_offset && (zone_name.empty() || local.name == zone_name)) {
      return t.In(local.offset, local.name);
    }
    return t.In(zone_offset, zone_name);
  }

  if (!zone_name.empty()) {
    Time t = Time::Date(year, month, day, hour, min, sec, nsec, 0, "UTC");
    if (auto offset = LocalOffsetOfName(zone_name, t.Unix())) {
      t = t.Add(std::chrono::seconds(-*offset));
      // The zone is looked up again at the final instant, so 12:00 "EST" in a New York July comes
      // back as 13:00 EDT.
      LocalZone local = LocalZoneAt(t.Unix());
      return t.In(local.offset, local.name);
    }
    // An unknown abbreviation gets offset zero, except GMT+h.
    int offset = 0;
    // The length test keeps plain "GMT" at zero. Atoi takes the sign along, so "GMT-4" gives
    // -14400.
    if (zone_name.size() > 3 && zone_name.substr(0, 3) == "GMT") {
      std::int64_t h = 0;
      if (Atoi(zone_name.substr(3), h)) offset = static_cast<int>(h * 3600);
    }
    return t.In(offset, zone_name);
  }
  // A value without any zone information is taken as UTC, not as local time.
  return Time::Date(year, month, day, hour, min, sec, nsec, 0, "UTC");
}

}  // namespace platform::core
