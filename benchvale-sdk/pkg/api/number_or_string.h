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

#include "platform/value/record.h"

namespace benchvale_sdk::api {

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
  // StrVal for a string, NumVal for a number.
  std::string ToString() const { return is_string ? str_val : num_val; }

  friend bool operator==(const NumberOrString&, const NumberOrString&) = default;
};

}  // namespace benchvale_sdk::api

namespace platform::value {
// A string is written as a JSON string, a number bare as its text; JSON
// null leaves the value as it was.
template <>
struct ValueCodec<benchvale_sdk::api::NumberOrString> : detail::ScalarCodec {
  static Value Get(const benchvale_sdk::api::NumberOrString& x, const Holder&) {
    return x.is_string ? Value::String(x.str_val) : Value::Number(x.num_val);
  }
  static core::Status Set(benchvale_sdk::api::NumberOrString& x, const Value& v, BindState& state);
  static bool IsZero(const benchvale_sdk::api::NumberOrString& x) { return !x.is_string && x.num_val.empty(); }
  static std::string GoType() { return "api.NumberOrString"; }
};
}  // namespace platform::value
