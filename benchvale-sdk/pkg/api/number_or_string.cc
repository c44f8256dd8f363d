#include "benchvale-sdk/pkg/api/number_or_string.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/core/format_float.h"
#include "platform/core/strconv.h"

namespace benchvale_sdk::api {

std::optional<int64_t> NumberOrString::ExactInt64() const {
  std::string_view text = is_string ? str_val : num_val;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return out;
}

WholeNumber ReadWholeNumber(std::string_view text, int64_t min, int64_t max) {
  // JSON number grammar: -?digits(.digits)?([eE][+-]?digits)?
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string digits;  // the significant digits, integer part and fraction
  int64_t point = 0;   // digits before the decimal point
  size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits += text[i++];
  if (i == start) return {};
  point = static_cast<int64_t>(digits.size());
  if (i < text.size() && text[i] == '.') {
    ++i;
    size_t frac = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits += text[i++];
    if (i == frac) return {};
  }
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool neg_exp = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg_exp = text[i++] == '-';
    size_t exp_start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // A huge exponent only matters by its sign: saturate it.
      if (exponent < 1000000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (i == exp_start) return {};
    if (neg_exp) exponent = -exponent;
  }
  if (i != text.size()) return {};
  // Leading zeros carry nothing; the value is 0.digits x 10^(point+exponent).
  size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) return {WholeNumber::kWhole, 0};
  digits.erase(0, lead);
  point -= static_cast<int64_t>(lead);
  point += exponent;
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (point < static_cast<int64_t>(digits.size())) return {WholeNumber::kFraction, 0};
  // 20 digits already exceed any 64-bit value.
  if (point > 19) return {WholeNumber::kOutOfRange, 0};
  digits.append(static_cast<size_t>(point) - digits.size(), '0');
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || end != digits.data() + digits.size()) return {WholeNumber::kOutOfRange, 0};
  if (negative) {
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1)
      return {WholeNumber::kOutOfRange, 0};
    const int64_t v = magnitude == static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
                          ? std::numeric_limits<int64_t>::min()
                          : -static_cast<int64_t>(magnitude);
    if (v < min) return {WholeNumber::kOutOfRange, 0};
    return {WholeNumber::kWhole, v};
  }
  if (magnitude > static_cast<uint64_t>(max)) return {WholeNumber::kOutOfRange, 0};
  return {WholeNumber::kWhole, static_cast<int64_t>(magnitude)};
}

double NumberOrString::Float64Value() const {
  std::string_view text = is_string ? str_val : num_val;
  auto d = platform::core::ParseFloat(text);
  if (d) return *d;
  // A number beyond the double range reads as the infinity of its sign.
  if (auto whole = ReadWholeNumber(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
      whole.kind != WholeNumber::kNotNumber) {
    return !text.empty() && text.front() == '-' ? -HUGE_VAL : HUGE_VAL;
  }
  return 0;
}

NumberOrString NumberOrString::FromFloat64(double d) {
  if (std::isnan(d)) return String("NaN");
  if (std::isinf(d)) return String(d > 0 ? "+Inf" : "-Inf");
  return Number(platform::core::FormatFloat(d, 'f', -1, 64));
}

int64_t NumberOrString::Int64Value() const {
  if (auto exact = ExactInt64()) return *exact;
  std::string_view text = is_string ? str_val : num_val;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec == std::errc::result_out_of_range && end == text.data() + text.size()) {
    return text.front() == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return 0;
}

}  // namespace benchvale_sdk::api

namespace platform::value {
core::Status ValueCodec<benchvale_sdk::api::NumberOrString>::Set(benchvale_sdk::api::NumberOrString& x, const Value& v,
                                                                 BindState& state) {
  if (v.IsNull()) return {};
  if (v.IsString()) {
    x = benchvale_sdk::api::NumberOrString::String(v.AsString());
    return {};
  }
  if (v.IsNumberText()) {
    x = benchvale_sdk::api::NumberOrString::Number(v.AsNumberText());
    return {};
  }
  if (v.IsInt() || v.IsUint() || v.IsFloat()) {
    x = benchvale_sdk::api::NumberOrString::Number(v.IsInt()    ? std::to_string(v.AsInt())
                                                   : v.IsUint() ? std::to_string(v.AsUint())
                                                                : std::to_string(v.AsFloat()));
    return {};
  }
  return detail::MismatchError(v, GoType(), state);
}
}  // namespace platform::value
