// The authorisation server's metadata record and its discovery from an
// issuer URL, by the well-known document of the OAuth metadata standard
// with the OpenID Connect location as the fall-back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/context.h"
#include "platform/core/result.h"
#include "platform/url/url.h"
#include "platform/url/values.h"
#include "platform/value/record.h"

namespace ambrell::oauth2 {

struct AuthorizationServerMetadata {
  std::string issuer;
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::string jwks_uri;
  std::string registration_endpoint;
  std::vector<std::string> scopes_supported;
  std::vector<std::string> response_types_supported;
  std::vector<std::string> grant_types_supported;
  std::vector<std::string> token_endpoint_auth_methods_supported;
  std::string revocation_endpoint;
  std::vector<std::string> code_challenge_methods_supported;
  std::string device_authorization_endpoint;
  std::string userinfo_endpoint;
  std::vector<std::string> id_token_signing_alg_values_supported;
  std::vector<std::string> claims_supported;
  // Not part of the document: the issuer a fetched document named when it
  // was discarded for naming another one, so that the caller that then
  // misses an endpoint can say which two addresses differ.
  std::optional<std::string> discarded_issuer;

  // A copy whose non-empty endpoints are resolved against base; values
  // that do not parse stay as they are.
  AuthorizationServerMetadata Resolve(const platform::url::URL* base) const;
  // Whether the record describes a usable server; the first fault wins.
  platform::core::Status Validate() const;
  // The error parameters ("error", "error_description") for an
  // authorisation request this server would refuse; nullopt when it is
  // acceptable.
  std::optional<platform::url::Values> ValidateAuthorizationRequest(const platform::url::Values& form) const;

  friend bool operator==(const AuthorizationServerMetadata&, const AuthorizationServerMetadata&) = default;
};

const platform::value::RecordType& DescribeRecord(const AuthorizationServerMetadata*);

inline constexpr std::string_view kOAuthMetadataName = "oauth-authorization-server";
inline constexpr std::string_view kOpenIDConfigurationName = "openid-configuration";

// The discovery URL: "/.well-known/<name>" joined before the issuer's path.
platform::core::Result<std::string> MetadataURL(std::string_view issuer, std::string_view name);

// Whether two issuer (or server) URLs name the same issuer: the same text,
// or the same URL once an empty path is read as "/", as RFC 3986's
// normalisation has it ("https://host" and "https://host/"). Nothing else
// is read as equal: "/base" and "/base/" stay two issuers.
bool SameIssuer(std::string_view a, std::string_view b);

// The error for an endpoint that md lacks, what naming it ("token
// endpoint must not be empty"); when a fetched document was discarded for
// naming another issuer, the error also says which two addresses differ.
platform::core::Error MissingEndpoint(const AuthorizationServerMetadata& md, std::string_view what);

// The issuer's metadata. A non-https issuer is never fetched, and a
// document naming another issuer (SameIssuer) is discarded: both give a
// record holding only the issuer, so callers fail on the missing endpoint.
platform::core::Result<AuthorizationServerMetadata> Fetch(const platform::core::Context& ctx, std::string_view issuer,
                                                          std::string_view name);

}  // namespace ambrell::oauth2
