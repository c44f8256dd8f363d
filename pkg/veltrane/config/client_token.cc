/*
 * Opens a client token and hands the caller's decoder a configuration document built from its
 * claims. Both DecodeToken overloads test the prefix first and differ only in where the key comes
 * from; Expand then joins the two steps. If opening fails, that error is returned and the decoder
 * does not run.
 */
#include "pkg/veltrane/config/client_token.h"

namespace veltrane::config {

namespace core = platform::core;
using platform::value::Value;

Value ClientClaimsDocument(const ambrell::veltrane::ClientClaims& claims) {
  Value doc = Value::MakeMap();
  auto& m = doc.MutableMap();
  Value credential = Value::MakeMap({{"token", Value("")}});
  if (!claims.server.empty()) m.Set("server", Value(claims.server));
  if (!claims.issuer.empty()) m.Set("client", Value::MakeMap({{"iss", Value(claims.issuer)}}));
  // The id decides for both: with an id the secret is written even when empty, and a secret
  // without an id is left out.
  if (!claims.client_id.empty()) {
    credential.MutableMap().Set("client_id", Value(claims.client_id));
    credential.MutableMap().Set("client_secret", Value(claims.client_secret));
  }
  m.Set("credential", std::move(credential));
  return doc;
}

namespace {

core::Status Expand(core::Result<ambrell::veltrane::ClientClaims> claims, const DocumentDecoder& decode) {
  if (!claims) return claims.error();
  return decode(ClientClaimsDocument(*claims));
}

}  // namespace

core::Status DecodeToken(std::string_view token, const core::Environment& env, const DocumentDecoder& decode) {
  // An empty status means success, so a caller cannot tell from it whether the decoder was called.
  if (!ambrell::veltrane::IsClientToken(token)) return {};
  return Expand(ambrell::veltrane::DecodeClientToken(token, env), decode);
}

core::Status DecodeToken(std::string_view token, const ambrell::veltrane::ClientTokenKey& key,
                         const DocumentDecoder& decode) {
  if (!ambrell::veltrane::IsClientToken(token)) return {};
  return Expand(ambrell::veltrane::DecodeClientToken(token, key), decode);
}

}  // namespace veltrane::config
