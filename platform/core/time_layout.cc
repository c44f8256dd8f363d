/*
 * Holds the calendar arithmetic, local zone lookup and layout lexer that time formatting and
 * parsing build on. Civil dates and day counts convert into each other through 400-year eras whose
 * years begin in March, and floor division keeps dates before the epoch on the same path.
 * NextChunk splits a layout at its first element, and a caller goes on by passing the returned
 * suffix back in; the pieces are views into the layout, which must outlive them.
 */
#include "platform/core/time_layout.h"

#include <ctime>

namespace platform::core::time_internal {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  // C++ division truncates towards zero, so an inexact quotient of operands with unlike signs is
  // one too high: -1 / 400 gives 0 and becomes -1.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The remainder of a / b with the sign of b; never overflows.
std::int64_t FloorMod(std::int64_t a, std::int64_t b) {
  const std::int64_t r = a % b;
  return r != 0 && ((r < 0) != (b < 0)) ? r + b : r;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
// Years too large for the result wrap around rather than overflow.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // The year counts from March, so that the leap day ends it.
  std::int64_t era = FloorDiv(y, 400);
  std::int64_t yoe = FloorMod(y, 400);
  // January and February belong to the March-based year before. The borrow is made within the era,
  // as y - 1 would overflow for the smallest year.
  if (m <= 2) {
    if (yoe == 0) {
      yoe = 399;
      --era;
    } else {
      --yoe;
    }
  }
  const std::int64_t mp = (m + 9) % 12;
  // (153 * mp + 2) / 5 is the number of days before month mp, counted from March: 0, 31 and 61 for
  // mp 0, 1 and 2.
  const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 days lie between 0000-03-01 and 1970-01-01. The latter has era 4 and doe 135080, and 4
  // * 146097 + 135080 - 719468 is 0.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(era) * 146097u +
                                   static_cast<std::uint64_t>(doe - 719468));
}

Civil CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = FloorMod(z, 146097);
  // The corrections cancel the leap days before the division, so the last day of an era, doe
  // 146096, gives (146096 - 100 + 4 - 1) / 365 = 399 and not 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February fall in the calendar year after the one their March-based year started
  // in.
  return {yoe + era * 400 + (m <= 2), m, d};
}

bool IsLeap(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month must be 1 to 12, as it indexes the table unchecked.
int DaysIn(int month, std::int64_t year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeap(year)) return 29;
  return kDays[month - 1];
}

LocalZone LocalZoneAt(std::int64_t sec) {
  std::tm tm{};
  const std::time_t t = static_cast<std::time_t>(sec);
  // The call fails when the year does not fit the int in std::tm; such instants count as UTC.
  if (localtime_r(&t, &tm) == nullptr) return {0, "UTC"};
  return {static_cast<int>(tm.tm_gmtoff), tm.tm_zone != nullptr ? tm.tm_zone : ""};
}

// The range test relies on the order of Std: month, weekday and day elements form one block, while
// the two years come after the clock elements and are tested apart.
bool NeedsDate(Std s) { return (s >= kStdLongMonth && s <= kStdZeroYearDay) || s == kStdLongYear || s == kStdYear; }

