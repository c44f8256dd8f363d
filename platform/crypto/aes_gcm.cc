/*
 * Sealing and opening follow the same path: check sizes, load the libcrypto table, create a
 * Context, then run init, associated data, message and final step in that order. Feed carries both
 * kinds of input through the update call. Failures before the tag check get a general error, and
 * only a failed final step in opening gives kErrGcmAuthentication.
 */
#include "platform/crypto/aes_gcm.h"

#include <algorithm>

#include "platform/crypto/crypto_api.h"

namespace platform::crypto {

const core::Error kErrGcmAuthentication = core::New("crypto: message authentication failed");

namespace {

// The cipher's update calls take int lengths, so long inputs go in pieces.
constexpr size_t kChunk = size_t{1} << 30;

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Owns one cipher context and frees it on every return path. Creation can fail, so callers test
// get() for null before using it.
class Context {
 public:
  explicit Context(const CryptoApi& api) : api_(api), ctx_(api.cipher_ctx_new()) {}
  ~Context() {
    if (ctx_ != nullptr) api_.cipher_ctx_free(ctx_);
  }
  // A copy would free the same context twice.
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  EVP_CIPHER_CTX* get() const { return ctx_; }

 private:
  const CryptoApi& api_;
  EVP_CIPHER_CTX* ctx_;
};

// Feeds in through update (out == nullptr for associated data), writing the
// output, if any, to out.
template <typename Update>
bool Feed(Update update, EVP_CIPHER_CTX* ctx, unsigned char* out, std::string_view in) {
  // Empty input makes no update call, so absent associated data needs no special case.
  for (size_t done = 0; done < in.size();) {
    size_t step = std::min(kChunk, in.size() - done);
    int n = 0;
    // GCM writes as many bytes as it reads, so done is the offset into both buffers and n can be
    // ignored.
    if (update(ctx, out ? out + done : nullptr, &n, Bytes(in) + done, static_cast<int>(step)) != 1) return false;
    done += step;
  }
  return true;
}

}  // namespace

core::Result<GcmSealed> SealAes128Gcm(Aes128Key key, std::string_view nonce, std::string_view plaintext,
                                      std::string_view aad) {
  if (nonce.size() != kGcmNonceSize) return core::Fail("crypto: aes-128-gcm nonce must be 12 bytes");
  auto loaded = LoadCrypto();
  if (!loaded) return core::Fail(loaded.error());
  const CryptoApi& api = **loaded;
  Context c(api);
  GcmSealed sealed{std::string(plaintext.size(), '\0'), std::string(kGcmTagSize, '\0')};
  auto* out = reinterpret_cast<unsigned char*>(sealed.ciphertext.data());
  int tail = 0;
  // The associated data must go in before the plaintext, and the tag exists only after the final
  // step. No nonce length is set because 12 bytes is the cipher's default.
  if (c.get() == nullptr || api.encrypt_init(c.get(), api.aes_128_gcm(), nullptr, key.data(), Bytes(nonce)) != 1 ||
      !Feed(api.encrypt_update, c.get(), nullptr, aad) || !Feed(api.encrypt_update, c.get(), out, plaintext) ||
      api.encrypt_final(c.get(), out + plaintext.size(), &tail) != 1 ||
      api.cipher_ctx_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, sealed.tag.data()) != 1) {
    return core::Fail("crypto: aes-128-gcm encryption failed");
  }
  return sealed;
}

core::Result<std::string> OpenAes128Gcm(Aes128Key key, std::string_view nonce, std::string_view ciphertext,
                                        std::string_view tag, std::string_view aad) {
  if (nonce.size() != kGcmNonceSize) return core::Fail("crypto: aes-128-gcm nonce must be 12 bytes");
  if (tag.size() != kGcmTagSize) return core::Fail("crypto: aes-128-gcm tag must be 16 bytes");
  auto loaded = LoadCrypto();
  if (!loaded) return core::Fail(loaded.error());
  const CryptoApi& api = **loaded;
  Context c(api);
  std::string out(ciphertext.size(), '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  // The tag is passed through a non-const pointer, though only read.
  std::string expected(tag);
  // The expected tag has to be set before the final step, which compares it with the computed one.
  if (c.get() == nullptr || api.decrypt_init(c.get(), api.aes_128_gcm(), nullptr, key.data(), Bytes(nonce)) != 1 ||
      !Feed(api.decrypt_update, c.get(), nullptr, aad) || !Feed(api.decrypt_update, c.get(), p, ciphertext) ||
      api.cipher_ctx_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize, expected.data()) != 1) {
    return core::Fail("crypto: aes-128-gcm decryption failed");
  }
  int tail = 0;
  // By now out holds decrypted but unverified bytes; returning the error here drops them.
  if (api.decrypt_final(c.get(), p + ciphertext.size(), &tail) != 1) return core::Fail(kErrGcmAuthentication);
  return out;
}

}  // namespace platform::crypto
