/*
 * Evaluates a workload schedule for the `schedule` debug command and lists its ticks.
 * NewScheduleCommand binds the flags to a shared ScheduleOptions; RunSchedule makes a ticker from
 * them and walks it, each tick being the starting point for the next, until the list is full or a
 * bound ends it. The expression and its description go to standard error, the table to standard
 * output. DescribeTicker words periods through DescribePeriod and leaves other expressions to the
 * cron describer.
 */
#include <cmath>
#include <limits>

#include "pkg/command/debug_tools.h"
#include "pkg/command/internal/shared/flag_values.h"
#include "pkg/command/internal/shared/flags.h"
#include "pkg/command/resources/workloads/selection.h"
#include "pkg/veltrane/printer.h"
#include "platform/cli/args.h"
#include "platform/core/format.h"
#include "platform/core/quote.h"
#include "platform/cron/describe.h"
#include "platform/text/ordinal.h"
#include "veltrane-sdk/pkg/api/parameters.h"
#include "veltrane-sdk/v4/pkg/duration/duration.h"

namespace veltrane::command {

namespace cli = platform::cli;
namespace core = platform::core;
namespace value = platform::value;
namespace schedule = veltrane_sdk::v4::schedule;
namespace duration = veltrane_sdk::v4::duration;

// The table tags name the printed columns. The record is built once, on the first call.
const value::RecordType& DescribeRecord(const ScheduleRow*) {
  using R = ScheduleRow;
  static const value::RecordType type = value::RecordBuilder<R>("command.ScheduleRow")
                                            .Field("Index", &R::index, R"(table:"n")")
                                            .Field("Time", &R::time, R"(table:"time")")
                                            .Field("TTL", &R::ttl, R"(table:"ttl")")
                                            .Field("EffectiveTTL", &R::effective_ttl, R"(table:"effective_ttl")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const ScheduleList*) {
  static const value::RecordType type =
      value::RecordBuilder<ScheduleList>("command.ScheduleList").Field("Items", &ScheduleList::items).Build();
  return type;
}

namespace {

// Indexed with Month() - 1, so January has to stay first.
constexpr std::string_view kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};

// "03:04 PM" of the tick's own clock.
std::string TwelveHourClock(const core::Time& t) { return t.Format("03:04 PM"); }

// A period of one unit: every N years on a day of a month, every N months
// on a day, or every N days, at the time of day of its first tick two days
// after creation (when the learning ticks are over).
core::Result<std::string> DescribePeriod(const schedule::Ticker& ticker, const duration::Period& p,
                                         const core::Time& created) {
  // An empty string, unlike an error, means there is no description to give, and RunSchedule then
  // prints none. Periods with a time part, such as PT6H, end here.
  if (p.time.count() != 0) return std::string();
  // Each sum leaves out one unit, so with no negative parts all three are nonzero exactly when two
  // or more units are set. P1Y1D gives 1, 2 and 1 and is turned away; P3M gives 3, 0 and 3 and
  // goes on.
  if (p.years + p.months != 0 && p.years + p.days != 0 && p.months + p.days != 0) return std::string();
  // At most one unit is left by now, so the sum is simply its count.
  const int64_t count = p.years + p.months + p.days;
  // A period of nothing never ticks: there is nothing to describe.
  if (count <= 0) return std::string();
  auto tick = ticker.NextAfter(created.Add(std::chrono::hours(48)), false);
  if (!tick) return core::Fail(tick.error());
  if (tick->none()) return std::string();
  const core::Time& at = tick->at;
  // A count of 1 gives "Every month", 2 gives "Every other month" and 3 gives "Every 3 months";
  // the plural is needed only from 3 on.
  std::string out = count == 1 ? "Every " : count == 2 ? "Every other " : core::Sprintf("Every %d ", count);
  out += p.years != 0 ? "year" : p.months != 0 ? "month" : "day";
  if (count > 2) out += "s";
  if (p.years != 0) {
    out += core::Sprintf(" on %s %s", kMonthNames[at.Month() - 1], platform::text::Ordinal(at.Day()));
  } else if (p.months != 0) {
    out += core::Sprintf(" on the %s", platform::text::Ordinal(at.Day()));
  }
  out += " at " + TwelveHourClock(at) + " UTC";
  return out;
}

// The search resumes behind the inserted text. "AM UTC" itself contains "AM", so starting again at
// i would find the same match without end. from must not be empty.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size())) {
    s.replace(i, from.size(), to);
  }
}

}  // namespace

