// Random bytes for nonces, keys and boundaries, from the kernel's random
// source: no library is opened for them.
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/result.h"

namespace platform::crypto {

// n unpredictable bytes; an error when the source fails, never bytes of
// lesser quality.
core::Result<std::string> RandomBytes(size_t n);

}  // namespace platform::crypto
