// The reference way of decoding JSON into T that Unmarshal must match
// result for result and error for error: the text read into a tree first
// (its syntax error, or the length of the value at its start), then read
// straight. Test and fuzzing code only.
#pragma once

#include <string_view>

#include "platform/json/reader.h"

namespace platform::testutil {

template <class T>
core::Status DecodeCheckedFirst(std::string_view text, size_t* consumed, T& out, const json::DecodeOptions& options) {
  size_t used = 0;
  core::Result<value::Value> v =
      consumed ? json::ParsePrefix(text, used, options.read) : json::Parse(text, options.read);
  if (!v) return v.error();
  if constexpr (value::ReadsDirectly<T>) {
    if (consumed) *consumed = used;
    return json::WrapBindError(json::detail::DecodeChecked(text.substr(0, consumed ? used : text.size()), nullptr,
                                                           options, &out, &json::detail::ReadTarget<T>));
  } else {
    if (consumed) *consumed = used;
    return json::WrapBindError(value::FromValue(*v, out, options.bind));
  }
}

}  // namespace platform::testutil
