/*
 * Finds an issuer's metadata document, checks that it belongs to that issuer, and validates the
 * record and the authorisation requests made against it. Fetch builds the address with
 * MetadataURL, may try the OpenID Connect location after a 404, and keeps the document only if
 * SameIssuer accepts the issuer it names. Otherwise the caller gets a record without endpoints,
 * and MissingEndpoint explains the gap once one is needed. Resolve and the two validation methods
 * work on a record already in hand and send nothing.
 */
#include "ambrell/pkg/oauth2/metadata.h"

#include <algorithm>

#include "ambrell/pkg/client/service_client.h"
#include "ambrell/pkg/ht/error.h"
#include "ambrell/pkg/oauth2/http_client.h"
#include "platform/core/ascii.h"
#include "platform/core/format.h"
#include "platform/core/strings.h"
#include "platform/url/path.h"

namespace ambrell::oauth2 {

namespace core = platform::core;
namespace url = platform::url;
namespace value = platform::value;

// The pointer is not read; its type selects the overload. The record type is built on the first
// call and shared from then on. The issuer has no omitempty and so is written even when empty,
// while discarded_issuer has no entry here and stays out of the JSON and YAML forms.
const value::RecordType& DescribeRecord(const AuthorizationServerMetadata*) {
  using M = AuthorizationServerMetadata;
  static const value::RecordType type =
      value::RecordBuilder<M>("server.AuthorizationServerMetadata")
          .Field("Issuer", &M::issuer, R"(json:"issuer" yaml:"issuer")")
          .Field("AuthorizationEndpoint", &M::authorization_endpoint,
                 R"(json:"authorization_endpoint,omitempty" yaml:"authorization_endpoint,omitempty")")
          .Field("TokenEndpoint", &M::token_endpoint,
                 R"(json:"token_endpoint,omitempty" yaml:"token_endpoint,omitempty")")
          .Field("JSONWebKeySetURI", &M::jwks_uri, R"(json:"jwks_uri,omitempty" yaml:"jwks_uri,omitempty")")
          .Field("RegistrationEndpoint", &M::registration_endpoint,
                 R"(json:"registration_endpoint,omitempty" yaml:"registration_endpoint,omitempty")")
          .Field("ScopesSupported", &M::scopes_supported,
                 R"(json:"scopes_supported,omitempty" yaml:"scopes_supported,omitempty")")
          .Field("ResponseTypesSupported", &M::response_types_supported,
                 R"(json:"response_types_supported,omitempty" yaml:"response_types_supported,omitempty")")
          .Field("GrantTypesSupported", &M::grant_types_supported,
                 R"(json:"grant_types_supported,omitempty" yaml:"grant_types_supported,omitempty")")
          .Field(
              "TokenEndpointAuthMethodsSupported", &M::token_endpoint_auth_methods_supported,
              R"(json:"token_endpoint_auth_methods_supported,omitempty" yaml:"token_endpoint_auth_methods_supported,omitempty")")
          .Field("RevocationEndpoint", &M::revocation_endpoint,
                 R"(json:"revocation_endpoint,omitempty" yaml:"revocation_endpoint,omitempty")")
          .Field(
              "CodeChallengeMethodsSupported", &M::code_challenge_methods_supported,
              R"(json:"code_challenge_methods_supported,omitempty" yaml:"code_challenge_methods_supported,omitempty")")
          .Field("DeviceAuthorizationEndpoint", &M::device_authorization_endpoint,
                 R"(json:"device_authorization_endpoint,omitempty" yaml:"device_authorization_endpoint,omitempty")")
          .Field("UserinfoEndpoint", &M::userinfo_endpoint,
                 R"(json:"userinfo_endpoint,omitempty" yaml:"userinfo_endpoint,omitempty")")
          .Field(
              "IDTokenSigningAlgValuesSupported", &M::id_token_signing_alg_values_supported,
              R"(json:"id_token_signing_alg_values_supported,omitempty" yaml:"id_token_signing_alg_values_supported,omitempty")")
          .Field("ClaimsSupported", &M::claims_supported,
                 R"(json:"claims_supported,omitempty" yaml:"claims_supported,omitempty")")
          .Build();
  return type;
}

namespace {

bool Contains(const std::vector<std::string>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

url::Values ErrorParams(std::string code, std::string description) {
  url::Values v;
  v.Set("error", std::move(code));
  if (!description.empty()) v.Set("error_description", std::move(description));
  return v;
}

// The OpenID Connect location below the issuer's own path, tried when the
// standard location is missing.
std::string AlternateURL(std::string_view issuer, std::string_view name, const core::Error& first) {
  // An empty result means no second attempt. Name is compared as the caller gave it, so an empty
  // one, which MetadataURL reads as the OAuth name, has no fall-back.
  if (!ht::Is(first, 404) || name != kOpenIDConfigurationName) return {};
  auto u = url::Parse(issuer);
  if (!u) return {};
  if (platform::core::Trim(u->path, "/").empty()) return {};
  // For the path "/tenant" this gives "/tenant/.well-known/openid-configuration", where
  // MetadataURL puts the tenant last.
  u->path = url::path::Join({"/", u->path, ".well-known", "openid-configuration"});
  u->raw_path.clear();
  return u->String();
}

}  // namespace

core::Result<std::string> MetadataURL(std::string_view issuer, std::string_view name) {
  auto u = url::Parse(issuer);
  if (!u) return core::Fail(core::Wrap(u.error(), "invalid issuer"));
  if (name.empty()) name = kOAuthMetadataName;
  // Joining also drops a trailing slash, so issuers ending in "/base" and "/base/" ask for the
  // same document. Fetch tells them apart afterwards with SameIssuer.
  u->path = url::path::Join({"/.well-known", name, u->path});
  // raw_path belongs to the path just replaced, so it must not outlive it.
  u->raw_path.clear();
  return u->String();
}

core::Result<AuthorizationServerMetadata> Fetch(const core::Context& ctx, std::string_view issuer,
                                                std::string_view name) {
  auto target = MetadataURL(issuer, name);
  if (!target) return core::Fail(target.error());
  AuthorizationServerMetadata md;
  if (core::ToLowerAscii(*target).starts_with("https://")) {
    client::ServiceClient sc;
    sc.client = HTTPClientFrom(ctx);
    hjson::Into<AuthorizationServerMetadata> into(md);
    auto got = sc.Handle(ctx, "GET", *target, nullptr, std::monostate{}, &into);
    core::Error err = got ? core::Error() : got.error();
    if (err) {
      std::string alt = AlternateURL(issuer, name, err);
      if (!alt.empty()) {
        // The second attempt decodes into the same md, and its outcome replaces the first: success
        // clears the 404, and a failure is what the caller sees.
        got = sc.Handle(ctx, "GET", alt, nullptr, std::monostate{}, &into);
        err = got ? core::Error() : got.error();
      }
    }
    if (err) return core::Fail(err);
    // The comparison is with the issuer asked for, whichever location answered, so a document
    // cannot supply endpoints for an issuer it does not name.
    if (SameIssuer(md.issuer, issuer)) return md;
    AuthorizationServerMetadata bare;
    bare.issuer = std::string(issuer);
    // Set even when the document named no issuer; the optional then holds an empty string, which
    // still marks the record as discarded.
    bare.discarded_issuer = md.issuer;
    return bare;
  }
  AuthorizationServerMetadata bare;
  bare.issuer = std::string(issuer);
  return bare;
}

bool SameIssuer(std::string_view a, std::string_view b) {
  // Equal text matches before parsing, so two identical strings that do not parse, or two empty
  // ones, are the same issuer. Once the texts differ, both must parse.
  if (a == b) return true;
  auto ua = url::Parse(a), ub = url::Parse(b);
  if (!ua || !ub) return false;
  for (url::URL* u : {&*ua, &*ub}) {
    // Only a URL with an authority has a path that may be empty.
    if (u->opaque.empty() && !u->host.empty() && u->path.empty()) {
      u->path = "/";
      u->raw_path.clear();
    }
  }
  return ua->String() == ub->String();
}

core::Error MissingEndpoint(const AuthorizationServerMetadata& md, std::string_view what) {
  std::string text = std::string(what) + " endpoint must not be empty";
  // Without a discarded document the endpoint is simply absent, and there are no two issuers to
  // compare.
  if (!md.discarded_issuer) return core::New(std::move(text));
  return core::Errorf("%s: the metadata of the issuer %q names another issuer, %q", text, md.issuer,
                      *md.discarded_issuer);
}

AuthorizationServerMetadata AuthorizationServerMetadata::Resolve(const url::URL* base) const {
  AuthorizationServerMetadata out = *this;
  if (base == nullptr) return out;
  for (std::string* field :
       {&out.issuer, &out.authorization_endpoint, &out.token_endpoint, &out.jwks_uri, &out.registration_endpoint,
        &out.revocation_endpoint, &out.device_authorization_endpoint, &out.userinfo_endpoint}) {
    // An empty reference would resolve to base itself and make a missing endpoint look present.
    if (field->empty()) continue;
    if (auto resolved = base->Parse(*field)) *field = resolved->String();
  }
  return out;
}

core::Status AuthorizationServerMetadata::Validate() const {
  if (issuer.empty()) return core::New("issuer is required");
  auto iss = url::Parse(issuer);
  if (!iss) return core::Errorf("invalid issuer: %w", iss.error());
  if (core::ToLowerAscii(iss->scheme) != "https") return core::New("issuer must be https");
  if (!iss->raw_query.empty() || iss->force_query) return core::New("issuer contains a query");
  // The search for '#' in the text also catches an issuer that ends in a bare '#', whose parsed
  // fragment is empty.
  if (!iss->fragment.empty() || !iss->raw_fragment.empty() || issuer.find('#') != std::string::npos) {
    return core::New("issuer contains a fragment");
  }
  auto jwks = url::Parse(jwks_uri);
  // An empty jwks_uri parses and then skips the scheme test, so the field is optional.
  if (!jwks) return core::Errorf("invalid JWKS URI: %w", jwks.error());
  if (!jwks_uri.empty() && core::ToLowerAscii(jwks->scheme) != "https") return core::New("JWKS URI must be https");
  // An empty grant list counts as including the grants that go through this endpoint. A server
  // listing just "client_credentials" may leave it out.
  if (authorization_endpoint.empty() &&
      (grant_types_supported.empty() || Contains(grant_types_supported, "authorization_code") ||
       Contains(grant_types_supported, "implicit"))) {
    return core::New("authorization endpoint is required");
  }
  // The one exemption is a list holding "implicit" and nothing else; "implicit" beside another
  // grant still needs a token endpoint.
  if (token_endpoint.empty() && !(grant_types_supported.size() == 1 && grant_types_supported[0] == "implicit")) {
    return core::New("token endpoint is required");
  }
  return {};
}

std::optional<url::Values> AuthorizationServerMetadata::ValidateAuthorizationRequest(const url::Values& form) const {
  std::string response_type = form.Get("response_type");
  if (response_type.empty()) {
    return ErrorParams("invalid_request", "Request is missing required parameter: response_type");
  }
  // An empty list refuses every response type, whereas an empty scopes_supported below switches
  // the scope check off.
  if (!Contains(response_types_supported, response_type)) {
    return ErrorParams("unsupported_response_type", "Invalid response type: " + response_type);
  }
  if (form.Has("scope") && !scopes_supported.empty()) {
    const std::string scopes = form.Get("scope");
    size_t pos = 0;
    // For "openid email" the first pass takes "openid" and moves pos to 7, and the second finds no
    // space, takes "email" and stops. Doubled or trailing spaces yield empty pieces, which are
    // skipped. The <= lets pos equal the size after a trailing space.
    while (pos <= scopes.size()) {
      size_t end = scopes.find(' ', pos);
      std::string_view scope = std::string_view(scopes).substr(pos, end == std::string::npos ? end : end - pos);
      if (!scope.empty() && !Contains(scopes_supported, scope)) {
        return ErrorParams("invalid_scope", "Unsupported scope: " + std::string(scope));
      }
      if (end == std::string::npos) break;
      pos = end + 1;
    }
  }
  if (form.Get("state").empty()) {
    return ErrorParams("invalid_request", "Request is missing recommended parameter: state");
  }
  // Checked only when the parameter is present, but then against the list even if that is empty.
  if (form.Has("code_challenge_method") &&
      !Contains(code_challenge_methods_supported, form.Get("code_challenge_method"))) {
    return ErrorParams("invalid_request", "Invalid code challenge method: " + form.Get("code_challenge_method"));
  }
  return std::nullopt;
}

}  // namespace ambrell::oauth2
