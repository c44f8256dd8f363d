// Go's unicode.IsSpace, the one Unicode property the CSV rules need.
#pragma once

namespace platform::text::internal {

// Whether r is white space by Go's unicode.IsSpace.
bool IsSpace(char32_t r);

}  // namespace platform::text::internal
