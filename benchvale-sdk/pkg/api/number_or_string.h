// A parameter value of the experiments service: a JSON number kept as the
// text it was written with (never passed through a double), or a string.
//
//   NumberOrString v = NumberOrString::Number("3000000000");
//   v.Int64Value();   // 3000000000
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/decimal/decimal.h"
#include "platform/value/record.h"

namespace benchvale_sdk::api {

// What a number text is as a whole number, read exactly in any JSON
// notation ("2.0" and "1e3" are the whole numbers 2 and 1000).
struct WholeNumber {
  enum Kind { kWhole, kFraction, kOutOfRange, kNotNumber } kind = kNotNumber;
  int64_t value = 0;  // when kWhole
};
// Out of range means beyond [min, max].
WholeNumber ReadWholeNumber(std::string_view text, int64_t min, int64_t max);

struct NumberOrString {
  bool is_string = false;
  std::string num_val;  // JSON number text, when not a string
  std::string str_val;

  static NumberOrString Number(std::string_view text) { return {false, std::string(text), ""}; }
  static NumberOrString String(std::string_view text) { return {true, "", std::string(text)}; }

  // The text as a base-10 integer; 0 when it is not one, the nearest limit
  // beyond 64 bits.
  int64_t Int64Value() const;
  // The text as a whole number within 64 bits exactly; none for a fraction,
  // an exponent, other text or a value out of range.
  std::optional<int64_t> ExactInt64() const;
  // The text as a double; 0 when it is not a number, an infinity beyond
  // the double range.
  double Float64Value() const;
  // The value read as a resource quantity: a number exactly as it is
  // written when it is a 64-bit integer, else as the double it reads as; a
  // string as a number with an optional suffix, decimal ("k" to "E", "m",
  // "u", "n") or binary ("Ki" to "Ei"), so "1.5Gi" is 1.5 x 2^30 and "2e3"
  // is 2000. None for text that is no such number ("1K"), for infinities
  // and for NaN.
  std::optional<platform::decimal::Decimal> Quantity() const;
  // StrVal for a string, NumVal for a number.
  std::string ToString() const { return is_string ? str_val : num_val; }

  // The number the double is, as the shortest fixed-point text that reads
  // back as it; infinities and NaN (no JSON numbers) as the strings
  // "+Inf", "-Inf" and "NaN".
  static NumberOrString FromFloat64(double d);

  friend bool operator==(const NumberOrString&, const NumberOrString&) = default;
};

}  // namespace benchvale_sdk::api

namespace platform::value {
// A string is written as a JSON string, a number bare as its text; JSON
// null leaves the value as it was.
template <>
struct ValueCodec<benchvale_sdk::api::NumberOrString> : detail::ScalarCodec {
  static Value Get(const benchvale_sdk::api::NumberOrString& x, const Holder&) {
    if (x.is_string) return Value::String(x.str_val);
    return Value::Number(x.num_val.empty() ? std::string("0") : x.num_val);
  }
  static core::Status Set(benchvale_sdk::api::NumberOrString& x, const Value& v, BindState& state);
  static bool IsZero(const benchvale_sdk::api::NumberOrString& x) { return !x.is_string && x.num_val.empty(); }
  static std::string GoType() { return "api.NumberOrString"; }
};
}  // namespace platform::value
