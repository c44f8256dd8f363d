#include "platform/crypto/rsa.h"

#include <openssl/core_names.h>

#include <algorithm>
#include <bit>

#include "platform/crypto/crypto_api.h"

namespace platform::crypto {
namespace {

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Owns one libcrypto object and frees it through the loaded library's
// free function, Free (a member of CryptoApi).
template <typename T, auto Free>
class Owned {
 public:
  Owned(const CryptoApi& api, T* p) : api_(api), p_(p) {}
  ~Owned() {
    if (p_ != nullptr) (api_.*Free)(p_);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  T* get() const { return p_; }

 private:
  const CryptoApi& api_;
  T* p_;
};

using PKey = Owned<EVP_PKEY, &CryptoApi::pkey_free>;
using MdContext = Owned<EVP_MD_CTX, &CryptoApi::md_ctx_free>;

std::string_view StripLeadingZeros(std::string_view s) {
  while (!s.empty() && s.front() == '\0') s.remove_prefix(1);
  return s;
}

// OpenSSL's parameters take unsigned integers in the host's byte order.
std::string NativeOrder(std::string_view big_endian) {
  std::string out(big_endian);
  if constexpr (std::endian::native == std::endian::little) std::reverse(out.begin(), out.end());
  return out;
}

core::Result<EVP_PKEY*> PublicKey(const CryptoApi& api, const RsaPublicKey& key) {
  const std::string_view n = StripLeadingZeros(key.modulus);
  const std::string_view e = StripLeadingZeros(key.exponent);
  if (n.empty() || e.empty()) return core::Fail("crypto/rsa: malformed public key");
  const size_t bits = n.size() * 8 - static_cast<size_t>(std::countl_zero(static_cast<unsigned char>(n.front())));
  if (bits < kMinRsaModulusBits) return core::Fail("crypto/rsa: key too short");
  std::string n_native = NativeOrder(n);
  std::string e_native = NativeOrder(e);
  EVP_PKEY_CTX* ctx = api.pkey_ctx_new_from_name(nullptr, "RSA", nullptr);
  if (ctx == nullptr) return core::Fail("crypto/rsa: cannot make a key context");
  OSSL_PARAM params[] = {
      api.param_construct_bn(OSSL_PKEY_PARAM_RSA_N, reinterpret_cast<unsigned char*>(n_native.data()), n_native.size()),
      api.param_construct_bn(OSSL_PKEY_PARAM_RSA_E, reinterpret_cast<unsigned char*>(e_native.data()), e_native.size()),
      api.param_construct_end(),
  };
  EVP_PKEY* pkey = nullptr;
  const bool ok = api.pkey_fromdata_init(ctx) == 1 && api.pkey_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, params) == 1;
  api.pkey_ctx_free(ctx);
  if (!ok || pkey == nullptr) return core::Fail("crypto/rsa: malformed public key");
  return pkey;
}

}  // namespace

core::Status VerifyRsaSha256(const RsaPublicKey& key, std::string_view data, std::string_view signature) {
  auto loaded = LoadCrypto();
  if (!loaded) return loaded.error();
  const CryptoApi& api = **loaded;
  auto made = PublicKey(api, key);
  if (!made) return made.error();
  PKey pkey(api, *made);
  MdContext md(api, api.md_ctx_new());
  if (md.get() == nullptr || api.digest_verify_init(md.get(), nullptr, api.sha256(), nullptr, pkey.get()) != 1) {
    return core::New("crypto/rsa: cannot start verification");
  }
  if (api.digest_verify(md.get(), Bytes(signature), signature.size(), Bytes(data), data.size()) != 1) {
    return core::New("crypto/rsa: verification error");
  }
  return {};
}

core::Result<std::string> SignRsaSha256(std::string_view private_key_pem, std::string_view data) {
  auto loaded = LoadCrypto();
  if (!loaded) return core::Fail(loaded.error());
  const CryptoApi& api = **loaded;
  BIO* bio = api.bio_new_mem_buf(private_key_pem.data(), static_cast<int>(private_key_pem.size()));
  if (bio == nullptr) return core::Fail("crypto/rsa: cannot read the private key");
  EVP_PKEY* read = api.pem_read_bio_private_key(bio, nullptr, nullptr, nullptr);
  api.bio_free(bio);
  if (read == nullptr) return core::Fail("crypto/rsa: malformed private key");
  PKey pkey(api, read);
  MdContext md(api, api.md_ctx_new());
  if (md.get() == nullptr || api.digest_sign_init(md.get(), nullptr, api.sha256(), nullptr, pkey.get()) != 1) {
    return core::Fail("crypto/rsa: cannot start signing");
  }
  size_t size = 0;
  if (api.digest_sign(md.get(), nullptr, &size, Bytes(data), data.size()) != 1) {
    return core::Fail("crypto/rsa: signing failed");
  }
  std::string sig(size, '\0');
  if (api.digest_sign(md.get(), reinterpret_cast<unsigned char*>(sig.data()), &size, Bytes(data), data.size()) != 1) {
    return core::Fail("crypto/rsa: signing failed");
  }
  sig.resize(size);
  return sig;
}

}  // namespace platform::crypto
