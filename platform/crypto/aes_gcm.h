// AES-128 in Galois/Counter Mode: authenticated encryption with associated
// data, computed by libcrypto (loaded on first use).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/result.h"

namespace platform::crypto {

inline constexpr size_t kAes128KeySize = 16;
inline constexpr size_t kGcmNonceSize = 12;
inline constexpr size_t kGcmTagSize = 16;

using Aes128Key = std::span<const uint8_t, kAes128KeySize>;

struct GcmSealed {
  std::string ciphertext;  // as long as the plaintext
  std::string tag;         // kGcmTagSize bytes
};

// Opening failed because the key, nonce, associated data, ciphertext or tag
// do not belong together: a wrong key or an altered message.
extern const core::Error kErrGcmAuthentication;

// Encrypts plaintext and authenticates it together with aad under a
// kGcmNonceSize-byte nonce, which must never repeat for the same key.
core::Result<GcmSealed> SealAes128Gcm(Aes128Key key, std::string_view nonce, std::string_view plaintext,
                                      std::string_view aad);

// The plaintext of a sealed message, or kErrGcmAuthentication when it does
// not authenticate; no part of an unauthenticated plaintext is returned.
core::Result<std::string> OpenAes128Gcm(Aes128Key key, std::string_view nonce, std::string_view ciphertext,
                                        std::string_view tag, std::string_view aad);

}  // namespace platform::crypto
