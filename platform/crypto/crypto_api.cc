/*
 * Fills the table of libcrypto functions that the digest and cipher code calls through. LoadCrypto
 * passes Open to core::LoadOnce, and Open looks up each function by name, leaving the check for
 * missing ones to a single Finish at the end.
 */
#include "platform/crypto/crypto_api.h"

#include <string>

#include "platform/core/shared_library.h"

namespace platform::crypto {
namespace {

// A field added to CryptoApi needs a line here too, or it stays null. The string must name the
// same function the field's type is taken from, because the call goes through that type.
core::Result<CryptoApi> Open(const std::string& library) {
  auto lib = core::SharedLibrary::Open("crypto", library);
  if (!lib) return core::Fail(lib.error());
  CryptoApi api{};
  lib->Resolve(api.digest, "EVP_Digest");
  lib->Resolve(api.sha1, "EVP_sha1");
  lib->Resolve(api.sha256, "EVP_sha256");
  lib->Resolve(api.aes_128_gcm, "EVP_aes_128_gcm");
  lib->Resolve(api.cipher_ctx_new, "EVP_CIPHER_CTX_new");
  lib->Resolve(api.cipher_ctx_free, "EVP_CIPHER_CTX_free");
  lib->Resolve(api.cipher_ctx_ctrl, "EVP_CIPHER_CTX_ctrl");
  lib->Resolve(api.encrypt_init, "EVP_EncryptInit_ex");
  lib->Resolve(api.encrypt_update, "EVP_EncryptUpdate");
  lib->Resolve(api.encrypt_final, "EVP_EncryptFinal_ex");
  lib->Resolve(api.decrypt_init, "EVP_DecryptInit_ex");
  lib->Resolve(api.decrypt_update, "EVP_DecryptUpdate");
  lib->Resolve(api.decrypt_final, "EVP_DecryptFinal_ex");
  lib->Resolve(api.pkey_ctx_new_from_name, "EVP_PKEY_CTX_new_from_name");
  lib->Resolve(api.pkey_ctx_free, "EVP_PKEY_CTX_free");
  lib->Resolve(api.pkey_fromdata_init, "EVP_PKEY_fromdata_init");
  lib->Resolve(api.pkey_fromdata, "EVP_PKEY_fromdata");
  lib->Resolve(api.pkey_free, "EVP_PKEY_free");
  lib->Resolve(api.param_construct_bn, "OSSL_PARAM_construct_BN");
  lib->Resolve(api.param_construct_end, "OSSL_PARAM_construct_end");
  lib->Resolve(api.md_ctx_new, "EVP_MD_CTX_new");
  lib->Resolve(api.md_ctx_free, "EVP_MD_CTX_free");
  lib->Resolve(api.digest_verify_init, "EVP_DigestVerifyInit");
  lib->Resolve(api.digest_verify, "EVP_DigestVerify");
  lib->Resolve(api.digest_sign_init, "EVP_DigestSignInit");
  lib->Resolve(api.digest_sign, "EVP_DigestSign");
  lib->Resolve(api.bio_new_mem_buf, "BIO_new_mem_buf");
  lib->Resolve(api.bio_free, "BIO_free");
  lib->Resolve(api.pem_read_bio_private_key, "PEM_read_bio_PrivateKey");
  // Must come after the last Resolve and before the table is returned, since the results of the
  // single lookups are not checked above.
  if (auto st = lib->Finish()) return core::Fail(st);
  return api;
}

}  // namespace

core::Result<const CryptoApi*> LoadCrypto(std::string_view library) {
  return core::LoadOnce<CryptoApi>(library, &Open);
}

}  // namespace platform::crypto
