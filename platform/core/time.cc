/*
 * Converts between instants, civil fields and text in the zone a Time carries. The getters and
 * AppendFormat add offset_ to sec_ through LocalSec, split the sum by floor division into a day
 * number and the seconds of that day, and let CivilFromDays turn the day number into a date.
 * Changing the zone replaces only offset_ and zone_, never the instant. Unix, Date and Add keep
 * nsec_ within [0, 1e9), also before the epoch, and Compare relies on that.
 */
#include "platform/core/time.h"

#include <chrono>
#include <limits>

#include "platform/core/time_layout.h"

namespace platform::core {

using namespace time_internal;

// ---- Time ----

Time Time::Unix(std::int64_t sec, std::int64_t nsec) {
  // Moves whole seconds out of nsec. Division truncates toward zero, so a negative remainder
  // borrows one more second: nsec = -1 gives n = 0, then nsec = 999,999,999 and n = -1.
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

Time Time::Date(std::int64_t year, int month, int day, int hour, int min, int sec, int nsec, int offset,
                std::string_view zone) {
  // Normalise the month into the year, then let the day count absorb the rest.
  std::int64_t m = static_cast<std::int64_t>(month) - 1;
  // Floor division also handles months below 1: month 14 of 2023 becomes February 2024, and month
  // 0 becomes December of the year before.
  year += FloorDiv(m, 12);
  m = FloorMod(m, 12);
  std::int64_t s = static_cast<std::int64_t>(sec) + FloorDiv(nsec, 1'000'000'000);
  std::int64_t ns = FloorMod(nsec, 1'000'000'000);
  // Counting from the first of the month lets any day number through: October 32 is October 1 plus
  // 31 days, and day 0 is the last day of the month before.
  const std::int64_t days = DaysFromCivil(year, static_cast<int>(m) + 1, 1) + (day - 1);
  Time t;
  // Wrapping arithmetic: absurd years give absurd times, never overflow.
  const std::uint64_t total = static_cast<std::uint64_t>(days) * kSecondsPerDay +
                              static_cast<std::uint64_t>(static_cast<std::int64_t>(hour) * 3600) +
                              static_cast<std::uint64_t>(static_cast<std::int64_t>(min) * 60) +
                              static_cast<std::uint64_t>(s) - static_cast<std::uint64_t>(offset);
  // The fields are wall clock time, so the offset was subtracted to reach UTC: 12:00 at offset
  // 3600 is stored as 11:00 UTC.
  t.sec_ = static_cast<std::int64_t>(total);
  t.nsec_ = static_cast<std::int32_t>(ns);
  t.offset_ = offset;
  t.zone_ = std::string(zone);
  return t;
}

std::int64_t Time::UnixMilli() const {
  // Unsigned arithmetic wraps where signed overflow would be undefined. As nsec_ counts forward
  // from sec_, one millisecond before the epoch is sec_ = -1 and nsec_ = 999,000,000, giving -1000
  // + 999 = -1.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(sec_) * 1000u +
                                   static_cast<std::uint64_t>(nsec_ / 1'000'000));
}
std::int64_t Time::UnixNano() const {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(sec_) * 1'000'000'000u +
                                   static_cast<std::uint64_t>(nsec_));
}

// Floor division matters before the epoch: second -1 belongs to day -1, December 31, 1969, where
// truncation would give day 0.
std::int64_t Time::Year() const { return CivilFromDays(FloorDiv(LocalSec(), kSecondsPerDay)).year; }
int Time::Month() const { return CivilFromDays(FloorDiv(LocalSec(), kSecondsPerDay)).month; }
int Time::Day() const { return CivilFromDays(FloorDiv(LocalSec(), kSecondsPerDay)).day; }
// The floor modulo is not negative, so second -1 counts as 86399 of its day and gives hour 23.
int Time::Hour() const { return static_cast<int>(FloorMod(LocalSec(), kSecondsPerDay) / 3600); }
int Time::Minute() const { return static_cast<int>(FloorMod(LocalSec(), 3600) / 60); }
int Time::Second() const { return static_cast<int>(FloorMod(LocalSec(), 60)); }
int Time::Weekday() const {
  const std::int64_t days = FloorDiv(LocalSec(), kSecondsPerDay);
  // Day 0 gives 4, and the floor modulo keeps earlier days in 0..6: day -5 gives 6, a Saturday.
  return static_cast<int>(FloorMod(days + 4, 7));  // 1970-01-01 was a Thursday
}
int Time::YearDay() const {
  const std::int64_t days = FloorDiv(LocalSec(), kSecondsPerDay);
  return static_cast<int>(days - DaysFromCivil(CivilFromDays(days).year, 1, 1)) + 1;
}

Time Time::UTC() const { return In(0, "UTC"); }

Time Time::Local() const {
  // The offset is looked up for this very instant, so two times in the same local zone may carry
  // different offsets, as in summer and winter.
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
  // The remainder has the sign of n, so the sum lies between -1e9 and 2e9 and a single carry or
  // borrow is enough. Adding -500 ms to nsec_ = 200,000,000 gives -300,000,000, which becomes
  // 700,000,000 with one second less.
  std::int64_t nsec = nsec_ + n % 1'000'000'000;
  if (nsec >= 1'000'000'000) {
    ++dsec;
    nsec -= 1'000'000'000;
  } else if (nsec < 0) {
    --dsec;
    nsec += 1'000'000'000;
  }
  // The copy keeps offset_ and zone_, even if the new instant falls where the local zone would use
  // another offset.
  Time t = *this;
  t.sec_ = WrapAdd(t.sec_, dsec);
  t.nsec_ = static_cast<std::int32_t>(nsec);
  return t;
}

Duration Time::Sub(const Time& u) const {
  // The difference is worked out in 128 bits because about 292 years of nanoseconds already fill
  // an int64; only then is it clamped.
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
    // Literal text goes out before the check for the end, so that what follows the last layout
    // element is not lost.
    out.append(c.prefix);
    if (c.std == kStdNone) break;
    layout = c.suffix;
    // The date is computed once, at the first element that needs it, so a layout with only clock
    // fields skips that work. Each case below that reads civil or yday depends on NeedsDate being
    // true for it: with civil still zero, the month names would be indexed at -1.
    if (!have_date && NeedsDate(c.std)) {
      civil = CivilFromDays(days);
      yday = static_cast<int>(days - DaysFromCivil(civil.year, 1, 1)) + 1;
      have_date = true;
    }
    switch (c.std) {
      case kStdYear: {
        // The two-digit year drops the sign, since % would otherwise give a negative remainder.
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
        // Pads with spaces to three columns: day 7 gets two, day 42 one.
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
        // Relies on the ISO 8601 elements standing together in the enumeration, between these two.
        // Only they write Z for offset zero; the numeric ones write +00 and so on.
        const bool iso = c.std >= kStdISO8601TZ && c.std <= kStdISO8601ColonSecondsTZ;
        if (offset_ == 0 && iso) {
          out.push_back('Z');
          break;
        }
        // Works in whole minutes, with the sign written first: offset -12600 is -210 minutes, so
        // '-', then 210 / 60 = 03 and 210 % 60 = 30.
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
        // The short forms stop at the hours, so an offset of five and a half hours shows as +05.
        if (c.std != kStdNumShortTZ && c.std != kStdISO8601ShortTZ) AppendInt(out, zone % 60, 2);
        if (c.std == kStdISO8601SecondsTZ || c.std == kStdNumSecondsTz || c.std == kStdNumColonSecondsTZ ||
            c.std == kStdISO8601ColonSecondsTZ) {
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
  // The extra 10 bytes are only a guess at growth, as names can be longer than their layout
  // element; the string still grows if needed.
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
  // Both must match: a zone at offset zero under another name is written as a Location with that
  // name.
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
  // Floor division and modulo give a nanosecond part already in [0, 1e9), even for a clock set
  // before the epoch.
  return Time::Unix(FloorDiv(ns, 1'000'000'000), FloorMod(ns, 1'000'000'000));
}

std::string Format(const Time& t, std::string_view layout) { return t.Format(layout); }

}  // namespace platform::core
