/*
 * Sha1 and Sha256 share Compute, which is given the table field for the algorithm as a template
 * argument and calls it to get the digest type.
 */
#include "platform/crypto/digest.h"

#include "platform/crypto/crypto_api.h"

namespace platform::crypto {
namespace {

template <auto Md>
core::Result<std::string> Compute(std::string_view data, std::string_view name) {
  auto api = LoadCrypto();
  if (!api) return core::Fail(api.error());
  // Large enough for the longest digest libcrypto produces; n receives the length actually
  // written.
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if ((*api)->digest(data.data(), data.size(), buf, &n, ((*api)->*Md)(), nullptr) != 1) {
    return core::Fail(std::string("crypto: ") + std::string(name) + " digest failed");
  }
  return std::string(reinterpret_cast<const char*>(buf), n);
}

}  // namespace

core::Result<std::string> Sha1(std::string_view data) { return Compute<&CryptoApi::sha1>(data, "sha-1"); }
core::Result<std::string> Sha256(std::string_view data) { return Compute<&CryptoApi::sha256>(data, "sha-256"); }

}  // namespace platform::crypto
