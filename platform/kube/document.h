// One resource document from JSON or YAML text, as kubectl accepts either.
#pragma once

#include <string_view>

#include "platform/core/result.h"
#include "platform/value/value.h"

namespace platform::kube {

// JSON when the text starts (after blanks) with "{" or "[", YAML otherwise.
// JSON numbers keep their exact text.
core::Result<value::Value> ParseDocument(std::string_view text);

}  // namespace platform::kube
