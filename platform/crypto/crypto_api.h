// libcrypto's functions, resolved when the first digest, cipher or signature
// needs them.
//
// Only a few commands hash or seal anything, yet a linked libcrypto costs
// every start hundreds of kilobytes of pointer fix-ups. So the program does
// not link against it: this table is filled from libcrypto on first use.
// OpenSSL's headers still give the types and constants.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>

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
  // Public-key signatures.
  decltype(&::EVP_PKEY_CTX_new_from_name) pkey_ctx_new_from_name;
  decltype(&::EVP_PKEY_CTX_free) pkey_ctx_free;
  decltype(&::EVP_PKEY_fromdata_init) pkey_fromdata_init;
  decltype(&::EVP_PKEY_fromdata) pkey_fromdata;
  decltype(&::EVP_PKEY_free) pkey_free;
  decltype(&::OSSL_PARAM_construct_BN) param_construct_bn;
  decltype(&::OSSL_PARAM_construct_end) param_construct_end;
  decltype(&::EVP_MD_CTX_new) md_ctx_new;
  decltype(&::EVP_MD_CTX_free) md_ctx_free;
  decltype(&::EVP_DigestVerifyInit) digest_verify_init;
  decltype(&::EVP_DigestVerify) digest_verify;
  decltype(&::EVP_DigestSignInit) digest_sign_init;
  decltype(&::EVP_DigestSign) digest_sign;
  decltype(&::BIO_new_mem_buf) bio_new_mem_buf;
  decltype(&::BIO_free) bio_free;
  decltype(&::PEM_read_bio_PrivateKey) pem_read_bio_private_key;
};

inline constexpr std::string_view kCryptoLibrary = "libcrypto.so.3";

// The table of the named library, loaded once per name for the life of the
// process; safe to call from any thread. A library that is missing or lacks
// a function is an error, every time it is asked for.
core::Result<const CryptoApi*> LoadCrypto(std::string_view library = kCryptoLibrary);

}  // namespace platform::crypto
