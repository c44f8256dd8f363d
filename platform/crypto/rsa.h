// RSA signatures with SHA-256 and PKCS #1 v1.5 padding (the JOSE algorithm
// RS256), computed by libcrypto (loaded on first use).
#pragma once

#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::crypto {

// A public key by its modulus and public exponent, each an unsigned
// big-endian byte string (as a JSON Web Key carries them, once decoded).
struct RsaPublicKey {
  std::string modulus;
  std::string exponent;
};

// Shorter moduli are refused as any common library refuses them: such
// keys can be factored.
inline constexpr size_t kMinRsaModulusBits = 1024;

// Success when signature is key's signature of data; an error for a
// signature that does not verify, for a weak or malformed key, or when
// libcrypto cannot be loaded.
core::Status VerifyRsaSha256(const RsaPublicKey& key, std::string_view data, std::string_view signature);

// The signature of data by the RSA private key in PEM form (PKCS #8 or
// PKCS #1).
core::Result<std::string> SignRsaSha256(std::string_view private_key_pem, std::string_view data);

}  // namespace platform::crypto
