// What the reader checks before libfyaml sees a text. Internal to this
// library.
//
// libfyaml loops for ever on some bytes that are not UTF-8 (inside its
// directive scanner) and frees one of its own records twice on some errors
// about tabs after an explicit key ("? a:\t: b"). The text is therefore
// checked first: its encoding here, and lines of that risky shape by
// libyaml, which has to accept them before libfyaml may read them.
#pragma once

#include <string_view>

#include "platform/core/error.h"

namespace platform::yaml::internal {

// None when libfyaml may read text; else the reason it may not, worded as
// libyaml words the same fault ("yaml: invalid leading UTF-8 octet").
core::Error CheckInput(std::string_view text);

}  // namespace platform::yaml::internal
