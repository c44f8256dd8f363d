/*
 * Calendar arithmetic works on civil seconds, the clock reading taken as if it were UTC, and is
 * then mapped back to an instant. AddDate moves the civil date, takes the zone from the original
 * time, and has Resolve choose among the instants InstantsOf finds.
 */
#include "platform/cron/zone.h"

#include <algorithm>

namespace platform::cron {

namespace {

int LocalOffsetAt(std::int64_t sec) { return core::Time::Unix(sec).Offset(); }

constexpr std::int64_t kMaxYear = 1'000'000'000;

}  // namespace

Zone Zone::Of(const core::Time& t) {
  Zone z;
  core::Time local = t.Local();
  // Both must match: a time with the local offset but another zone name keeps its fixed offset.
  if (local.Offset() == t.Offset() && local.ZoneName() == t.ZoneName()) {
    z.local_ = true;
  } else {
    z.offset_ = t.Offset();
    z.name_ = t.ZoneName();
  }
  return z;
}

core::Time Zone::At(std::int64_t sec) const {
  core::Time t = core::Time::Unix(sec);
  return local_ ? t : t.In(offset_, name_);
}

std::vector<std::int64_t> Zone::InstantsOf(std::int64_t wall) const {
  if (!local_) return {wall - offset_};
  std::vector<std::int64_t> out;
  // Offsets in force a day either side cover any change near wall.
  for (std::int64_t probe : {wall - 86400, wall, wall + 86400}) {
    const int offset = LocalOffsetAt(probe);
    const std::int64_t at = wall - offset;
    // An offset counts only if it holds at the instant it yields. In New York on 2026-03-08, 02:30
    // at -5h is 07:30 UTC, where -4h already holds, and at -4h is 06:30 UTC, where -5h still
    // holds, so none is left.
    if (LocalOffsetAt(at) != offset) continue;
    if (std::find(out.begin(), out.end(), at) == out.end()) out.push_back(at);
  }
  std::sort(out.begin(), out.end());
  return out;
}

core::Time Zone::Resolve(std::int64_t wall) const {
  std::vector<std::int64_t> at = InstantsOf(wall);
  if (!at.empty()) return At(at.front());
  return At(wall - LocalOffsetAt(wall - 86400));
}

std::int64_t WallSeconds(const core::Time& t) {
  // Unsigned addition wraps instead of overflowing; the inner cast sign-extends a negative offset
  // first.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(t.Unix()) +
                                   static_cast<std::uint64_t>(static_cast<std::int64_t>(t.Offset())));
}

core::Result<core::Time> AddDate(const core::Time& t, std::int64_t years, std::int64_t months, std::int64_t days) {
  const core::Time civil = core::Time::Unix(WallSeconds(t)).UTC();
  std::int64_t year = 0, month = 0, day = 0;
  if (__builtin_add_overflow(civil.Year(), years, &year) ||
      __builtin_add_overflow(static_cast<std::int64_t>(civil.Month()), months, &month) ||
      __builtin_add_overflow(static_cast<std::int64_t>(civil.Day()), days, &day))
    return core::Fail("date out of range");
  // Fold months into years and days into at most a few thousand years'
  // worth before handing them to the int fields of Date.
  year += (month - 1) / 12 - ((month - 1) % 12 < 0 ? 1 : 0);
  // January less 13 months makes month -12: the year drops by 2 and this gives 12, December.
  month = ((month - 1) % 12 + 12) % 12 + 1;
  constexpr std::int64_t kDaysPer400Years = 146097;
  const std::int64_t cycles = day / kDaysPer400Years;
  day -= cycles * kDaysPer400Years;
  if (cycles > kMaxYear / 400 || cycles < -kMaxYear / 400) return core::Fail("date out of range");
  year += cycles * 400;
  if (year > kMaxYear || year < -kMaxYear) return core::Fail("date out of range");
  const core::Time wall = core::Time::Date(year, static_cast<int>(month), static_cast<int>(day), civil.Hour(),
                                           civil.Minute(), civil.Second(), t.Nanosecond());
  Zone zone = Zone::Of(t);
  core::Time out = zone.Resolve(wall.Unix());
  // Resolve works in whole seconds, so the fraction is put back here.
  return out.Add(core::Duration(wall.Nanosecond()));
}

}  // namespace platform::cron
