// The parse events of a YAML stream in the line form the public YAML test
// suite uses ("+STR", "+DOC ---", "=VAL :text", "+MAP {}", "=ALI *a", ...),
// for checking the reader against that suite.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::yaml {

// One event per line, each line ending in "\n".
core::Result<std::string> EventLines(std::string_view text);

}  // namespace platform::yaml
