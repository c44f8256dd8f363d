// Message digests, computed by libcrypto (loaded on first use).
#pragma once

#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::crypto {

// The raw SHA-1 (20 bytes) or SHA-256 (32 bytes) digest of data; an error
// only when libcrypto cannot be loaded or fails.
core::Result<std::string> Sha1(std::string_view data);
core::Result<std::string> Sha256(std::string_view data);

}  // namespace platform::crypto
