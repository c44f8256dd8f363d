// KEY=VALUE arguments of the label and annotation commands, turned into the
// JSON merge-patch body that updates them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/value/value.h"

namespace veltrane::command::internal::shared {

// {key: {KEY: "VALUE", REMOVED: null}} from "KEY=VALUE" and "REMOVED-"
// arguments; a later pair for a KEY replaces an earlier one.
platform::core::Result<platform::value::Value> ParseKeyValueArgs(std::string_view key,
                                                                 const std::vector<std::string>& args);

}  // namespace veltrane::command::internal::shared
