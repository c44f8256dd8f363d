// The kernel's random source (getrandom), cryptographically secure: what
// identifiers, boundaries and nonces draw from without opening a library.
#pragma once

#include <cstdint>
#include <span>

#include "platform/core/error.h"

namespace platform::core {

// Fills out with random bytes; blocks only until the kernel's pool is first
// seeded, and fails rather than give bytes of lesser quality.
Error SystemEntropy(std::span<uint8_t> out);

}  // namespace platform::core
