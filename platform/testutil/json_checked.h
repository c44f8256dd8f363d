// The checked way of decoding JSON into T, which the faster readings (a
// list, or a fresh record, read in one pass) must match result for result
// and error for error: the whole text checked first, then read straight,
// or through the value tree where the straight reading declines. Test and
// fuzzing code only.
#pragma once

#include <optional>
#include <string_view>

#include "platform/json/reader.h"

namespace platform::testutil {

template <class T>
core::Status DecodeCheckedFirst(std::string_view text, size_t* consumed, T& out, const json::DecodeOptions& options) {
  if (std::optional<core::Status> done =
          json::detail::DecodeDirect(text, consumed, options, &out, &json::detail::ReadTarget<T>))
    return json::WrapBindError(std::move(*done));
  core::Result<value::Value> v =
      consumed ? json::ParsePrefix(text, *consumed, options.read) : json::Parse(text, options.read);
  if (!v) return v.error();
  return json::WrapBindError(value::FromValue(*v, out, options.bind));
}

}  // namespace platform::testutil
