/*
 * Converts durations, periods, times and decimal numbers to text and back, and refuses values that
 * have no valid text. The record descriptions connect these conversions to the JSON reader and
 * writer. Each reading function follows one order: null leaves the target as it was, a value of
 * the wrong type is an error, and the target is assigned only after parsing succeeds, so a failed
 * read keeps the old value.
 */
#include "veltrane-sdk/v4/pkg/model/values.h"

#include "platform/core/duration.h"
#include "platform/core/format.h"
#include "veltrane-sdk/v4/pkg/duration/duration.h"

namespace veltrane_sdk::v4::model {

namespace core = platform::core;
namespace pv = platform::value;

core::Result<std::chrono::nanoseconds> ParseTime(std::string_view text) { return duration::ParseTime(text); }

std::string Duration::String() const { return duration::FormatTime(span); }

core::Result<Period> Period::ParsePeriod(std::string_view text) {
  core::Result<duration::Period> p = duration::Parse(text);
  if (!p) return core::Fail(p.error());
  return Period{p->years, p->months, p->days, p->time};
}

std::string Period::String() const { return duration::Format(years, months, days, time); }

core::Result<std::string> Time::Text() const {
  const core::Time t = ToTime();
  // The year is taken from the UTC instant. Second 253402300799 is still in 9999 and passes; the
  // next one falls in 10000 and is refused.
  if (t.Year() < 0 || t.Year() > 9999)
    return core::Fail(core::Sprintf("time %d: year outside of range [0,9999]", seconds));
  return t.Format(core::kRFC3339);
}

core::Result<Time> Time::Parse(std::string_view text) {
  core::Result<core::Time> t = core::Parse(core::kRFC3339, text);
  if (!t) return core::Fail(t.error());
  // Unix() reduces the instant to whole seconds and the offset is not kept, so 01:00 at +01:00 and
  // 00:00Z give the same Time.
  return Time{t->Unix()};
}

namespace {

// What a JSON reader says of a value that is not the string a time, a
// duration or a period is read from.
core::Error NotAString(const pv::Value& v) {
  // The Unmarshal functions below are handed no bind state, so a default one is made here just to
  // word the type error, as in "json: cannot unmarshal number into Go value of type string".
  pv::BindOptions options;
  pv::BindState state{options, {}, {}};
  return state.TypeError(v, "string");
}

}  // namespace

const pv::RecordType& DescribeRecord(const Time*) {
  // Built once, on the first call, and kept for the life of the program, so the returned reference
  // stays valid. The other two descriptions do the same.
  static const pv::RecordType type = pv::RecordBuilder<Time>("v4.Time")
                                         .Marshal([](const Time& t) -> core::Result<pv::Value> {
                                           core::Result<std::string> text = t.Text();
                                           if (!text) return core::Fail(text.error());
                                           return pv::Value(*text);
                                         })
                                         .Unmarshal([](Time& t, const pv::Value& v) -> core::Status {
                                           if (v.IsNull()) return {};
                                           if (!v.IsString()) return NotAString(v);
                                           core::Result<Time> parsed = Time::Parse(v.AsString());
                                           if (!parsed) return parsed.error();
                                           t = *parsed;
                                           return {};
                                         })
                                         .Build();
  return type;
}

const pv::RecordType& DescribeRecord(const Duration*) {
  static const pv::RecordType type =
      pv::RecordBuilder<Duration>("v4.Duration")
          .Marshal([](const Duration& d) -> core::Result<pv::Value> {
            // Under a second either way the text is PT0S, as for a positive
            // span; a longer negative one would need a sign.
            if (d.span <= -std::chrono::seconds(1)) {
              return core::Fail("cannot write the negative duration " + core::FormatDuration(d.span) +
                                ": a duration text has no sign");
            }
            return pv::Value(d.String());
          })
          .Unmarshal([](Duration& d, const pv::Value& v) -> core::Status {
            if (v.IsNull()) return {};
            if (!v.IsString()) return NotAString(v);
            core::Result<std::chrono::nanoseconds> span = ParseTime(v.AsString());
            if (!span) return span.error();
            d.span = *span;
            return {};
          })
          .Build();
  return type;
}

const pv::RecordType& DescribeRecord(const Period*) {
  static const pv::RecordType type =
      pv::RecordBuilder<Period>("v4.Period")
          .Marshal([](const Period& p) -> core::Result<pv::Value> {
            // Each part is tested alone, with no netting between them: -1 months with 2 days is
            // refused although other parts are positive. The time part has the same one-second
            // limit as a Duration, so one day with -500ms passes and is written P1D.
            if (p.years < 0 || p.months < 0 || p.days < 0 || p.time <= -std::chrono::seconds(1)) {
              return core::Fail(
                  core::Sprintf("cannot write the period of %d years, %d months, %d days and %s: a period text has no "
                                "negative parts",
                                p.years, p.months, p.days, core::FormatDuration(p.time)));
            }
            return pv::Value(p.String());
          })
          .Unmarshal([](Period& p, const pv::Value& v) -> core::Status {
            if (v.IsNull()) return {};
            if (!v.IsString()) return NotAString(v);
            core::Result<Period> parsed = Period::ParsePeriod(v.AsString());
            if (!parsed) return parsed.error();
            p = *parsed;
            return {};
          })
          .Build();
  return type;
}

core::Result<Number> Number::Parse(std::string_view text) {
  // Text without a digit, such as an empty one or a lone sign, is refused here with a fixed
  // message before the decimal parser sees it. This only looks for a digit; the syntax is left to
  // that parser.
  bool digits = false;
  for (char c : text) digits = digits || (c >= '0' && c <= '9');
  if (!digits) return core::Fail("no digits read");
  core::Result<platform::decimal::Decimal> d = platform::decimal::Decimal::Parse(text);
  if (!d) return core::Fail(d.error());
  return Number(std::move(*d));
}

}  // namespace veltrane_sdk::v4::model

namespace platform::value {

using veltrane_sdk::v4::model::Number;

core::Status ValueCodec<Number>::Set(Number& n, const Value& v, BindState& state) {
  if (v.IsNull()) return {};
  // A quoted number is refused: the reader meets the quotation mark first.
  if (v.IsString()) return core::New("no digits read");
  std::string text;
  // The raw number text is preferred because it still has every digit:
  // 123456789012345678901234567890.123 would lose most of its tail in a double. Values already
  // held as an integer or float are turned into text first, and anything else, such as true, is a
  // type mismatch.
  if (v.IsNumberText())
    text = std::string(v.AsNumberText());
  else if (v.IsInt() || v.IsUint() || v.IsFloat())
    text = GoText(v);
  else
    return detail::MismatchError(v, GoType(), state);
  core::Result<Number> parsed = Number::Parse(text);
  if (!parsed) return parsed.error();
  // Reached only after a successful parse, so an error leaves n unchanged.
  n = std::move(*parsed);
  return {};
}

}  // namespace platform::value
