#include "platform/crypto/crypto_api.h"

#include <string>

#include "platform/core/shared_library.h"

namespace platform::crypto {
namespace {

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
  lib->Resolve(api.rand_bytes, "RAND_bytes");
  if (auto st = lib->Finish()) return core::Fail(st);
  return api;
}

}  // namespace

core::Result<const CryptoApi*> LoadCrypto(std::string_view library) {
  return core::LoadOnce<CryptoApi>(library, &Open);
}

}  // namespace platform::crypto
