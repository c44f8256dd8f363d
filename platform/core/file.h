// Whole-file reads for the small programs and loaders that take a path.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::core {

// The bytes of the file at path, unchanged. Errors read "cannot open PATH"
// or "cannot read PATH".
Result<std::string> ReadFile(std::string_view path);

}  // namespace platform::core
