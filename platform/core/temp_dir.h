// New private folders for work that must not be seen or changed by other
// users while it is under way (a git checkout, a package being fetched).
//
//   auto dir = core::MakeTempDir("/tmp", "tessold-git");  // "/tmp/tessold-gitAb3xYz"
#pragma once

#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::core {

// Makes a new folder of mode 0700 in dir, named prefix and six random
// characters, and returns its path. The error names the template and the
// system's reason: "mkdtemp DIR/PREFIXXXXXXX: REASON".
Result<std::string> MakeTempDir(std::string_view dir, std::string_view prefix);

}  // namespace platform::core
