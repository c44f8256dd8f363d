/*
 * Registers, reads, deletes and lists OAuth clients at a server's registration endpoint. Register,
 * Read and the free Delete build a request, add the bearer token with Authorize and pass it to
 * Send, which checks the address and bounds the answer; they then turn the status into a result or
 * an error. The RegistrationAPI methods work above this level: one follows the pages of a listing,
 * one reads clients by name and one deletes by reference. ClientMetadata::Validate stands apart,
 * and none of these calls runs it.
 */
#include "ambrell/pkg/oauth2/registration/registration.h"

#include <algorithm>
#include <array>

#include "ambrell/pkg/hjson/client.h"
#include "ambrell/pkg/oauth2/http_client.h"
#include "ambrell/pkg/oauth2/token.h"
#include "platform/core/format.h"
#include "platform/http/client.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/url/url.h"

namespace ambrell::oauth2::registration {

namespace core = platform::core;
namespace http = platform::http;
namespace json = platform::json;
namespace url = platform::url;
namespace value = platform::value;

// redirect_uris and token_endpoint_auth_method have no omitempty, unlike the other fields, so they
// are written even when empty.
const value::RecordType& DescribeRecord(const ClientMetadata*) {
  using M = ClientMetadata;
  static const value::RecordType type =
      value::RecordBuilder<M>("registration.ClientMetadata")
          .Field("RedirectURIs", &M::redirect_uris, R"(json:"redirect_uris" yaml:"redirect_uris")")
          .Field("TokenEndpointAuthMethod", &M::token_endpoint_auth_method,
                 R"(json:"token_endpoint_auth_method" yaml:"token_endpoint_auth_method")")
          .Field("GrantTypes", &M::grant_types, R"(json:"grant_types,omitempty" yaml:"grant_types,omitempty")")
          .Field("ResponseTypes", &M::response_types,
                 R"(json:"response_types,omitempty" yaml:"response_types,omitempty")")
          .Field("ClientName", &M::client_name, R"(json:"client_name,omitempty" yaml:"client_name,omitempty")")
          .Field("Scope", &M::scope, R"(json:"scope,omitempty" yaml:"scope,omitempty")")
          .Field("JSONWebKeySetURI", &M::jwks_uri, R"(json:"jwks_uri,omitempty" yaml:"jwks_uri,omitempty")")
          .Field("JWKS", &M::jwks, R"(json:"jwks,omitempty" yaml:"jwks,omitempty")")
          .Field("SoftwareIdentifier", &M::software_id, R"(json:"software_id,omitempty" yaml:"software_id,omitempty")")
          .Field("SoftwareVersion", &M::software_version,
                 R"(json:"software_version,omitempty" yaml:"software_version,omitempty")")
          .Build();
  return type;
}

// Embed with the inline tag puts the metadata fields beside "iss" in one flat object instead of
// nesting them. Client and ClientInformationResponse are built the same way.
const value::RecordType& DescribeRecord(const SoftwareStatement*) {
  static const value::RecordType type = value::RecordBuilder<SoftwareStatement>("registration.SoftwareStatement")
                                            .Embed(&SoftwareStatement::metadata, R"(json:",inline" yaml:",inline")")
                                            .Field("Issuer", &SoftwareStatement::issuer, R"(json:"iss" yaml:"iss")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const Client*) {
  static const value::RecordType type =
      value::RecordBuilder<Client>("registration.Client")
          .Embed(&Client::metadata, R"(json:",inline" yaml:",inline")")
          .Field("SoftwareStatement", &Client::software_statement,
                 R"(json:"software_statement,omitempty" yaml:"software_statement,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const ClientInformationResponse*) {
  using R = ClientInformationResponse;
  static const value::RecordType type =
      value::RecordBuilder<R>("registration.ClientInformationResponse")
          .Embed(&R::metadata, R"(json:",inline" yaml:",inline")")
          .Field("ClientID", &R::client_id, R"(json:"client_id" yaml:"client_id")")
          .Field("ClientSecret", &R::client_secret, R"(json:"client_secret,omitempty" yaml:"client_secret,omitempty")")
          .Field("ClientIDIssuedAt", &R::client_id_issued_at,
                 R"(json:"client_id_issued_at,omitempty" yaml:"client_id_issued_at,omitempty")")
          .Field("ClientSecretExpiresAt", &R::client_secret_expires_at,
                 R"(json:"client_secret_expires_at,omitempty" yaml:"client_secret_expires_at,omitempty")")
          .Field("RegistrationClientURI", &R::registration_client_uri,
                 R"(json:"registration_client_uri" yaml:"registration_client_uri")")
          .Field("RegistrationAccessToken", &R::registration_access_token,
                 R"(json:"registration_access_token" yaml:"registration_access_token")")
          .Build();
  return type;
}

// This record has two uses: Register decodes it from the body of a 400 answer, and both Register
// and Refusal raise it as an error value.
const value::RecordType& DescribeRecord(const ClientRegistrationErrorResponse*) {
  using E = ClientRegistrationErrorResponse;
  static const value::RecordType type =
      value::RecordBuilder<E>("registration.ClientRegistrationErrorResponse")
          .Field("ErrorCode", &E::error_code, R"(json:"error")")
          .Field("ErrorDescription", &E::error_description, R"(json:"error_description,omitempty")")
          .Field("ErrorURI", &E::error_uri, R"(json:"error_uri,omitempty")")
          .Build();
  return type;
}

namespace {

constexpr size_t kMaxBody = 1 << 20;

bool Has(const std::vector<std::string>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// Lets local validation fail with the same error type that a server's refusal produces, so callers
// can handle both alike.
core::Error Refusal(std::string code, std::string description) {
  return core::MakeError<ClientRegistrationErrorResponse>(std::move(code), std::move(description));
}

struct Answer {
  int status = 0;
  std::string status_text;
  std::string body;
};

// Sends req and reads at most 1 MiB of the answer, then closes it.
// Registration answers carry client secrets, so they are only asked for
// over https or on the loopback host.
core::Result<Answer> Send(const core::Context& ctx, const http::Request& req) {
  // Checked before anything is sent, so an address that is turned down receives neither the
  // request nor its bearer token.
  if (auto err = CheckSecureEndpoint(req.url.String())) return core::Fail(err);
  // Redirect targets are held to the same rule.
  auto resp = SecretBearingClient(ctx).Do(req);
  if (!resp) return core::Fail(resp.error());
  Answer a{resp->status_code, resp->status, {}};
  std::array<char, 16 * 1024> buf;
  // The limit is 1,048,576 bytes, or 64 full buffers of 16 KiB. Each read asks for no more than
  // what is left, so the body cannot pass the limit; a longer answer is cut there without an error
  // from this loop.
  while (a.body.size() < kMaxBody) {
    size_t want = std::min(buf.size(), kMaxBody - a.body.size());
    auto n = resp->body->Read(std::span<char>(buf.data(), want));
    if (!n) return core::Fail(core::Errorf("registration: cannot read server response: %w", n.error()));
    // A read of zero bytes marks the end of the body.
    if (*n == 0) break;
    a.body.append(buf.data(), *n);
  }
  resp->body.reset();
  return a;
}

// An empty token sends no Authorization header at all, which suits a server that accepts
// registration without one.
void Authorize(http::Request& req, std::string_view token) {
  if (!token.empty()) req.header.Set("Authorization", "Bearer " + std::string(token));
}

}  // namespace

bool ClientMetadata::HasGrantType(std::string_view t) const { return Has(grant_types, t); }
bool ClientMetadata::HasResponseType(std::string_view t) const { return Has(response_types, t); }

// Returns a copy with the defaults filled in and leaves this record unchanged, so callers must go
// on with the result. The first fault found is the one returned.
core::Result<ClientMetadata> ClientMetadata::Validate() const {
  // An unset list is treated as empty, so metadata without redirect URIs passes this loop.
  for (const std::string& uri : redirect_uris.value_or(std::vector<std::string>{})) {
    auto u = url::Parse(uri);
    if (!u) return core::Fail(Refusal("invalid_redirect_uri", u.error().Message()));
    // A relative reference such as "/callback" parses without error, so the missing scheme has to
    // be caught separately.
    if (u->scheme.empty()) {
      return core::Fail(Refusal("invalid_redirect_uri", "redirection endpoint URI MUST be an absolute URI"));
    }
    if (!u->fragment.empty()) {
      return core::Fail(
          Refusal("invalid_redirect_uri", "redirection endpoint URI MUST NOT include a fragment component"));
    }
  }
  ClientMetadata out = *this;
  // The defaults go in before the cross-checks below, which therefore see them. With no grants and
  // no response types the record becomes "authorization_code" with "code" and passes.
  if (out.token_endpoint_auth_method.empty()) out.token_endpoint_auth_method = "client_secret_basic";
  if (out.grant_types.empty()) out.grant_types = {"authorization_code"};
  if (out.response_types.empty()) out.response_types = {"code"};
  // An empty jwks_uri parses, so this turns down only text that is not a URL.
  if (auto u = url::Parse(out.jwks_uri); !u) {
    return core::Fail(Refusal("invalid_client_metadata", "invalid jwks_uri: " + u.error().Message()));
  }
  if (!out.jwks.IsNull() && !out.jwks_uri.empty()) {
    return core::Fail(
        Refusal("invalid_client_metadata",
                "the 'jwks_uri' and 'jwks' parameters MUST NOT both be present in the request or response"));
  }
  if (out.HasGrantType("authorization_code") && !out.HasResponseType("code")) {
    return core::Fail(
        Refusal("invalid_client_metadata", "the grant_type 'authorization_code' requires a response_type of 'code'"));
  }
  // Because "code" is the default response type, a client that lists just "implicit" and no
  // response types fails here; it has to name "token" itself. A client with both grants needs both
  // "code" and "token".
  if (out.HasGrantType("implicit") && !out.HasResponseType("token")) {
    return core::Fail(
        Refusal("invalid_client_metadata", "the grant_type 'implicit' requires a response_type of 'token'"));
  }
  return out;
}

// The client is sent as given, so a caller who wants defaults and local checks runs Validate on
// the metadata first.
core::Result<ClientInformationResponse> Config::Register(const core::Context& ctx, const Client& client) const {
  auto body = json::Marshal(client);
  if (!body) return core::Fail(body.error());
  auto req = http::NewRequest(ctx, "POST", registration_endpoint, std::move(*body));
  if (!req) return core::Fail(req.error());
  req->header.Set("Content-Type", "application/json");
  req->header.Set("Accept", "application/json");
  Authorize(*req, initial_access_token);
  auto a = Send(ctx, *req);
  if (!a) return core::Fail(a.error());
  // 201 is the one status taken as success; a 200 falls through to RetrieveError at the end.
  if (a->status == 201) {
    ClientInformationResponse info;
    if (auto err = json::Unmarshal(a->body, info)) return core::Fail(err);
    // The JSON may decode well and still lack the identifier, without which the registration
    // cannot be used.
    if (info.client_id.empty()) return core::Fail("registration: server response missing client_id");
    return info;
  }
  if (a->status == 400) {
    ClientRegistrationErrorResponse refusal;
    if (auto err = json::Unmarshal(a->body, refusal)) return core::Fail(err);
    // The refusal is wrapped with %w, so callers can still find the typed error and its code
    // beneath the prefix. A 400 whose body is not valid JSON gives the parse error instead.
    return core::Fail(core::Errorf("registration: %w", core::MakeError<ClientRegistrationErrorResponse>(refusal)));
  }
  return core::Fail(core::MakeError<RetrieveError>(a->status, a->status_text, a->body));
}

core::Result<ClientInformationResponse> Read(const core::Context& ctx, std::string_view client_uri,
                                             std::string_view access_token) {
  auto req = http::NewRequest(ctx, "GET", client_uri);
  if (!req) return core::Fail(req.error());
  req->header.Set("Accept", "application/json");
  Authorize(*req, access_token);
  auto a = Send(ctx, *req);
  if (!a) return core::Fail(a.error());
  // The status stays available in the error; ForEachNamedClient relies on that to recognise a 404.
  if (a->status != 200) return core::Fail(core::MakeError<RetrieveError>(a->status, a->status_text, a->body));
  ClientInformationResponse info;
  if (auto err = json::Unmarshal(a->body, info)) return core::Fail(err);
  return info;
}

core::Status Delete(const core::Context& ctx, std::string_view client_uri, std::string_view access_token) {
  auto req = http::NewRequest(ctx, "DELETE", client_uri);
  if (!req) return req.error();
  Authorize(*req, access_token);
  auto a = Send(ctx, *req);
  if (!a) return a.error();
  // Only 204 counts as deleted, so even a 200 is reported as an error.
  if (a->status != 204) return core::MakeError<Error>(a->status, a->status_text, a->body);
  return {};
}

// Stops at the first error, whether from the address check, a request or the callback. Clients
// already handed to fn by then are not taken back.
core::Status RegistrationAPI::ForEachClient(const core::Context& ctx, const ClientCallback& fn) const {
  hjson::Client client{.client = HTTPClientFrom(ctx)};
  std::string next = registration_endpoint;
  while (!next.empty()) {
    // From the second page on the address comes from the server's answer, so the check is made for
    // each page and not just for the configured endpoint.
    if (auto err = CheckSecureEndpoint(next)) return err;
    // Declared inside the loop so that a page starts empty and no client of the page before is
    // handed to fn again.
    std::vector<ClientInformationResponse> page;
    auto md = client.Get(ctx, next, page);
    if (!md) return md.error();
    for (const auto& c : page) {
      if (auto err = fn(c)) return err;
    }
    // An answer without a "next" link leaves this empty, which ends the loop. An empty
    // registration_endpoint likewise means that nothing is requested.
    next = md->Link("next");
  }
  return {};
}

core::Status RegistrationAPI::ForEachNamedClient(const core::Context& ctx, const ClientIteration& it,
                                                 const ClientCallback& fn) const {
  auto base = url::Parse(registration_endpoint);
  if (!base) return base.error();
  while (base->path.ends_with('/')) base->path.pop_back();
  base->path += '/';
  base->raw_path.clear();
  for (const std::string& name : it.names) {
    auto ref = url::Parse(name);
    if (!ref) return ref.error();
    std::string uri = base->ResolveReference(*ref).String();
    // The token is looked up by the resolved URI, not by the name. With no lookup function the
    // token is empty, and Authorize then adds no header.
    std::string token = it.access_tokens ? it.access_tokens(uri) : std::string();
    auto info = Read(ctx, uri, token);
    if (!info) {
      const auto* miss = core::As<RetrieveError>(info.error());
      // Only a RetrieveError with status 404 can be skipped, and only on request. Other failures,
      // such as a refused address or a broken connection, end the walk even when ignore_not_found
      // is set.
      if (it.ignore_not_found && miss != nullptr && miss->StatusCode() == 404) continue;
      return info.error();
    }
    if (auto err = fn(*info)) return err;
  }
  return {};
}

core::Status RegistrationAPI::Delete(const core::Context& ctx, std::string_view ref,
                                     std::string_view access_token) const {
  std::string target(ref);
  // A reference with a scheme, or one that does not parse, is passed on as it stands; the latter
  // then fails when the request is built.
  if (auto r = url::Parse(ref); r && r->scheme.empty()) {
    if (auto base = url::Parse(registration_endpoint)) target = base->ResolveReference(*r).String();
  }
  // The qualified name is needed: a plain Delete would find this member function first and call
  // itself without end.
  return registration::Delete(ctx, target, access_token);
}

}  // namespace ambrell::oauth2::registration
