// libcrypto's functions, resolved when the first digest, cipher or random
// draw needs them.
//
// Only a few commands hash or seal anything, yet a linked libcrypto costs
// every start hundreds of kilobytes of pointer fix-ups. So the program does
// not link against it: this table is filled from libcrypto on first use.
// OpenSSL's headers still give the types and constants.
#pragma once

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string_view>

#include "platform/core/result.h"

namespace platform::crypto {

struct CryptoApi {
  decltype(&::EVP_Digest) digest;
  decltype(&::EVP_sha1) sha1;
  decltype(&::EVP_sha256) sha256;
  decltype(&::EVP_aes_128_gcm) aes_128_gcm;
  decltype(&::EVP_CIPHER_CTX_new) cipher_ctx_new;
  decltype(&::EVP_CIPHER_CTX_free) cipher_ctx_free;
  decltype(&::EVP_CIPHER_CTX_ctrl) cipher_ctx_ctrl;
  decltype(&::EVP_EncryptInit_ex) encrypt_init;
  decltype(&::EVP_EncryptUpdate) encrypt_update;
  decltype(&::EVP_EncryptFinal_ex) encrypt_final;
  decltype(&::EVP_DecryptInit_ex) decrypt_init;
  decltype(&::EVP_DecryptUpdate) decrypt_update;
  decltype(&::EVP_DecryptFinal_ex) decrypt_final;
  decltype(&::RAND_bytes) rand_bytes;
};

inline constexpr std::string_view kCryptoLibrary = "libcrypto.so.3";

// The table of the named library, loaded once per name for the life of the
// process; safe to call from any thread. A library that is missing or lacks
// a function is an error, every time it is asked for.
core::Result<const CryptoApi*> LoadCrypto(std::string_view library = kCryptoLibrary);

}  // namespace platform::crypto
