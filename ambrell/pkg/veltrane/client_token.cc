/*
 * Packs a client's server, issuer, id and secret into one prefixed text token and unpacks it
 * again. Encoding shortens well-known URLs to placeholders, marshals the claims to JSON and seals
 * them with AES-128-GCM; decoding runs the same steps backwards. The layout is a compact JWE whose
 * first two parts, the constant header and the empty key, are left out of the text and put back
 * before parsing. Both directions must use the same key, which comes from the environment or else
 * is the built-in one.
 */
#include "ambrell/pkg/veltrane/client_token.h"

#include <memory>

#include "ambrell/pkg/veltrane/profile.h"
#include "platform/core/base_encoding.h"
#include "platform/crypto/aes_gcm.h"
#include "platform/crypto/random.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace ambrell::veltrane {

namespace core = platform::core;
namespace value = platform::value;

// The pointer is unused and only selects the overload. The JSON names are part of the token
// format, so renaming one breaks the match with tokens already issued; omitempty keeps a cleared
// issuer out of the payload.
const value::RecordType& DescribeRecord(const ClientClaims*) {
  static const value::RecordType type =
      value::RecordBuilder<ClientClaims>("veltrane.ClientClaims")
          .Field("Server", &ClientClaims::server, R"(json:"addr,omitempty")")
          .Field("Issuer", &ClientClaims::issuer, R"(json:"iss,omitempty")")
          .Field("ClientID", &ClientClaims::client_id, R"(json:"cid,omitempty")")
          .Field("ClientSecret", &ClientClaims::client_secret, R"(json:"csec,omitempty")")
          .Build();
  return type;
}

