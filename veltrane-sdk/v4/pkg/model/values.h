// The four value types of the version-4 service records:
//
// - Duration: nanoseconds, written as an ISO-8601 time span ("PT1H30M").
// - Period: years, months, days and a time span, written as an ISO-8601
//   duration ("P1Y2M3DT4H"); years, months and days are calendar units.
// - Time: whole seconds since the Unix epoch, written as RFC 3339 in UTC.
// - Number: an exact decimal, written as a bare JSON number with exactly
//   its digits. Records hold optional numbers, so absent is not zero.
//
// Version 4 reads durations and periods without a sign: "-PT1S" is refused
// as any text not starting with "P" is. Conversions are checked: a number
// is read exactly (1.5e3 is 1500) or refused; a time outside the years 0 to
// 9999 has no RFC 3339 text, and a duration of a second or more below zero
// or a period with a negative part no text that reads back, so writing
// them is refused.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/core/time.h"
#include "platform/decimal/decimal.h"
#include "platform/value/record.h"
#include "veltrane-sdk/pkg/records/number.h"

namespace veltrane_sdk::v4::model {

// The codec under Duration and Period, with version 4's unsigned texts.
platform::core::Result<std::chrono::nanoseconds> ParseTime(std::string_view text);

struct Duration {
  std::chrono::nanoseconds span{0};
  std::string String() const;
  friend bool operator==(const Duration&, const Duration&) = default;
};

struct Period {
  int64_t years = 0;
  int64_t months = 0;
  int64_t days = 0;
  std::chrono::nanoseconds time{0};

  static platform::core::Result<Period> ParsePeriod(std::string_view text);
  bool IsZero() const { return years == 0 && months == 0 && days == 0 && time.count() == 0; }
  std::string String() const;
  friend bool operator==(const Period&, const Period&) = default;
};

struct Time {
  int64_t seconds = 0;

  // The instant in UTC; 0 is the epoch itself.
  platform::core::Time ToTime() const { return platform::core::Time::Unix(seconds).UTC(); }
  // "2023-03-17T12:47:59Z"; fails outside the years 0 to 9999.
  platform::core::Result<std::string> Text() const;
  // RFC 3339 at any offset, with or without a fraction (dropped).
  static platform::core::Result<Time> Parse(std::string_view text);
  friend auto operator<=>(const Time&, const Time&) = default;
};

class Number : public records::DecimalNumber<Number> {
 public:
  using DecimalNumber::DecimalNumber;
  // The raw JSON text of a number: sign, digits, one decimal point and an
  // exponent, read exactly or refused; no digits fails with "no digits
  // read".
  static platform::core::Result<Number> Parse(std::string_view text);

  double AsFloat64() const { return d_.ToDouble(); }
  // Rounded to the given decimals, halves away from zero.
  Number& Round(int32_t decimals) {
    d_ = d_.Round(decimals, platform::decimal::Rounding::kHalfUp);
    return *this;
  }
};

using OptionalNumber = std::optional<Number>;

// The operations on optional numbers: an absent operand leaves the
// receiver unchanged, an absent receiver gives none where a value is asked.
using records::Abs;
using records::Add;
using records::Mul;
using records::Sub;
inline std::optional<double> AsFloat64(const OptionalNumber& n) { return records::AsFloat64(n); }

// A JSON member kept as it came (exact numbers and all); null is empty.
struct RawJSON {
  platform::value::Value value;
  bool empty() const { return value.IsNull(); }
};

const platform::value::RecordType& DescribeRecord(const Time*);
const platform::value::RecordType& DescribeRecord(const Duration*);
const platform::value::RecordType& DescribeRecord(const Period*);

}  // namespace veltrane_sdk::v4::model

namespace platform::value {

template <>
struct ValueCodec<veltrane_sdk::v4::model::Number> : detail::ScalarCodec {
  static Value Get(const veltrane_sdk::v4::model::Number& n, const Holder&) { return Value::Number(n.String()); }
  static core::Status Set(veltrane_sdk::v4::model::Number& n, const Value& v, BindState& state);
  static bool IsZero(const veltrane_sdk::v4::model::Number&) { return false; }
  static std::string GoType() { return "v4.Number"; }
};

template <>
struct ValueCodec<veltrane_sdk::v4::model::RawJSON> : detail::ScalarCodec {
  static Value Get(const veltrane_sdk::v4::model::RawJSON& r, const Holder&) { return r.value; }
  static core::Status Set(veltrane_sdk::v4::model::RawJSON& r, const Value& v, BindState&) {
    r.value = v;
    return {};
  }
  static bool IsZero(const veltrane_sdk::v4::model::RawJSON& r) { return r.empty(); }
  static std::string GoType() { return "json.RawMessage"; }
};

}  // namespace platform::value
