#include "benchvale-sdk/pkg/api/number_or_string.h"

#include <charconv>
#include <limits>

namespace benchvale_sdk::api {

std::optional<int64_t> NumberOrString::ExactInt64() const {
  std::string_view text = is_string ? str_val : num_val;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return out;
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
