/*
 * Finds when a workload's next recommendation is due and how long it stays valid. NewForWorkload
 * must succeed first, since it stores the creation-based bounds that NextAfter reads. NextAfter
 * picks the phase by comparing the asked instant with those bounds: first recommendation, hourly
 * learning ticks, then the schedule itself through NextPeriod or NextCron. No position is kept
 * between calls, so a caller walks the ticks by passing each result back in as the next instant,
 * exclusively.
 */
#include "veltrane-sdk/v4/pkg/schedule/ticker.h"

#include <algorithm>
#include <chrono>

#include "platform/core/format.h"
#include "platform/cron/expression.h"
#include "platform/cron/zone.h"
#include "veltrane-sdk/pkg/schedule/canonical.h"
#include "veltrane-sdk/v4/pkg/duration/duration.h"

namespace veltrane_sdk::v4::schedule {

namespace core = platform::core;
namespace cron = platform::cron;
using veltrane_sdk::schedule::HashRules;

namespace {

// A calendar walk takes at least a day a step, so this covers centuries
// between creation and the asked instant while keeping any schedule quick.
constexpr int kMaxPeriodSteps = 100'000;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

core::Time TruncateTo(const core::Time& t, std::int64_t seconds) {
  // The second modulo keeps the remainder non-negative, so instants before 1970 also round down:
  // -30 cut to 60 gives a remainder of 30 and lands on -60, not 0.
  const std::int64_t rem = ((t.Unix() % seconds) + seconds) % seconds;
  return cron::Zone::Of(t).At(t.Unix() - rem);
}

// The same clock time on the next day, less t.
core::Result<core::Duration> OneDay(const core::Time& t) {
  core::Result<core::Time> next = cron::AddDate(t, 0, 0, 1);
  if (!next) return core::Fail(next.error());
  return *next - t;
}

// These ticks live a calendar day even when the next one is an hour or less away.
core::Result<Tick> DayTick(const core::Time& at) {
  core::Result<core::Duration> ttl = OneDay(at);
  if (!ttl) return core::Fail(ttl.error());
  return Tick{at, *ttl};
}

bool Reached(const core::Time& r, const core::Time& t, bool inclusive) {
  return r.After(t) || (inclusive && r.Equal(t));
}

// Go's Duration.Round(time.Minute): halves away from zero.
std::int64_t RoundToMinuteSeconds(core::Duration d) {
  const std::int64_t ns = d.count();
  constexpr std::int64_t kMinute = 60 * kNanosPerSecond;
  std::int64_t minutes = ns / kMinute;
  const std::int64_t rem = ns % kMinute;
  // Division truncates toward zero, so the remainder has the sign of d and at most one branch
  // fires. 90 s gives 1 minute, remainder 30 s, hence 120; 10 s gives 0.
  if (rem >= kMinute / 2) ++minutes;
  if (rem <= -kMinute / 2) --minutes;
  return minutes * 60;
}

}  // namespace

Ticker::Ticker() : WorkloadSchedule(HashRules::kVersion4, duration::Parse) {}

core::Result<Ticker> Ticker::NewForWorkload(std::string_view cluster, std::string_view resource,
                                            std::string_view namespace_, std::string_view name,
                                            const core::Time& created, std::string_view schedule) {
  Ticker t;
  if (core::Status s = t.Take(cluster, resource, namespace_, name, created, schedule); s) return core::Fail(s);
  if (!created.IsZero()) {
    const core::Time minute = TruncateTo(created, 60);
    t.initial_ = minute + std::chrono::minutes(1);
    t.learning_complete_ = minute + std::chrono::hours(24);
  }
  return t;
}

core::Result<Tick> Ticker::NextAfter(const core::Time& t, bool inclusive) const {
  core::Result<std::string> canonical = CanonicalExpression();
  if (!canonical) return core::Fail(canonical.error());
  // Must precede the period branch, where a zero period is refused as having no step.
  if (*canonical == "P0D") return Tick{};
  if (t.Before(initial_) || (inclusive && t.Equal(initial_))) return DayTick(initial_);
  if (t.Before(learning_complete_) || (inclusive && t.Equal(learning_complete_))) {
    // Hours count from the creation minute, not from the first recommendation: created at
    // 10:00:30, the tick after 10:01 is 11:00. The 24th step falls exactly on the end of learning.
    core::Time r = TruncateTo(creation_, 60);
    // At most a day of hourly steps: t lies before the end of learning.
    for (int i = 0; i <= 25 && !Reached(r, t, inclusive); ++i) r = r + std::chrono::hours(1);
    return DayTick(r);
  }
  if (canonical->starts_with('P')) return NextPeriod(*canonical, t, inclusive);
  return NextCron(*canonical, t, inclusive);
}

core::Result<Tick> Ticker::NextPeriod(std::string_view canonical, const core::Time& t, bool inclusive) const {
  core::Result<duration::Period> period = duration::Parse(canonical);
  if (!period) return core::Fail(period.error());
  const std::int64_t step_seconds = RoundToMinuteSeconds(period->time);
  const bool calendar = period->years != 0 || period->months != 0 || period->days != 0;
  // A calendar period may have a zero time part; only a pure time period needs a positive one.
  if (!calendar && step_seconds <= 0)
    return core::Fail(core::Sprintf("schedule %s has no step of a minute or more", canonical));

  // The anchor spreads workloads over the day: the start of creation's UTC
  // day plus the hash, as a signed number, modulo the minutes of a day.
  const std::int64_t minutes = static_cast<std::int64_t>(HashWorkload64()) % 1440;
  const cron::Zone zone = cron::Zone::Of(creation_);
  const std::int64_t day_start = creation_.Unix() - (((creation_.Unix() % 86400) + 86400) % 86400);
  const core::Time anchor = zone.At(day_start + minutes * 60);

  // Calendar parts go first, keeping the clock time in creation's zone, then the rounded time part
  // as plain seconds.
  auto step = [&](const core::Time& r) -> core::Result<core::Time> {
    core::Result<core::Time> date = cron::AddDate(r, period->years, period->months, period->days);
    if (!date) return date;
    std::int64_t sec = 0;
    if (__builtin_add_overflow(date->Unix(), step_seconds, &sec)) return core::Fail("date out of range");
    return zone.At(sec);
  };

  core::Time r = anchor;
  if (!calendar && t.After(anchor)) {
    // A pure time step: jump straight to the last step not after t.
    const std::int64_t k = (t.Unix() - anchor.Unix()) / step_seconds;
    // Starts one step early because the loop advances before it tests. With PT1H, anchor 02:17 and
    // t 05:17, k is 3 and r is 04:17; the loop then yields 05:17 if inclusive, else 06:17.
    r = zone.At(anchor.Unix() + std::max<std::int64_t>(k - 1, 0) * step_seconds);
  }
  for (int i = 0;; ++i) {
    if (i == kMaxPeriodSteps)
      return core::Fail(core::Sprintf("schedule %s: no tick within %d periods", canonical, kMaxPeriodSteps));
    core::Result<core::Time> next = step(r);
    if (!next) return core::Fail(core::Wrap(next.error(), "schedule " + std::string(canonical)));
    // Negative or cancelling parts would otherwise keep the walk from ever reaching t.
    if (!next->After(r)) return core::Fail(core::Sprintf("schedule %s does not advance", canonical));
    r = *next;
    if (Reached(r, t, inclusive)) break;
  }
  // The time to live is the real gap to the following tick, so a daily period gives 1380 minutes
  // across a spring clock change.
  core::Result<core::Time> after = step(r);
  if (!after) return core::Fail(core::Wrap(after.error(), "schedule " + std::string(canonical)));
  return Tick{r, *after - r};
}

core::Result<Tick> Ticker::NextCron(std::string_view canonical, const core::Time& t, bool inclusive) const {
  core::Result<std::vector<std::string>> fields = cron::Split(canonical);
  if (!fields) return core::Fail(fields.error());
  core::Result<cron::Expression> expr = cron::Expression::Parse(*fields);
  if (!expr) return core::Fail(expr.error());
  core::Result<core::Time> first = expr->Next(t, inclusive);
  if (!first) {
    // No further match is an answer, not a failure.
    if (core::Is(first.error(), cron::ErrTriedSoHard())) return Tick{};
    return core::Fail(first.error());
  }
  // Exclusive whatever the caller asked, or the first tick would be found again and the time to
  // live would be zero.
  core::Result<core::Time> second = expr->Next(*first, false);
  if (!second) return core::Fail(second.error());
  return Tick{*first, *second - *first};
}

}  // namespace veltrane_sdk::v4::schedule
