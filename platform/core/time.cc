#include "platform/core/time.h"

#include <chrono>
#include <ctime>
#include <limits>
#include <optional>
#include <vector>

namespace platform::core {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

constexpr std::string_view kLongDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};
constexpr std::string_view kShortDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kShortMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kLongMonthNames[] = {"January", "February", "March",     "April",
                                                "May",     "June",     "July",      "August",
                                                "September", "October", "November", "December"};

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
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
  if (m <= 2) {
    if (yoe == 0) {
      yoe = 399;
      --era;
    } else {
      --yoe;
    }
  }
  const std::int64_t mp = (m + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(era) * 146097u +
                                   static_cast<std::uint64_t>(doe - 719468));
}

struct Civil {
  std::int64_t year;
  int month;
  int day;
};

Civil CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = FloorMod(z, 146097);
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

bool IsLeap(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysIn(int month, std::int64_t year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeap(year)) return 29;
  return kDays[month - 1];
}

struct LocalZone {
  int offset;
  std::string name;
};

LocalZone LocalZoneAt(std::int64_t sec) {
  std::tm tm{};
  const std::time_t t = static_cast<std::time_t>(sec);
  if (localtime_r(&t, &tm) == nullptr) return {0, "UTC"};
  return {static_cast<int>(tm.tm_gmtoff), tm.tm_zone != nullptr ? tm.tm_zone : ""};
}

// ---- layout elements ----

enum Std : int {
  kStdNone = 0,
  kStdLongMonth,      // "January"
  kStdMonth,          // "Jan"
  kStdNumMonth,       // "1"
  kStdZeroMonth,      // "01"
  kStdLongWeekDay,    // "Monday"
  kStdWeekDay,        // "Mon"
  kStdDay,            // "2"
  kStdUnderDay,       // "_2"
  kStdZeroDay,        // "02"
  kStdUnderYearDay,   // "__2"
  kStdZeroYearDay,    // "002"
  kStdHour,           // "15"
  kStdHour12,         // "3"
  kStdZeroHour12,     // "03"
  kStdMinute,         // "4"
  kStdZeroMinute,     // "04"
  kStdSecond,         // "5"
  kStdZeroSecond,     // "05"
  kStdLongYear,       // "2006"
  kStdYear,           // "06"
  kStdPM,             // "PM"
  kStdpm,             // "pm"
  kStdTZ,             // "MST"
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

bool NeedsDate(Std s) {
  return (s >= kStdLongMonth && s <= kStdZeroYearDay) || s == kStdLongYear || s == kStdYear;
}

struct Chunk {
  std::string_view prefix;
  Std std = kStdNone;
  std::string_view elem;   // the layout text of the element
  std::string_view suffix;
  int frac_digits = 0;     // for the fractional seconds
  char frac_sep = '.';
};

bool StartsWithLower(std::string_view s) { return !s.empty() && s[0] >= 'a' && s[0] <= 'z'; }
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
      default:
        break;
    }
  }
  Chunk c;
  c.prefix = layout;
  return c;
}

