// Reads JSON into Values the way Kubernetes tools hand decoded JSON to
// templates: integers that fit as int64, every other number as float64,
// objects as maps (keys in document order), arrays as lists. Also used by
// fromJson.
#pragma once

#include <string_view>

#include "platform/core/result.h"
#include "platform/value/value.h"

namespace platform::tmpl {

core::Result<value::Value> ParseJsonData(std::string_view text);

}  // namespace platform::tmpl
