/*
 * Turns a compact token into its decoded parts and then decides whether its claims are accepted.
 * ParseSignedToken only decodes; VerifyRS256 takes its result, gets a key from the caller's
 * KeyFunc, checks the signature and reads the claims after that. Both stop at the first failure
 * and return it as the error.
 */
#include "ambrell/pkg/authorization/jwt.h"

#include <algorithm>

#include "platform/core/base_encoding.h"
#include "platform/core/format.h"
#include "platform/json/reader.h"

namespace ambrell::authorization {

namespace core = platform::core;
namespace value = platform::value;

namespace {

// Refuses anything but a JSON object, which lets TextMember call AsMap without a check of its own.
core::Result<value::Value> JSONSegment(std::string_view segment, std::string_view what) {
  auto bytes = core::Base64Encoding::RawURL().Decode(segment);
  if (!bytes) return core::Fail("malformed token " + std::string(what));
  auto v = platform::json::Parse(*bytes);
  if (!v || !v->IsMap()) return core::Fail("malformed token " + std::string(what));
  return *v;
}

std::string TextMember(const value::Value& v, std::string_view key) {
  const value::Value* m = v.AsMap().Find(key);
  return m != nullptr && m->IsString() ? std::string(m->AsString()) : std::string();
}

}  // namespace

core::Result<SignedToken> ParseSignedToken(std::string_view compact) {
  const size_t first = compact.find('.');
  // Without a first dot the second search is skipped, because npos + 1 wraps to 0 and would start
  // again at the beginning.
  const size_t second = first == std::string_view::npos ? first : compact.find('.', first + 1);
  // Exactly two dots are required: "a.b" and "a.b.c.d" fail here, while "a.b." gets through with
  // an empty signature segment.
  if (second == std::string_view::npos || compact.find('.', second + 1) != std::string_view::npos) {
    return core::Fail("malformed token: a signed token has three segments");
  }
  SignedToken t;
  auto header = JSONSegment(compact.substr(0, first), "header");
  if (!header) return core::Fail(header.error());
  auto payload = JSONSegment(compact.substr(first + 1, second - first - 1), "payload");
  if (!payload) return core::Fail(payload.error());
  auto signature = core::Base64Encoding::RawURL().Decode(compact.substr(second + 1));
  if (!signature) return core::Fail("malformed token signature");
  t.header = std::move(*header);
  t.payload = std::move(*payload);
  t.algorithm = TextMember(t.header, "alg");
  t.key_id = TextMember(t.header, "kid");
  // The signature covers the encoded text as it was sent, so this is cut from the input and not
  // rebuilt from the decoded values: "h.p.s" gives "h.p".
  t.signing_input = std::string(compact.substr(0, second));
  t.signature = std::move(*signature);
  return t;
}

core::Result<Claims> VerifyRS256(const core::Context& ctx, const SignedToken& token, const KeyFunc& keys,
                                 const Expected& expected) {
  constexpr std::string_view kAlgorithm = "RS256";
  // Comes before the key lookup, so that a token naming another algorithm causes no fetch, and the
  // header cannot choose how the signature is checked.
  if (token.algorithm != kAlgorithm) {
    return core::Fail(
        core::Sprintf("expected %q signing algorithm but token specified %q", kAlgorithm, token.algorithm));
  }
  auto key = keys(ctx, token);
  if (!key) return core::Fail(core::Errorf("error getting the keys from the key func: %w", key.error()));
  if (auto st = platform::crypto::VerifyRsaSha256(*key, token.signing_input, token.signature)) {
    return core::Fail(core::Errorf("could not verify message using any of the signatures or keys: %w", st));
  }
  auto claims = ClaimsFromPayload(token.payload);
  if (!claims) return core::Fail(claims.error());
  if (claims->issuer != expected.issuer) return core::Fail("validation failed, invalid issuer claim (iss)");
  // One name in both lists is enough. An empty expected audience matches nothing, so it refuses
  // every token.
  const bool audience_ok = std::any_of(expected.audience.begin(), expected.audience.end(), [&](const std::string& a) {
    return std::find(claims->audience.begin(), claims->audience.end(), a) != claims->audience.end();
  });
  if (!audience_ok) return core::Fail("validation failed, invalid audience claim (aud)");
  // Both time limits include their own second: with an expiry of 1000 the token passes at 1000 and
  // fails at 1001, and a not-before of 1000 passes from 1000 on. A claim that is absent sets no
  // limit.
  if (claims->expiry && expected.now > *claims->expiry) {
    return core::Fail("validation failed, token is expired (exp)");
  }
  if (claims->not_before && expected.now < *claims->not_before) {
    return core::Fail("validation failed, token not valid yet (nbf)");
  }
  return claims;
}

}  // namespace ambrell::authorization
