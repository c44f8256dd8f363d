#include "platform/crypto/crypto_api.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>
#include <type_traits>

#include <fmt/format.h>

namespace platform::crypto {
namespace {

core::Result<CryptoApi> Open(const std::string& library) {
  // Never closed: digests and ciphers may be asked for until the process ends.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return core::Fail(fmt::format("crypto: cannot load {}: {}", library, why ? why : "unknown failure"));
  }
  CryptoApi api{};
  std::string missing;
  auto resolve = [&](auto& fn, const char* name) {
    void* sym = dlsym(handle, name);
    if (!sym && missing.empty()) missing = name;
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(sym);
  };
  resolve(api.digest, "EVP_Digest");
  resolve(api.sha1, "EVP_sha1");
  resolve(api.sha256, "EVP_sha256");
  resolve(api.aes_128_gcm, "EVP_aes_128_gcm");
  resolve(api.cipher_ctx_new, "EVP_CIPHER_CTX_new");
  resolve(api.cipher_ctx_free, "EVP_CIPHER_CTX_free");
  resolve(api.cipher_ctx_ctrl, "EVP_CIPHER_CTX_ctrl");
  resolve(api.encrypt_init, "EVP_EncryptInit_ex");
  resolve(api.encrypt_update, "EVP_EncryptUpdate");
  resolve(api.encrypt_final, "EVP_EncryptFinal_ex");
  resolve(api.decrypt_init, "EVP_DecryptInit_ex");
  resolve(api.decrypt_update, "EVP_DecryptUpdate");
  resolve(api.decrypt_final, "EVP_DecryptFinal_ex");
  resolve(api.rand_bytes, "RAND_bytes");
  if (!missing.empty()) {
    dlclose(handle);
    return core::Fail(fmt::format("crypto: {} has no function {}", library, missing));
  }
  return api;
}

}  // namespace

core::Result<const CryptoApi*> LoadCrypto(std::string_view library) {
  // The outcome is kept, failures included, so that a missing library costs
  // one failed open and every later use gets the same answer.
  static std::mutex mu;
  static auto* loaded = new std::map<std::string, core::Result<CryptoApi>, std::less<>>();
  std::lock_guard lock(mu);
  auto it = loaded->find(library);
  if (it == loaded->end()) {
    std::string name(library);
    it = loaded->emplace(name, Open(name)).first;
  }
  if (!it->second) return core::Fail(it->second.error());
  return &*it->second;
}

}  // namespace platform::crypto
