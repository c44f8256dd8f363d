#include "veltrane-sdk/pkg/model/values.h"

#include <cmath>
#include <cstdlib>

#include "platform/core/time.h"
#include "veltrane-sdk/pkg/duration/duration.h"

namespace veltrane_sdk::model {

namespace core = platform::core;
namespace value = platform::value;

namespace {

// 10^n as a float the way a table of powers gives it: exact tables for
// n in [0, 31] and steps of 32, so that 10^-2 is 1/100 correctly rounded.
double Pow10(int64_t n) {
  static const double tab[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10,
                               1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21,
                               1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31};
  static const double pos32[] = {1e0, 1e32, 1e64, 1e96, 1e128, 1e160, 1e192, 1e224, 1e256, 1e288};
  static const double neg32[] = {1e-0,   1e-32,  1e-64,  1e-96,  1e-128, 1e-160,
                                 1e-192, 1e-224, 1e-256, 1e-288, 1e-320};
  if (n >= 0 && n <= 308) return pos32[n / 32] * tab[n % 32];
  if (n < 0 && n >= -323) return neg32[-n / 32] / tab[-n % 32];
  return n > 0 ? HUGE_VAL : 0;
}

}  // namespace

core::Result<Number> Number::Parse(std::string_view text) {
  core::Result<platform::decimal::Decimal> d = platform::decimal::Decimal::Parse(text);
  if (!d) return core::Fail(d.error());
  return Number(std::move(*d));
}

std::string NumberString(const OptionalNumber& n) { return n ? n->String() : "<nil>"; }

std::optional<double> AsFloat64(const OptionalNumber& n) {
  if (!n) return std::nullopt;
  // strtod rounds the integer's digits to the nearest float.
  double unscaled = std::strtod(n->decimal().unscaled().get_str().c_str(), nullptr);
  return unscaled * Pow10(-int64_t{n->decimal().scale()});
}

OptionalNumber& Add(OptionalNumber& receiver, const OptionalNumber& other) {
  if (receiver && other) receiver->Add(*other);
  return receiver;
}
OptionalNumber& Sub(OptionalNumber& receiver, const OptionalNumber& other) {
  if (receiver && other) receiver->Sub(*other);
  return receiver;
}
OptionalNumber& Mul(OptionalNumber& receiver, const OptionalNumber& other) {
  if (receiver && other) receiver->Mul(*other);
  return receiver;
}
OptionalNumber& Abs(OptionalNumber& receiver) {
  if (receiver) receiver->Abs();
  return receiver;
}

value::TimeValue Time::ToTime() const {
  value::TimeValue t;
  t.unix_seconds = seconds;
  return t;
}

std::string Time::String() const { return core::Time::Unix(seconds).UTC().Format(core::kRFC3339); }

core::Result<Time> Time::Parse(std::string_view text) {
  core::Result<core::Time> t = core::Parse(core::kRFC3339, text);
  if (!t) return core::Fail(t.error());
  return Time{t->Unix()};
}

std::string Duration::String() const { return duration::FormatTime(span); }

}  // namespace veltrane_sdk::model

namespace platform::value {

core::Status ValueCodec<veltrane_sdk::model::Number>::Set(veltrane_sdk::model::Number& n, const Value& v,
                                                          BindState&) {
  std::string text;
  if (v.IsNumberText()) text = std::string(v.AsNumberText());
  else if (v.IsInt() || v.IsUint() || v.IsFloat()) text = GoText(v);
  // A quoted number, null or anything else holds no digits to read.
  else return core::New("no digits read");
  core::Result<veltrane_sdk::model::Number> parsed = veltrane_sdk::model::Number::Parse(text);
  if (!parsed) return parsed.error();
  n = std::move(*parsed);
  return {};
}

core::Status ValueCodec<veltrane_sdk::model::Time>::Set(veltrane_sdk::model::Time& t, const Value& v,
                                                        BindState& state) {
  if (!v.IsString()) return detail::MismatchError(v, "string", state);
  core::Result<veltrane_sdk::model::Time> parsed = veltrane_sdk::model::Time::Parse(v.AsString());
  if (!parsed) return parsed.error();
  t = *parsed;
  return {};
}

core::Status ValueCodec<veltrane_sdk::model::Duration>::Set(veltrane_sdk::model::Duration& d, const Value& v,
                                                            BindState& state) {
  if (!v.IsString()) return detail::MismatchError(v, "string", state);
  core::Result<std::chrono::nanoseconds> span = veltrane_sdk::duration::ParseTime(v.AsString());
  if (!span) return span.error();
  d.span = *span;
  return {};
}

}  // namespace platform::value
