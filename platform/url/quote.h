// Go's strconv.Quote for the texts of this library's errors.
//
// Error messages quote the offending input the way Go's %q does, so that
// callers comparing messages with Go tools see the same text.
#pragma once

#include <string>
#include <string_view>

namespace platform::url::internal {

std::string Quote(std::string_view s);

}  // namespace platform::url::internal