bool StartsWithLower(std::string_view s) { return !s.empty() && s[0] >= 'a' && s[0] <= 'z'; }
// An index past the end is simply not a digit, so callers can look ahead without a length check.
bool IsDigitAt(std::string_view s, std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// The first layout element in layout, with the text before and after it.
Chunk NextChunk(std::string_view layout) {
  auto make = [&](std::size_t start, std::size_t len, Std std) {
    Chunk c;
    c.prefix = layout.substr(0, start);
    c.std = std;
    c.elem = layout.substr(start, len);
    c.suffix = layout.substr(start + len);
    return c;
  };
  auto at = [&](std::size_t i, std::string_view s) { return layout.substr(i, s.size()) == s; };
  for (std::size_t i = 0; i < layout.size(); ++i) {
    switch (layout[i]) {
      case 'J':
        if (at(i, "Jan")) {
          if (at(i, "January")) return make(i, 7, kStdLongMonth);
          // A lower-case letter after the short name makes it part of a word, so "Month" stays
          // literal text.
          if (!StartsWithLower(layout.substr(i + 3))) return make(i, 3, kStdMonth);
        }
        break;
      case 'M':
        if (at(i, "Mon")) {
          if (at(i, "Monday")) return make(i, 6, kStdLongWeekDay);
          if (!StartsWithLower(layout.substr(i + 3))) return make(i, 3, kStdWeekDay);
        }
        if (at(i, "MST")) return make(i, 3, kStdTZ);
        break;
      case '0':
        if (i + 1 < layout.size() && layout[i + 1] >= '1' && layout[i + 1] <= '6') {
          // Indexed by the second digit, so the entries must stay in the order "01" to "06".
          static constexpr Std k0x[] = {kStdZeroMonth,  kStdZeroDay,    kStdZeroHour12,
                                        kStdZeroMinute, kStdZeroSecond, kStdYear};
          return make(i, 2, k0x[layout[i + 1] - '1']);
        }
        if (at(i, "002")) return make(i, 3, kStdZeroYearDay);
        break;
      case '1':
        if (at(i, "15")) return make(i, 2, kStdHour);
        return make(i, 1, kStdNumMonth);
      case '2':
        if (at(i, "2006")) return make(i, 4, kStdLongYear);
        return make(i, 1, kStdDay);
      case '_':
        if (i + 1 < layout.size() && layout[i + 1] == '2') {
          // "_2006" is a literal underscore and the long year.
          if (at(i + 1, "2006")) return make(i + 1, 4, kStdLongYear);
          return make(i, 2, kStdUnderDay);
        }
        if (at(i, "__2")) return make(i, 3, kStdUnderYearDay);
        break;
      case '3': return make(i, 1, kStdHour12);
      case '4': return make(i, 1, kStdMinute);
      case '5': return make(i, 1, kStdSecond);
      case 'P':
        if (at(i, "PM")) return make(i, 2, kStdPM);
        break;
      case 'p':
        if (at(i, "pm")) return make(i, 2, kStdpm);
        break;
      case '-':
        // Longer forms go first, since "-07" is a prefix of them all and would leave the rest
        // behind as literal text.
        if (at(i, "-070000")) return make(i, 7, kStdNumSecondsTz);
        if (at(i, "-07:00:00")) return make(i, 9, kStdNumColonSecondsTZ);
        if (at(i, "-0700")) return make(i, 5, kStdNumTZ);
        if (at(i, "-07:00")) return make(i, 6, kStdNumColonTZ);
        if (at(i, "-07")) return make(i, 3, kStdNumShortTZ);
        break;
      case 'Z':
        if (at(i, "Z070000")) return make(i, 7, kStdISO8601SecondsTZ);
        if (at(i, "Z07:00:00")) return make(i, 9, kStdISO8601ColonSecondsTZ);
        if (at(i, "Z0700")) return make(i, 5, kStdISO8601TZ);
        if (at(i, "Z07:00")) return make(i, 6, kStdISO8601ColonTZ);
        if (at(i, "Z07")) return make(i, 3, kStdISO8601ShortTZ);
        break;
      case '.':
      case ',':
        if (i + 1 < layout.size() && (layout[i + 1] == '0' || layout[i + 1] == '9')) {
          const char ch = layout[i + 1];
          std::size_t j = i + 1;
          while (j < layout.size() && layout[j] == ch) ++j;
          // Only a run of digits that ends here is a fractional second.
          if (!IsDigitAt(layout, j)) {
            Chunk c = make(i, j - i, ch == '0' ? kStdFracSecond0 : kStdFracSecond9);
            c.frac_digits = static_cast<int>(j - (i + 1));
            c.frac_sep = layout[i];
            return c;
          }
        }
        break;
      default: break;
    }
  }
  Chunk c;
  // With no element left, the whole layout is literal and std stays kStdNone, which ends a
  // caller's loop.
  c.prefix = layout;
  return c;
}

void AppendInt(std::string& out, std::int64_t x, int width) {
  std::uint64_t u = static_cast<std::uint64_t>(x);
  if (x < 0) {
    out.push_back('-');
    // Negating the unsigned value gives the right magnitude even for the smallest int64, which has
    // no positive counterpart.
    u = -u;
  }
  char buf[20];
  int i = sizeof buf;
  do {
    buf[--i] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  // The width counts digits without the sign, so -5 at width 2 becomes "-05".
  for (int w = static_cast<int>(sizeof buf) - i; w < width; ++w) out.push_back('0');
  out.append(buf + i, sizeof buf - static_cast<std::size_t>(i));
}

void AppendNano(std::string& out, int nsec, const Chunk& c) {
  char buf[9];
  int u = nsec;
  for (int i = 8; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + u % 10);
    u /= 10;
  }
  int n = c.frac_digits > 9 ? 9 : c.frac_digits;
  // Trailing zeros go, so 120000000 ns under ".999" gives ".12"; a zero fraction drops the
  // separator too.
  if (c.std == kStdFracSecond9) {
    while (n > 0 && buf[n - 1] == '0') --n;
    if (n == 0) return;
  }
  out.push_back(c.frac_sep);
  out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace platform::core::time_internal
