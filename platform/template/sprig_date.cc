// Date functions of the library over core's Go-layout times.
#include <fmt/format.h>

#include "platform/core/duration.h"
#include "platform/template/sprig_internal.h"
#include "platform/value/format.h"

namespace platform::tmpl::sprig {

namespace {

using Args = std::span<const Value>;

// Bridges the value layer's time to core::Time. The functions below do arithmetic and formatting
// on core::Time and wrap results again with FromTime.
core::Time ToTime(const value::TimeValue& t) { return value::ToCoreTime(t); }

Value FromTime(const core::Time& t) { return Value(value::FromCoreTime(t)); }

// The time a date argument stands for: a time, or Unix seconds as int,
// int64 or int32; anything else is now, as in sprig.
core::Time DateArg(const Value& v, const SprigOptions& o, bool int32_ok) {
  // The order is time, then the accepted integer widths, then now. Other integer widths and texts
  // are not read as seconds, so a string such as "1700000000" also means now.
  if (v.IsTime()) return ToTime(v.AsTime());
  if (v.IsInt() && (v.num_type() == NumType::kInt || v.num_type() == NumType::kInt64 ||
                    (int32_ok && v.num_type() == NumType::kInt32))) {
    return core::Time::Unix(v.AsInt(), 0);
  }
  return o.now();
}

// Only UTC and the local zone are known; Go falls back to UTC for a zone
// it cannot load, and so does this for every other name.
core::Time InZone(const core::Time& t, std::string_view zone) {
  // The match is exact and case-sensitive: "Local" gives the local zone, while "UTC", "local" and
  // "" all give UTC.
  if (zone == "Local") return t.Local();
  return t.UTC();
}

// Gives the size of a duration as one whole number of its largest unit, dropping the sign and the
// rest: 90 minutes and -90 minutes both give "1h". The comparisons are strict, so exactly 60
// seconds is still "60s" and 61 seconds is "1m".
std::string DurationRound(core::Duration d) {
  uint64_t u = static_cast<uint64_t>(d.count());
  // Negated as unsigned because the minimum int64 has no positive counterpart; this way it becomes
  // 2^63.
  if (d.count() < 0) u = 0 - u;
  constexpr uint64_t kSecond = 1'000'000'000ull, kMinute = 60 * kSecond, kHour = 60 * kMinute, kDay = 24 * kHour,
                     kMonth = 30 * kDay, kYear = 365 * kDay;
  if (u > kYear) return std::to_string(u / kYear) + "y";
  if (u > kMonth) return std::to_string(u / kMonth) + "mo";
  if (u > kDay) return std::to_string(u / kDay) + "d";
  if (u > kHour) return std::to_string(u / kHour) + "h";
  if (u > kMinute) return std::to_string(u / kMinute) + "m";
  if (u > kSecond) return std::to_string(u / kSecond) + "s";
  return "0s";
}

// Go's Duration.Round(time.Second).
core::Duration RoundSecond(core::Duration d) {
  int64_t n = d.count(), m = 1'000'000'000;
  int64_t r = n % m;
  // The remainder has the sign of n, so it is made positive before being compared with half a
  // second. For -1.4 s, r is 0.4 s and n + r gives -1 s.
  if (n < 0) {
    r = -r;
    if (r + r < m) return core::Duration(n + r);
    if (n - m + r < n) return core::Duration(n - m + r);
    return core::Duration(INT64_MIN);
  }
  // Doubling r tests for less than half a second: 1.4 s goes down to 1 s, while 1.5 s fails the
  // test and goes up to 2 s.
  if (r + r < m) return core::Duration(n - r);
  if (n + m - r > n) return core::Duration(n + m - r);
  return core::Duration(INT64_MAX);
}

}  // namespace

void AddDateFunctions(FuncMap& m, const SprigOptions& o) {
  Add(m, {"now"}, {}, [o](Args) -> core::Result<Value> { return FromTime(o.now()); });
  Add(m, {"date"}, {kStr, kAny}, [o](Args a) -> core::Result<Value> {
    return Value(InZone(DateArg(a[1], o, true), "Local").Format(a[0].AsString()));
  });
  Add(m, {"dateInZone", "date_in_zone"}, {kStr, kAny, kStr}, [o](Args a) -> core::Result<Value> {
    return Value(InZone(DateArg(a[1], o, true), a[2].AsString()).Format(a[0].AsString()));
  });
  Add(m, {"htmlDate"}, {kAny}, [o](Args a) -> core::Result<Value> {
    return Value(InZone(DateArg(a[0], o, true), "Local").Format("2006-01-02"));
  });
  Add(m, {"htmlDateInZone"}, {kAny, kStr}, [o](Args a) -> core::Result<Value> {
    return Value(InZone(DateArg(a[0], o, true), a[1].AsString()).Format("2006-01-02"));
  });
  // Declared as kAny, so the functions that use it test IsTime themselves and report their own
  // message.
  ArgType time_arg = kAny;
  Add(m, {"dateModify", "date_modify"}, {kStr, time_arg}, [](Args a) -> core::Result<Value> {
    if (!a[1].IsTime()) return core::Fail("wrong type for value; expected time.Time");
    auto d = core::ParseDuration(a[0].AsString());
    // A duration that does not parse leaves the time unchanged; mustDateModify differs just here
    // and returns the parse error.
    if (!d) return a[1];
    return FromTime(ToTime(a[1].AsTime()).Add(*d));
  });
  Add(m, {"mustDateModify", "must_date_modify"}, {kStr, time_arg}, [](Args a) -> core::Result<Value> {
    if (!a[1].IsTime()) return core::Fail("wrong type for value; expected time.Time");
    auto d = core::ParseDuration(a[0].AsString());
    if (!d) return core::Fail(d.error());
    return FromTime(ToTime(a[1].AsTime()).Add(*d));
  });
  Add(m, {"ago"}, {kAny}, [o](Args a) -> core::Result<Value> {
    // An int32 is not accepted here. Such an argument makes both ends of the subtraction now, so
    // the age comes out near zero.
    core::Time t = DateArg(a[0], o, false);
    return Value(core::FormatDuration(RoundSecond(o.now().Sub(t))));
  });
  // Takes whole seconds as a text or an int64. Any other argument, a plain int among them, leaves
  // n at 0.
  Add(m, {"duration"}, {kAny}, [](Args a) -> core::Result<Value> {
    int64_t n = 0;
    if (a[0].IsString()) {
      std::string_view s = a[0].AsString();
      std::string_view digits = s;
      if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
      bool ok = !digits.empty();
      // Checked before the conversion so that texts such as "1.5" or "5s" count as 0.
      for (char c : digits) ok = ok && c >= '0' && c <= '9';
      if (ok) n = ToInt64(a[0]);
    } else if (a[0].IsInt() && a[0].num_type() == NumType::kInt64) {
      n = a[0].AsInt();
    }
    // Multiplied as unsigned so that a huge count wraps around instead of overflowing a signed
    // integer, which is undefined.
    uint64_t ns = static_cast<uint64_t>(n) * 1'000'000'000ull;
    return Value(core::FormatDuration(core::Duration(static_cast<int64_t>(ns))));
  });
  // Accepts a duration text, an int64, a duration, or a time, which stands for the time elapsed
  // since then. Anything else, including a text that does not parse, gives "0s".
  Add(m, {"durationRound"}, {kAny}, [o](Args a) -> core::Result<Value> {
    core::Duration d(0);
    if (a[0].IsString()) {
      auto p = core::ParseDuration(a[0].AsString());
      if (p) d = *p;
    } else if (a[0].IsInt() && a[0].num_type() == NumType::kInt64) {
      // Nanoseconds here, whereas duration above reads an int64 as seconds.
      d = core::Duration(a[0].AsInt());
    } else if (a[0].IsDuration()) {
      d = a[0].AsDuration();
    } else if (a[0].IsTime()) {
      d = o.now().Sub(ToTime(a[0].AsTime()));
    }
    return Value(DurationRound(d));
  });
  Add(m, {"toDate"}, {kStr, kStr}, [](Args a) -> core::Result<Value> {
    auto t = core::Parse(a[0].AsString(), a[1].AsString());
    // A text that does not match the layout gives a default-constructed time; mustToDate reports
    // the error instead.
    return FromTime(t ? *t : core::Time());
  });
  Add(m, {"mustToDate"}, {kStr, kStr}, [](Args a) -> core::Result<Value> {
    auto t = core::Parse(a[0].AsString(), a[1].AsString());
    if (!t) return core::Fail(t.error());
    return FromTime(*t);
  });
  Add(m, {"unixEpoch"}, {time_arg}, [](Args a) -> core::Result<Value> {
    if (!a[0].IsTime()) return core::Fail("wrong type for value; expected time.Time");
    return Value(std::to_string(a[0].AsTime().unix_seconds));
  });
}

}  // namespace platform::tmpl::sprig