// Describes the ticker's schedule in words. A zero created falls back to the creation time the
// ticker holds, which DescribePeriod needs for finding a representative tick.
core::Result<std::string> DescribeTicker(const schedule::Ticker& ticker, const core::Time& created) {
  auto canonical = ticker.CanonicalExpression();
  // A schedule without a canonical form is described as it was given.
  std::string expr = canonical ? *canonical : ticker.schedule();
  // A leading P marks an ISO 8601 duration, like the default P1D; the rest is read as a cron
  // expression.
  if (expr.starts_with("P")) {
    auto period = duration::Parse(expr);
    if (!period) return core::Fail(period.error());
    return DescribePeriod(ticker, *period, created.IsZero() ? ticker.workload_creation() : created);
  }
  auto text = platform::cron::Describe(expr);
  if (!text) return core::Fail(text.error());
  // The describer's clock is the schedule's, which is UTC.
  ReplaceAll(*text, "AM", "AM UTC");
  ReplaceAll(*text, "PM", "PM UTC");
  return text;
}

namespace {

// The initial values double as the flags' defaults, because NewScheduleCommand passes the fields
// in as such. A zero after or before means no bound on that side.
struct ScheduleOptions {
  veltrane_sdk::api::WorkloadName workload;
  core::Time workload_created;
  core::Time start;
  std::string schedule = "P1D";
  int number = 10;
  int skip = 0;
  core::Time after;
  core::Time before;
  bool rfc3339 = false;
  bool local = false;
  double pad = 1.2;
  Printer printer;
};

// The interval scaled by the padding, as the service pads a TTL; a product
// beyond the range of a duration is refused rather than wrapped.
core::Result<std::chrono::nanoseconds> Padded(std::chrono::nanoseconds ttl, double pad) {
  // Checked as a double before the cast, since converting an out-of-range double to int64_t is
  // undefined. 9.2e18 lies just below the int64_t limit of about 9.223e18. An hour padded by 1.2
  // goes from 3.6e12 to 4.32e12 nanoseconds, or 72 minutes.
  const double scaled = static_cast<double>(ttl.count()) * pad;
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18) {
    return core::Fail(core::Sprintf("padding %g makes the TTL of %s out of range", pad, duration::FormatTime(ttl)));
  }
  return std::chrono::nanoseconds(static_cast<int64_t>(scaled));
}

core::Status RunSchedule(cli::Command& cmd, ScheduleOptions& o) {
  auto ticker = schedule::Ticker::NewForWorkload(o.workload.cluster_name, o.workload.workload_resource,
                                                 o.workload.workload_namespace, o.workload.workload_name,
                                                 o.workload_created, o.schedule);
  if (!ticker) return ticker.error();
  const std::string_view layout = o.rfc3339 ? core::kRFC3339 : core::kANSIC;

  ScheduleList list;
  core::Time current = o.start;
  int skip = o.skip;
  // i counts the ticks drawn and the list size counts the rows kept. Index therefore shows a
  // tick's place in the schedule: with --skip 2 the first row is number 3.
  for (int64_t i = 0; static_cast<int64_t>(list.items.size()) < o.number; ++i) {
    auto tick = ticker->NextAfter(current, i == 0);
    if (!tick) return tick.error();
    // Has to be taken before current moves on: it is the distance from the previous tick, or from
    // the start for the first one.
    const std::chrono::nanoseconds effective = tick->at.Sub(current);
    current = tick->at;
    // A zero time means that no tick follows, so the list may end with fewer rows than asked for.
    if (current.IsZero()) break;
    // A skipped tick has already moved current, so the next row's effective TTL is measured from
    // it and not from the start. Skipping comes before the bounds, so ticks earlier than --after
    // use up the skip count too.
    if (skip > 0) {
      --skip;
      continue;
    }
    // Early ticks are passed over, while the first one beyond --before ends the walk. A tick
    // exactly on either bound is kept.
    if (!o.after.IsZero() && current.Before(o.after)) continue;
    if (!o.before.IsZero() && current.After(o.before)) break;
    auto ttl = Padded(tick->ttl, o.pad);
    if (!ttl) return ttl.error();
    const core::Time shown = o.local ? current.Local() : current.UTC();
    list.items.push_back({.index = i + 1,
                          .time = shown.Format(layout),
                          .ttl = duration::FormatTime(*ttl),
                          .effective_ttl = duration::FormatTime(effective)});
  }

  // These lines go to standard error so that standard output holds the table alone.
  std::ostream& err = cmd.ErrOrStderr();
  auto canonical = ticker->CanonicalExpression();
  err << "Expression: " << core::Quote(canonical ? *canonical : ticker->schedule()) << "\n";
  // A failed or empty description is left out without failing the command, since the list does not
  // depend on it.
  if (auto description = DescribeTicker(*ticker, o.workload_created); description && !description->empty()) {
    err << "  " << core::Quote(*description) << "\n";
  }
  return o.printer.Fprint(cmd.OutOrStdout(), value::Ref(list));
}

}  // namespace

