// Random bytes from libcrypto's cryptographically secure generator (loaded
// on first use), for nonces and keys.
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/result.h"

namespace platform::crypto {

// n unpredictable bytes; an error when the generator cannot be loaded or has
// no entropy, never bytes of lesser quality.
core::Result<std::string> RandomBytes(size_t n);

}  // namespace platform::crypto