void AppendInt(std::string& out, std::int64_t x, int width) {
  std::uint64_t u = static_cast<std::uint64_t>(x);
  if (x < 0) {
    out.push_back('-');
    u = -u;
  }
  char buf[20];
  int i = sizeof buf;
  do {
    buf[--i] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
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
  if (c.std == kStdFracSecond9) {
    while (n > 0 && buf[n - 1] == '0') --n;
    if (n == 0) return;
  }
  out.push_back(c.frac_sep);
  out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

// ---- Time ----

Time Time::Unix(std::int64_t sec, std::int64_t nsec) {
  if (nsec < 0 || nsec >= 1'000'000'000) {
    std::int64_t n = nsec / 1'000'000'000;
    nsec -= n * 1'000'000'000;
    if (nsec < 0) {
      nsec += 1'000'000'000;
      --n;
    }
    sec = WrapAdd(sec, n);
  }
  Time t;
  t.sec_ = sec;
  t.nsec_ = static_cast<std::int32_t>(nsec);
  return t.Local();
}

Time Time::Date(std::int64_t year, int month, int day, int hour, int min, int sec, int nsec,
                int offset, std::string_view zone) {
  // Normalise the month into the year, then let the day count absorb the rest.
  std::int64_t m = static_cast<std::int64_t>(month) - 1;
  year += FloorDiv(m, 12);
  m = FloorMod(m, 12);
  std::int64_t s = static_cast<std::int64_t>(sec) + FloorDiv(nsec, 1'000'000'000);
  std::int64_t ns = FloorMod(nsec, 1'000'000'000);
  const std::int64_t days = DaysFromCivil(year, static_cast<int>(m) + 1, 1) + (day - 1);
  Time t;
  // Wrapping arithmetic: absurd years give absurd times, never overflow.
  const std::uint64_t total = static_cast<std::uint64_t>(days) * kSecondsPerDay +
                              static_cast<std::uint64_t>(static_cast<std::int64_t>(hour) * 3600) +
                              static_cast<std::uint64_t>(static_cast<std::int64_t>(min) * 60) +
                              static_cast<std::uint64_t>(s) - static_cast<std::uint64_t>(offset);
  t.sec_ = static_cast<std::int64_t>(total);
  t.nsec_ = static_cast<std::int32_t>(ns);
  t.offset_ = offset;
  t.zone_ = std::string(zone);
  return t;
}

std::int64_t Time::UnixMilli() const {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(sec_) * 1000u +
                                   static_cast<std::uint64_t>(nsec_ / 1'000'000));
}
std::int64_t Time::UnixNano() const {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(sec_) * 1'000'000'000u +
                                   static_cast<std::uint64_t>(nsec_));
}

std::int64_t Time::Year() const { return CivilFromDays(FloorDiv(LocalSec(), kSecondsPerDay)).year; }
int Time::Month() const { return CivilFromDays(FloorDiv(LocalSec(), kSecondsPerDay)).month; }
int Time::Day() const { return CivilFromDays(FloorDiv(LocalSec(), kSecondsPerDay)).day; }
int Time::Hour() const {
  return static_cast<int>(FloorMod(LocalSec(), kSecondsPerDay) / 3600);
}
int Time::Minute() const {
  return static_cast<int>(FloorMod(LocalSec(), 3600) / 60);
}
int Time::Second() const { return static_cast<int>(FloorMod(LocalSec(), 60)); }
int Time::Weekday() const {
  const std::int64_t days = FloorDiv(LocalSec(), kSecondsPerDay);
  return static_cast<int>(FloorMod(days + 4, 7));  // 1970-01-01 was a Thursday
}
int Time::YearDay() const {
  const std::int64_t days = FloorDiv(LocalSec(), kSecondsPerDay);
  return static_cast<int>(days - DaysFromCivil(CivilFromDays(days).year, 1, 1)) + 1;
}

Time Time::UTC() const { return In(0, "UTC"); }

Time Time::Local() const {
  LocalZone z = LocalZoneAt(sec_);
  Time t = *this;
  t.offset_ = z.offset;
  t.zone_ = std::move(z.name);
  return t;
}

Time Time::In(int offset, std::string_view zone) const {
  Time t = *this;
  t.offset_ = offset;
  t.zone_ = std::string(zone);
  return t;
}

Time Time::Add(Duration d) const {
  const std::int64_t n = d.count();
  std::int64_t dsec = n / 1'000'000'000;
  std::int64_t nsec = nsec_ + n % 1'000'000'000;
  if (nsec >= 1'000'000'000) {
    ++dsec;
    nsec -= 1'000'000'000;
  } else if (nsec < 0) {
    --dsec;
    nsec += 1'000'000'000;
  }
  Time t = *this;
  t.sec_ = WrapAdd(t.sec_, dsec);
  t.nsec_ = static_cast<std::int32_t>(nsec);
  return t;
}

Duration Time::Sub(const Time& u) const {
  const __int128 d = (static_cast<__int128>(sec_) - u.sec_) * 1'000'000'000 + (nsec_ - u.nsec_);
  if (d > std::numeric_limits<std::int64_t>::max()) return Duration::max();
  if (d < std::numeric_limits<std::int64_t>::min()) return Duration::min();
  return Duration(static_cast<std::int64_t>(d));
}

void Time::AppendFormat(std::string& out, std::string_view layout) const {
  const std::int64_t local = LocalSec();
  const std::int64_t days = FloorDiv(local, kSecondsPerDay);
  const std::int64_t secs_of_day = FloorMod(local, kSecondsPerDay);
  bool have_date = false;
  Civil civil{};
  int yday = 0;
  const int hour = static_cast<int>(secs_of_day / 3600);
  const int min = static_cast<int>(secs_of_day % 3600 / 60);
  const int sec = static_cast<int>(secs_of_day % 60);

  while (!layout.empty()) {
    const Chunk c = NextChunk(layout);
    out.append(c.prefix);
    if (c.std == kStdNone) break;
    layout = c.suffix;
    if (!have_date && NeedsDate(c.std)) {
      civil = CivilFromDays(days);
      yday = static_cast<int>(days - DaysFromCivil(civil.year, 1, 1)) + 1;
      have_date = true;
    }
    switch (c.std) {
      case kStdYear: {
        std::int64_t y = civil.year < 0 ? -civil.year : civil.year;
        AppendInt(out, y % 100, 2);
        break;
      }
      case kStdLongYear: AppendInt(out, civil.year, 4); break;
      case kStdMonth: out.append(kShortMonthNames[civil.month - 1]); break;
      case kStdLongMonth: out.append(kLongMonthNames[civil.month - 1]); break;
      case kStdNumMonth: AppendInt(out, civil.month, 0); break;
      case kStdZeroMonth: AppendInt(out, civil.month, 2); break;
      case kStdWeekDay: out.append(kShortDayNames[Weekday()]); break;
      case kStdLongWeekDay: out.append(kLongDayNames[Weekday()]); break;
      case kStdDay: AppendInt(out, civil.day, 0); break;
      case kStdUnderDay:
        if (civil.day < 10) out.push_back(' ');
        AppendInt(out, civil.day, 0);
        break;
      case kStdZeroDay: AppendInt(out, civil.day, 2); break;
      case kStdUnderYearDay:
        if (yday < 100) {
          out.push_back(' ');
          if (yday < 10) out.push_back(' ');
        }
        AppendInt(out, yday, 0);
        break;
      case kStdZeroYearDay: AppendInt(out, yday, 3); break;
      case kStdHour: AppendInt(out, hour, 2); break;
      case kStdHour12:
      case kStdZeroHour12: {
        // Noon is 12PM, midnight is 12AM.
        const int hr = hour % 12 == 0 ? 12 : hour % 12;
        AppendInt(out, hr, c.std == kStdZeroHour12 ? 2 : 0);
        break;
      }
      case kStdMinute: AppendInt(out, min, 0); break;
      case kStdZeroMinute: AppendInt(out, min, 2); break;
      case kStdSecond: AppendInt(out, sec, 0); break;
      case kStdZeroSecond: AppendInt(out, sec, 2); break;
      case kStdPM: out.append(hour >= 12 ? "PM" : "AM"); break;
      case kStdpm: out.append(hour >= 12 ? "pm" : "am"); break;
      case kStdISO8601TZ:
      case kStdISO8601ColonTZ:
      case kStdISO8601SecondsTZ:
      case kStdISO8601ShortTZ:
      case kStdISO8601ColonSecondsTZ:
      case kStdNumTZ:
      case kStdNumColonTZ:
      case kStdNumSecondsTz:
      case kStdNumShortTZ:
      case kStdNumColonSecondsTZ: {
        const bool iso = c.std >= kStdISO8601TZ && c.std <= kStdISO8601ColonSecondsTZ;
        if (offset_ == 0 && iso) {
          out.push_back('Z');
          break;
        }
        int zone = offset_ / 60;
        int abs_offset = offset_;
        if (zone < 0) {
          out.push_back('-');
          zone = -zone;
          abs_offset = -abs_offset;
        } else {
          out.push_back('+');
        }
        AppendInt(out, zone / 60, 2);
        const bool colon = c.std == kStdISO8601ColonTZ || c.std == kStdNumColonTZ ||
                           c.std == kStdISO8601ColonSecondsTZ || c.std == kStdNumColonSecondsTZ;
        if (colon) out.push_back(':');
        if (c.std != kStdNumShortTZ && c.std != kStdISO8601ShortTZ) AppendInt(out, zone % 60, 2);
        if (c.std == kStdISO8601SecondsTZ || c.std == kStdNumSecondsTz ||
            c.std == kStdNumColonSecondsTZ || c.std == kStdISO8601ColonSecondsTZ) {
          if (colon) out.push_back(':');
          AppendInt(out, abs_offset % 60, 2);
        }
        break;
      }
      case kStdTZ: {
        if (!zone_.empty()) {
          out.append(zone_);
          break;
        }
        // No abbreviation known: show the offset as -0700.
        int zone = offset_ / 60;
        if (zone < 0) {
          out.push_back('-');
          zone = -zone;
        } else {
          out.push_back('+');
        }
        AppendInt(out, zone / 60, 2);
        AppendInt(out, zone % 60, 2);
        break;
      }
      case kStdFracSecond0:
      case kStdFracSecond9: AppendNano(out, nsec_, c); break;
      case kStdNone: break;
    }
  }
}

std::string Time::Format(std::string_view layout) const {
  std::string out;
  out.reserve(layout.size() + 10);
  AppendFormat(out, layout);
  return out;
}

std::string Time::String() const { return Format(kDefaultTimeLayout); }

std::string Time::GoString() const {
  std::string out = "time.Date(";
  AppendInt(out, Year(), 0);
  out += ", time.";
  out.append(kLongMonthNames[Month() - 1]);
  for (int v : {Day(), Hour(), Minute(), Second(), Nanosecond()}) {
    out += ", ";
    AppendInt(out, v, 0);
  }
  out += ", ";
  if (offset_ == 0 && zone_ == "UTC") {
    out += "time.UTC";
  } else {
    out += "time.Location(" + internal::QuoteTimeText(zone_) + ")";
  }
  out.push_back(')');
  return out;
}

Time Now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  return Time::Unix(FloorDiv(ns, 1'000'000'000), FloorMod(ns, 1'000'000'000));
}

std::string Format(const Time& t, std::string_view layout) { return t.Format(layout); }

// ---- parsing ----

std::string TimeParseError::Message() const {
  if (message_.empty()) {
    return "parsing time " + internal::QuoteTimeText(value_) + " as " +
           internal::QuoteTimeText(layout_) + ": cannot parse " +
           internal::QuoteTimeText(value_elem_) + " as " + internal::QuoteTimeText(layout_elem_);
  }
  return "parsing time " + internal::QuoteTimeText(value_) + message_;
}

namespace {

// Go's getnum: one or two digits (exactly two when fixed).
bool GetNum(std::string_view& s, bool fixed, int& n) {
  if (!IsDigitAt(s, 0)) return false;
  if (!IsDigitAt(s, 1)) {
    if (fixed) return false;
    n = s[0] - '0';
    s.remove_prefix(1);
    return true;
  }
  n = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  return true;
}

bool GetNum3(std::string_view& s, bool fixed, int& n) {
  n = 0;
  std::size_t i = 0;
  for (; i < 3 && IsDigitAt(s, i); ++i) n = n * 10 + (s[i] - '0');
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
    if (v > (std::uint64_t{1} << 63) / 10) return false;
    v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
    if (v > (std::uint64_t{1} << 63)) return false;
  }
  if (i != s.size()) return false;
  x = neg ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
  return true;
}

// Removes prefix from value, any run of spaces matching any other.
bool Skip(std::string_view& value, std::string_view prefix) {
  while (!prefix.empty()) {
    if (prefix[0] == ' ') {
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

bool MatchFold(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c1 = a[i];
    char c2 = b[i];
    if (c1 != c2) {
      c1 = static_cast<char>(c1 | ('a' - 'A'));
      c2 = static_cast<char>(c2 | ('a' - 'A'));
      if (c1 != c2 || c1 < 'a' || c1 > 'z') return false;
    }
  }
  return true;
}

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
  if (i == 1 || x > 23) return 0;
  return i;
}

// The length of the zone abbreviation at the start of value, or 0. Zone
// names are unpredictable; this accepts what Go accepts.
std::size_t TimeZoneLength(std::string_view value) {
  if (value.size() < 3) return 0;
  if (value.substr(0, 4) == "ChST" || value.substr(0, 4) == "MeST") return 4;
  if (value.substr(0, 3) == "GMT") return 3 + SignedOffsetLength(value.substr(3));
  if (value[0] == '+' || value[0] == '-') return SignedOffsetLength(value);
  std::size_t upper = 0;
  while (upper < 6 && upper < value.size() && value[upper] >= 'A' && value[upper] <= 'Z') ++upper;
  switch (upper) {
    case 3: return 3;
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
  for (int k = -6; k <= 6; ++k) {
    LocalZone z = LocalZoneAt(static_cast<std::int64_t>(static_cast<std::uint64_t>(unix) +
                                                         static_cast<std::uint64_t>(k * 30 * kSecondsPerDay)));
    bool seen = false;
    for (const LocalZone& known : zones) seen = seen || (known.name == z.name && known.offset == z.offset);
    if (!seen) zones.push_back(std::move(z));
  }
  for (const LocalZone& z : zones) {
    if (z.name != name) continue;
    const LocalZone actual = LocalZoneAt(static_cast<std::int64_t>(static_cast<std::uint64_t>(unix) -
                                                                   static_cast<std::uint64_t>(z.offset)));
    if (actual.name == z.name) return actual.offset;
  }
  for (const LocalZone& z : zones) {
    if (z.name == name) return z.offset;
  }
  return std::nullopt;
}

bool CommaOrPeriod(char c) { return c == '.' || c == ','; }

// Reads the fraction value[0..nbytes) (separator included) as nanoseconds.
bool ParseNanoseconds(std::string_view value, std::size_t nbytes, int& ns, std::string& range_err) {
  if (!CommaOrPeriod(value[0])) return false;
  if (nbytes > 10) nbytes = 10;
  std::int64_t v = 0;
  if (!Atoi(value.substr(1, nbytes - 1), v)) return false;
  if (v < 0) {
    range_err = "fractional second";
    return true;
  }
  for (std::size_t i = 0; i < 10 - nbytes; ++i) v *= 10;
  ns = static_cast<int>(v);
  return true;
}

}  // namespace

Result<Time> Parse(std::string_view layout, std::string_view value) {
  const std::string_view orig_layout = layout;
  const std::string_view orig_value = value;
  std::string range_err;
  bool am_set = false;
  bool pm_set = false;
  std::int64_t year = 0;
  int month = -1, day = -1, yday = -1;
  int hour = 0, min = 0, sec = 0, nsec = 0;
  bool utc = false;
  int zone_offset = -1;
  bool have_offset = false;
  std::string_view zone_name;

  auto parse_error = [&](std::string_view layout_elem, std::string_view value_elem,
                         std::string message) {
    return Fail(MakeError<TimeParseError>(std::string(orig_layout), std::string(orig_value),
                                          std::string(layout_elem), std::string(value_elem),
                                          std::move(message)));
  };

  for (;;) {
    const Chunk c = NextChunk(layout);
    if (!Skip(value, c.prefix)) return parse_error(c.prefix, value, "");
    if (c.std == kStdNone) {
      if (!value.empty()) {
        return parse_error("", value, ": extra text: " + internal::QuoteTimeText(value));
      }
      break;
    }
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
        year = y >= 69 ? y + 1900 : y + 2000;  // Unix time starts in 1969 in some zones
        break;
      }
      case kStdLongYear:
        if (value.size() < 4 || !IsDigitAt(value, 0)) {
          ok = false;
          break;
        }
        ok = Atoi(value.substr(0, 4), year);
        value.remove_prefix(4);
        break;
      case kStdMonth:
        ok = Lookup(kShortMonthNames, value, month);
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
        ok = GetNum(value, c.std == kStdZeroDay, day);
        break;
      case kStdUnderYearDay:
      case kStdZeroYearDay:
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
        if (sec < 0 || sec >= 60) {
          range_err = "second";
          break;
        }
        // A fraction in the input that the layout does not mention is read
        // all the same.
        if (ok && value.size() >= 2 && CommaOrPeriod(value[0]) && IsDigitAt(value, 1)) {
          const Std next = NextChunk(layout).std;
          if (next == kStdFracSecond0 || next == kStdFracSecond9) break;
          std::size_t n = 2;
          while (n < value.size() && IsDigitAt(value, n)) ++n;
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
        if ((s == kStdISO8601TZ || s == kStdISO8601ShortTZ || s == kStdISO8601ColonTZ) &&
            !value.empty() && value[0] == 'Z') {
          value.remove_prefix(1);
          utc = true;
          break;
        }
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
          sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(4, 2),
          ss = value.substr(7, 2);
          value.remove_prefix(9);
        } else if (s == kStdISO8601SecondsTZ || s == kStdNumSecondsTz) {
          if (value.size() < 7) {
            ok = false;
            break;
          }
          sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(3, 2),
          ss = value.substr(5, 2);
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
    if (!range_err.empty()) return parse_error(c.elem, value, ": " + range_err + " out of range");
    if (!ok) return parse_error(c.elem, value, "");
  }
  if (pm_set && hour < 12) {
    hour += 12;
  } else if (am_set && hour == 12) {
    hour = 0;
  }

  if (yday >= 0) {
    int d = 0;
    int m = 0;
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
      static constexpr int kDaysBefore[] = {0,   31,  59,  90,  120, 151, 181,
                                            212, 243, 273, 304, 334, 365};
      m = (yday - 1) / 31 + 1;
      if (kDaysBefore[m] < yday) ++m;
      d = yday - kDaysBefore[m - 1];
    }
    if (month >= 0 && month != m) return parse_error("", value, ": day-of-year does not match month");
    month = m;
    if (day >= 0 && day != d) return parse_error("", value, ": day-of-year does not match day");
    day = d;
  } else {
    if (month < 0) month = 1;
    if (day < 0) day = 1;
  }
  if (day < 1 || day > DaysIn(month, year)) return parse_error("", value, ": day out of range");

  if (utc) return Time::Date(year, month, day, hour, min, sec, nsec, 0, "UTC");

  if (have_offset) {
    Time t = Time::Date(year, month, day, hour, min, sec, nsec, 0, "UTC");
    t = t.Add(std::chrono::seconds(-zone_offset));
    // The local zone, when it has this offset at that instant.
    LocalZone local = LocalZoneAt(t.Unix());
    if (local.offset == zone_offset && (zone_name.empty() || local.name == zone_name)) {
      return t.In(local.offset, local.name);
    }
    return t.In(zone_offset, zone_name);
  }

  if (!zone_name.empty()) {
    Time t = Time::Date(year, month, day, hour, min, sec, nsec, 0, "UTC");
    if (auto offset = LocalOffsetOfName(zone_name, t.Unix())) {
      t = t.Add(std::chrono::seconds(-*offset));
      LocalZone local = LocalZoneAt(t.Unix());
      return t.In(local.offset, local.name);
    }
    // An unknown abbreviation gets offset zero, except GMT+h.
    int offset = 0;
    if (zone_name.size() > 3 && zone_name.substr(0, 3) == "GMT") {
      std::int64_t h = 0;
      if (Atoi(zone_name.substr(3), h)) offset = static_cast<int>(h * 3600);
    }
    return t.In(offset, zone_name);
  }
  return Time::Date(year, month, day, hour, min, sec, nsec, 0, "UTC");
}

}  // namespace platform::core