namespace {

// "dir" means the shared key encrypts the content directly, which is why the key part is empty.
// The encoded header is authenticated with each token, so changing even one byte here makes
// existing tokens fail to open.
constexpr std::string_view kProtectedHeader = R"({"alg":"dir","enc":"A128GCM","typ":"JWT"})";
constexpr size_t kIVSize = 12;
constexpr size_t kTagSize = 16;

// Encoded once, on first use. The same text serves as the first part of the token and as the
// additional authenticated data.
const std::string& EncodedHeader() {
  static const std::string h = core::Base64Encoding::RawURL().Encode(kProtectedHeader);
  return h;
}

// The lead every compact token shares: the header and the empty key.
std::string Lead() { return EncodedHeader() + ".."; }

// Open checks lengths against these constants, so a mismatch with the crypto library must stop the
// build.
static_assert(kIVSize == platform::crypto::kGcmNonceSize && kTagSize == platform::crypto::kGcmTagSize);

// Returns the ciphertext and hands back iv and tag through the references. The nonce is drawn
// afresh for each call because GCM must not reuse one under the same key; equal claims therefore
// give different tokens.
core::Result<std::string> Seal(const ClientTokenKey& key, std::string_view plaintext, const std::string& aad,
                               std::string& iv, std::string& tag) {
  auto nonce = platform::crypto::RandomBytes(kIVSize);
  if (!nonce) return core::Fail(core::Wrap(nonce.error(), "client token"));
  iv = std::move(*nonce);
  auto sealed = platform::crypto::SealAes128Gcm(key, iv, plaintext, aad);
  if (!sealed) return core::Fail(core::Wrap(sealed.error(), "client token: encryption failed"));
  tag = std::move(sealed->tag);
  return std::move(sealed->ciphertext);
}

core::Result<std::string> Open(const ClientTokenKey& key, const std::string& iv, const std::string& ciphertext,
                               const std::string& tag, const std::string& aad) {
  // Both parts come from decoded text and can have any length, so they are measured before the
  // cipher sees them.
  if (iv.size() != kIVSize || tag.size() != kTagSize) return core::Fail("client token: invalid token");
  auto opened = platform::crypto::OpenAes128Gcm(key, iv, ciphertext, tag, aad);
  if (!opened) {
    // GCM reports one failure for a wrong key and for altered data, so the message names both.
    if (core::Is(opened.error(), platform::crypto::kErrGcmAuthentication)) {
      return core::Fail("client token: cannot open: wrong key or altered token");
    }
    return core::Fail(core::Wrap(opened.error(), "client token: decryption failed"));
  }
  return opened;
}

// Gives 0 to 15, or -1 for any other character; 'c' gives 12.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Fills bytes 0 to 7 from the first half and 8 to 15 from the second. A changed byte or swapped
// halves would leave tokens sealed under this key unreadable.
ClientTokenKey BuiltInClientTokenKey() {
  // Two halves joined at run time, so the key is not one literal.
  static constexpr std::array<uint8_t, 8> kFirst = {0xcb, 0xef, 0x21, 0xd3, 0x3b, 0xbb, 0x74, 0x2f};
  static constexpr std::array<uint8_t, 8> kSecond = {0x3a, 0x5b, 0xea, 0x06, 0xed, 0x30, 0xa8, 0x40};
  ClientTokenKey key{};
  std::copy(kFirst.begin(), kFirst.end(), key.begin());
  std::copy(kSecond.begin(), kSecond.end(), key.begin() + 8);
  return key;
}

// Only an empty value selects the built-in key. A malformed one is an error, so a typing mistake
// does not quietly switch keys.
core::Result<ClientTokenKey> ClientTokenKeyFromEnvironment(const core::Environment& env) {
  std::string_view hex = env.Get(kClientTokenKeyVariable);
  if (hex.empty()) return BuiltInClientTokenKey();
  if (hex.size() != 32) {
    return core::Fail(std::string(kClientTokenKeyVariable) + " must be 32 hexadecimal digits");
  }
  ClientTokenKey key{};
  for (size_t i = 0; i < key.size(); ++i) {
    int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      return core::Fail(std::string(kClientTokenKeyVariable) + " must be 32 hexadecimal digits");
    }
    // Two digits make one byte: "a7" gives 10 * 16 + 7 = 167.
    key[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return key;
}

// Looks at the prefix alone; a match does not mean that the rest will decode.
bool IsClientToken(std::string_view text) {
  return text.size() >= kClientTokenPrefix.size() && text.starts_with(kClientTokenPrefix);
}

core::Result<std::string> EncodeClientToken(const ClientClaims& claims, const core::Environment& env) {
  auto key = ClientTokenKeyFromEnvironment(env);
  if (!key) return core::Fail(key.error());
  return EncodeClientToken(claims, *key);
}

core::Result<std::string> EncodeClientToken(const ClientClaims& claims, const ClientTokenKey& key) {
  ClientClaims c = claims;
  if (c.server == kProductionAPIBaseURL) c.server = "{0}";
  // Compares with the untouched claims.server, since c.server may already be "{0}". An issuer
  // equal to the server is dropped and filled in again on decoding.
  if (c.issuer == claims.server)
    c.issuer.clear();
  else if (c.issuer == kProductionAPIBaseURL)
    c.issuer = "{0}";
  else if (c.issuer == kProductionAuthorizationBaseURL)
    c.issuer = "{1}";
  auto payload = platform::json::Marshal(c);
  if (!payload) return core::Fail(payload.error());
  std::string iv, tag;
  auto sealed = Seal(key, *payload, EncodedHeader(), iv, tag);
  if (!sealed) return core::Fail(sealed.error());
  const auto& b64 = core::Base64Encoding::RawURL();
  // The base64url alphabet has no dot, so the dots separate the three parts unambiguously.
  return std::string(kClientTokenPrefix) + b64.Encode(iv) + "." + b64.Encode(*sealed) + "." + b64.Encode(tag);
}

core::Result<ClientClaims> DecodeClientToken(std::string_view token, const core::Environment& env) {
  auto key = ClientTokenKeyFromEnvironment(env);
  if (!key) return core::Fail(key.error());
  return DecodeClientToken(token, *key);
}

core::Result<ClientClaims> DecodeClientToken(std::string_view token, const ClientTokenKey& key) {
  if (!IsClientToken(token)) return core::Fail("invalid token");
  // The lead ends in two dots, so the token's own first part lands at index 2, after the header
  // and the empty key.
  std::string compact = Lead() + std::string(token.substr(kClientTokenPrefix.size()));
  // header . key . iv . ciphertext . tag
  std::vector<std::string_view> parts;
  std::string_view rest = compact;
  // Each part is stored before the end is tested, so the last one is kept, even when empty. The
  // views point into compact, which must outlive them.
  for (;;) {
    size_t dot = rest.find('.');
    parts.push_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // Two parts come from the lead and three from the token, so "a.b" makes four and is refused.
  if (parts.size() != 5) return core::Fail("client token: compact JWE format must have five parts");
  const auto& b64 = core::Base64Encoding::RawURL();
  auto iv = b64.Decode(parts[2]);
  auto ciphertext = b64.Decode(parts[3]);
  auto tag = b64.Decode(parts[4]);
  if (!iv || !ciphertext || !tag) return core::Fail("client token: invalid base64 in token");
  auto plaintext = Open(key, *iv, *ciphertext, *tag, std::string(parts[0]));
  if (!plaintext) return core::Fail(plaintext.error());
  ClientClaims c;
  if (auto err = platform::json::Unmarshal(*plaintext, c)) return core::Fail(err);
  // The server is restored first because an empty issuer copies it; in the other order the issuer
  // could end up as "{0}".
  if (c.server == "{0}") c.server = std::string(kProductionAPIBaseURL);
  if (c.issuer.empty())
    c.issuer = c.server;
  else if (c.issuer == "{0}")
    c.issuer = std::string(kProductionAPIBaseURL);
  else if (c.issuer == "{1}")
    c.issuer = std::string(kProductionAuthorizationBaseURL);
  return c;
}

}  // namespace ambrell::veltrane