std::unique_ptr<cli::Command> NewScheduleCommand(CLI& cli, core::Time now) {
  auto o = std::make_shared<ScheduleOptions>();
  o->printer = NewPrinter(cli, "");
  // Both defaults come from the same now, so without flags the workload counts as created at the
  // moment the schedule starts.
  o->workload_created = now.UTC();
  o->start = now.UTC();
  auto cmd = std::make_unique<cli::Command>("schedule");
  // The schedule is the --schedule flag's; a positional "@daily" would
  // otherwise be ignored and the default evaluated in its place.
  cmd->args = cli::NoArgs();
  // Keeps the flags in the help in the order they are added below.
  cmd->Flags().sort_flags = false;
  cmd->short_text = "Emit a workload schedule";
  cmd->long_text = "Show the times for a workload schedule.";

  internal::shared::ResourceFlagOptions completions = resources::workloads::SelectionCompletions(cli);
  internal::shared::AddResourceFlags(*cmd, o->workload, &completions);
  cli::FlagSet& flags = cmd->Flags();
  flags.Var(std::make_unique<internal::shared::TimeValue>(&o->workload_created), "workload-created", "c",
            "the created `timestamp` of the workload");
  flags.Var(std::make_unique<internal::shared::TimeValue>(&o->start), "start", "",
            "the start `timestamp` to compute the schedule from");
  flags.StringVar(&o->schedule, "schedule", "s", o->schedule, "the schedule `expr`ession to evaluate");
  flags.IntVar(&o->number, "number", "n", o->number, "the number of schedule `iter`ations to emit");
  flags.IntVar(&o->skip, "skip", "", o->skip, "`num`ber of schedules to skip");
  flags.Var(std::make_unique<internal::shared::TimeValue>(&o->after), "after", "",
            "only emit recommendations occurring after this `timestamp`");
  flags.Var(std::make_unique<internal::shared::TimeValue>(&o->before), "before", "",
            "only emit recommendations occurring before this `timestamp`");
  flags.BoolVar(&o->rfc3339, "rfc3339", "", false, "emit RFC3339 timestamps");
  flags.BoolVar(&o->local, "local", "", false, "emit timestamps in local time");
  flags.Float64Var(&o->pad, "pad", "", o->pad, "`padding` for the TTL");
  (void)flags.MarkHidden("pad");

  cmd->valid_args_function = [](cli::Command&, const std::vector<std::string>&, std::string_view) {
    return cli::Completions{{}, cli::ShellCompDirective::kNoFileComp};
  };
  // This copy of the shared pointer keeps the options alive for the flags, which write into them
  // through raw pointers.
  cmd->run = [o](cli::Command& c, const std::vector<std::string>&) { return RunSchedule(c, *o); };
  return cmd;
}

}  // namespace veltrane::command
