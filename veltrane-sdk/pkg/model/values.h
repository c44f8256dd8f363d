// The three value types of the service's records that have text forms of
// their own, and raw JSON members:
//
// - Number: an exact decimal written as a bare JSON number with exactly the
//   digits it holds (1.50 stays 1.50). Records hold optional numbers; the
//   free functions below accept an absent one where the records need it.
// - Time: whole seconds since the Unix epoch, written as an RFC 3339 string
//   to the second in UTC ("2024-05-01T08:00:00Z").
// - Duration: nanoseconds, written as an ISO-8601 time span ("PT1H30M").
// - RawJSON: a member passed through as it was read.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/result.h"
#include "platform/decimal/decimal.h"
#include "platform/value/record.h"
#include "platform/value/value.h"
#include "veltrane-sdk/pkg/records/number.h"

namespace veltrane_sdk::model {

class Number : public records::DecimalNumber<Number> {
 public:
  using DecimalNumber::DecimalNumber;
  // Exact text, plain or with an exponent; anything that cannot be held
  // exactly is refused.
  static platform::core::Result<Number> Parse(std::string_view text);

  using DecimalNumber::decimal;
  platform::decimal::Decimal& decimal() { return d_; }
};

using OptionalNumber = std::optional<Number>;

// "<nil>" for an absent number, else its text.
std::string NumberString(const OptionalNumber& n);
// AsFloat64, Add, Sub, Mul and Abs of optional numbers.
using records::Abs;
using records::Add;
using records::Mul;
using records::Sub;
inline std::optional<double> AsFloat64(const OptionalNumber& n) { return records::AsFloat64(n); }

struct Time {
  int64_t seconds = 0;

  bool IsZero() const { return seconds == 0; }
  // The point in time, in UTC.
  platform::value::TimeValue ToTime() const;
  static Time FromTime(const platform::value::TimeValue& t) { return Time{t.unix_seconds}; }
  // RFC 3339 to the second, in UTC, ending in Z.
  std::string String() const;
  // An RFC 3339 point in time at any offset; the fraction is dropped.
  static platform::core::Result<Time> Parse(std::string_view text);

  friend auto operator<=>(const Time&, const Time&) = default;
};

struct Duration {
  std::chrono::nanoseconds span{0};

  bool IsZero() const { return span.count() == 0; }
  std::string String() const;
  friend auto operator<=>(const Duration&, const Duration&) = default;
};

// A JSON member kept as the value it was read as (exact numbers and all);
// null or absent is empty. Read straight from JSON text that the writer
// can take as it is (json::CanWriteRaw), as a Kubernetes object passed
// through mostly is, it holds that text, a fraction of the value's memory,
// which the JSON writer writes as it would write the value; the value is
// read from the text whenever it is asked for, so templates, YAML and
// every other reader see the same value either way.
class RawJSON {
 public:
  RawJSON() = default;
  // Implicit, so that a record member can be set from a value directly.
  RawJSON(platform::value::Value v) : held_(std::move(v)) {}  // NOLINT(google-explicit-constructor)
  // A text json::CanWriteRaw accepts, held as it is.
  static RawJSON Text(std::string_view text);

  bool empty() const { return !is_text_ && held_.IsNull(); }
  platform::value::Value value() const;
  // The text when it is held as text, else empty.
  std::string_view text() const { return is_text_ ? held_.AsString() : std::string_view(); }

 private:
  platform::value::Value held_;  // the value, or the text as a string
  bool is_text_ = false;
};

}  // namespace veltrane_sdk::model

namespace platform::value {

template <>
struct ValueCodec<veltrane_sdk::model::Number> : detail::ScalarCodec {
  static Value Get(const veltrane_sdk::model::Number& n, const Holder&) { return Value::Number(n.String()); }
  static core::Status Set(veltrane_sdk::model::Number& n, const Value& v, BindState& state);
  static bool IsZero(const veltrane_sdk::model::Number&) { return false; }
  static std::string GoType() { return "model.Number"; }
};

template <>
struct ValueCodec<veltrane_sdk::model::Time> : detail::ScalarCodec {
  static Value Get(const veltrane_sdk::model::Time& t, const Holder&) { return Value(t.String()); }
  static core::Status Set(veltrane_sdk::model::Time& t, const Value& v, BindState& state);
  static bool IsZero(const veltrane_sdk::model::Time& t) { return t.IsZero(); }
  static std::string GoType() { return "model.Time"; }
};

template <>
struct ValueCodec<veltrane_sdk::model::Duration> : detail::ScalarCodec {
  static Value Get(const veltrane_sdk::model::Duration& d, const Holder&) { return Value(d.String()); }
  static core::Status Set(veltrane_sdk::model::Duration& d, const Value& v, BindState& state);
  static bool IsZero(const veltrane_sdk::model::Duration& d) { return d.IsZero(); }
  static std::string GoType() { return "model.Duration"; }
};

template <>
struct ValueCodec<veltrane_sdk::model::RawJSON> : detail::ScalarCodec {
  static Value Get(const veltrane_sdk::model::RawJSON& r, const Holder&) { return r.value(); }
  static core::Status Set(veltrane_sdk::model::RawJSON& r, const Value& v, BindState&) {
    r = v;
    return {};
  }
  static core::Status Read(veltrane_sdk::model::RawJSON& r, DataReader& reader, BindState& state);
  static core::Status Write(const veltrane_sdk::model::RawJSON& r, DataWriter& w);
  static bool IsZero(const veltrane_sdk::model::RawJSON& r) { return r.empty(); }
  static std::string GoType() { return "json.RawMessage"; }
};

}  // namespace platform::value
