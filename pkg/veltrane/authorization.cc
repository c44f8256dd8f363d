#include "pkg/veltrane/authorization.h"

#include <array>
#include <string>

#include "ambrell/pkg/oauth2/http_client.h"
#include "pkg/veltrane/cli.h"
#include "pkg/veltrane/config/client_token.h"
#include "pkg/veltrane/vlerrors/vlerrors.h"
#include "platform/core/ascii.h"
#include "platform/url/origin.h"
#include "platform/url/path.h"

namespace veltrane {

namespace core = platform::core;
namespace http = platform::http;
namespace oauth2 = ambrell::oauth2;
namespace url = platform::url;

namespace {

const int kSkipAuthorizationKey = 0;

constexpr std::string_view kEndpointEnvVars[] = {"VELTRANE_API_ENDPOINT", "VELTRANE_EXPERIMENTS_ENDPOINT",
                                                 "VELTRANE_PERFTEST_API_URL"};
static_assert(kEndpointEnvVars[static_cast<size_t>(Service::kAPI)] == "VELTRANE_API_ENDPOINT" &&
              kEndpointEnvVars[static_cast<size_t>(Service::kExperiments)] == "VELTRANE_EXPERIMENTS_ENDPOINT" &&
              kEndpointEnvVars[static_cast<size_t>(Service::kPerftest)] == "VELTRANE_PERFTEST_API_URL");

// Client documents and OAuth endpoints, which never carry the token.
constexpr std::string_view kExcludedPaths[] = {"/.client-metadata/veltrane", "/oauth"};

// Scopes only a signed-in user may be granted.
constexpr std::string_view kUserOnlyScopes[] = {"email", "openid", "profile", "offline_access"};

}  // namespace

std::span<const std::string_view> ListEndpointEnvVars() { return kEndpointEnvVars; }

namespace {

// A path as the bearer rule compares it: absolute, dot segments resolved
// and repeated slashes folded, as a server would read it.
std::string CleanPath(std::string_view p) { return url::path::Clean("/" + std::string(p)); }

// Whether the clean path p is prefix or lies below it on a segment boundary.
bool UnderPath(std::string_view p, std::string_view prefix) {
  if (prefix == "/") return true;
  return p == prefix || (p.starts_with(prefix) && p[prefix.size()] == '/');
}

// Both readings of the request's path: decoded, and as sent. A server may
// resolve dot segments in either, so the rule holds for both.
std::array<std::string, 2> PathViews(const url::URL& u) { return {CleanPath(u.path), CleanPath(u.EscapedPath())}; }

}  // namespace

bool UnderBase(const url::URL& u, std::string_view base) {
  if (base.empty()) return false;
  auto b = url::Parse(base);
  if (!b || b->host.empty()) return false;
  const std::string scheme = core::ToLowerAscii(u.scheme);
  if (scheme != core::ToLowerAscii(b->scheme) || (scheme != "https" && scheme != "http")) return false;
  if (!url::SameOrigin(u, *b)) return false;
  if (scheme == "http" && !url::IsLoopbackHost(u.Hostname())) return false;
  const auto views = PathViews(u);
  return UnderPath(views[0], CleanPath(b->path)) && UnderPath(views[1], CleanPath(b->EscapedPath()));
}

bool ExcludedFromAuthorization(const url::URL& u) {
  for (const std::string& p : PathViews(u)) {
    for (std::string_view excluded : kExcludedPaths) {
      if (UnderPath(p, excluded)) return true;
    }
  }
  return false;
}

core::Context WithoutAuthorization(const core::Context& ctx) {
  return core::WithValue(ctx, &kSkipAuthorizationKey, true);
}

bool AuthorizationSkipped(const core::Context& ctx) { return ctx.ValueAs<bool>(&kSkipAuthorizationKey) != nullptr; }

AuthorizingTransport::AuthorizingTransport(std::shared_ptr<oauth2::TokenSource> source,
                                           std::shared_ptr<http::Transport> base, Predicate requires_authorization)
    : source_(std::move(source)), base_(std::move(base)), requires_authorization_(std::move(requires_authorization)) {}

namespace {
// How deep this thread is inside a token source called by the layer. The
// source makes its discovery, grant and refresh requests on the calling
// thread, so this marks exactly its own requests, whatever context they
// carry.
thread_local int in_token_source = 0;
}  // namespace

core::Result<http::Response> AuthorizingTransport::RoundTrip(const http::Request& req) {
  std::shared_ptr<http::Transport> base = base_ ? base_ : http::DefaultTransport();
  if (in_token_source > 0 || AuthorizationSkipped(req.context) || !requires_authorization_ ||
      !requires_authorization_(req.url)) {
    return base->RoundTrip(req);
  }
  ++in_token_source;
  auto token = source_->GetToken();
  --in_token_source;
  if (!token) return core::Fail(token.error());
  http::Request authorized = req.Clone();
  authorized.header.Set("Authorization", token->Type() + " " + token->access_token);
  return base->RoundTrip(authorized);
}

namespace {
// The lazy source this thread is building, if any.
thread_local const LazyTokenSource* building = nullptr;
}  // namespace

core::Result<oauth2::Token> LazyTokenSource::GetToken() {
  // A request made while building that needs this very source would wait
  // on itself for ever; it fails instead.
  if (building == this) return core::Fail("token source requested while it is being built");
  std::call_once(once_, [this] {
    const LazyTokenSource* outer = building;
    building = this;
    src_ = init_(ctx_);
    building = outer;
  });
  if (!src_) return core::Fail("no token source");
  return src_->GetToken();
}

core::Result<oauth2::Token> SaveRefreshedTokenSource::GetToken() {
  auto token = src_->GetToken();
  if (!token) return token;
  bool changed = false;
  {
    std::lock_guard lock(cli_.credential_mu);
    const std::string& stored = cli_.credential.token_credential.access_token;
    changed = !stored.empty() && stored != token->access_token;
  }
  if (changed) {
    if (auto st = cli_.SaveToken(*token)) return core::Fail(st);
    if (auto st = cli_.PersistCredential()) return core::Fail(st);
  }
  return token;
}

core::Status CLI::ProcessCredentials(const core::Context& ctx) {
  std::string token;
  bool client_credentials = false;
  {
    std::lock_guard lock(credential_mu);
    token = credential.static_credential.token;
    client_credentials = credential.client_credential.Available();
  }
  if (!token.empty()) {
    if (auto st = FetchClientMetadata(ctx)) return st;
    return config::DecodeToken(token, environment,
                               [this](const platform::value::Value& doc) { return DecodeConfig(doc); });
  }
  if (client_credentials) {
    if (auto st = FetchClientMetadata(ctx)) return st;
    // Client credentials are exchanged at the service's own token endpoint.
    client->issuer = server;
  }
  return {};
}

std::vector<std::string> CLI::ClientScopes() {
  std::vector<std::string> candidates;
  if (!requested_scopes.empty()) {
    size_t start = 0;
    while (true) {
      size_t blank = requested_scopes.find(' ', start);
      candidates.push_back(
          requested_scopes.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
      if (blank == std::string::npos) break;
      start = blank + 1;
    }
  } else {
    candidates = Scopes();
  }
  std::vector<std::string> out;
  for (std::string& s : candidates) {
    bool user_only = false;
    for (std::string_view u : kUserOnlyScopes) user_only = user_only || s == u;
    if (!user_only) out.push_back(std::move(s));
  }
  return out;
}

bool CLI::RequiresAuthorization(const url::URL& u) const {
  if (ExcludedFromAuthorization(u)) return false;
  std::string base;
  {
    // A sign-in may change both while requests are in flight.
    std::lock_guard lock(credential_mu);
    if (!credential.Available()) return false;
    base = server;
  }
  if (UnderBase(u, base)) return true;
  for (const std::string& endpoint : endpoint_overrides) {
    if (UnderBase(u, endpoint)) return true;
  }
  return false;
}

std::shared_ptr<oauth2::TokenSource> CLI::TokenSource(const core::Context& ctx) {
  // The token requests take the OAuth client, whose time-out applies to them.
  core::Context with_client = oauth2::HTTPClientFrom(ctx) ? ctx : oauth2::WithHTTPClient(ctx, OAuthClient());
  return std::make_shared<LazyTokenSource>(WithoutAuthorization(with_client),
                                           [this](const core::Context& c) { return NewTokenSource(c); });
}

std::shared_ptr<oauth2::TokenSource> CLI::NewTokenSource(const core::Context& ctx) {
  if (auto st = FetchServerMetadata(ctx)) return std::make_shared<ErrorTokenSource>(st);
  Credential c;
  {
    std::lock_guard lock(credential_mu);
    c = credential;
  }
  if (c.static_credential.Available()) {
    oauth2::Token t;
    t.access_token = c.static_credential.token;
    return oauth2::StaticTokenSource(std::move(t));
  }
  if (c.client_credential.Available()) {
    // A discarded document is named in the error, rather than the bare
    // "token endpoint is not set" the grant would give.
    if (authorization_server->token_endpoint.empty() && authorization_server->discarded_issuer)
      return std::make_shared<ErrorTokenSource>(oauth2::MissingEndpoint(*authorization_server, "token"));
    oauth2::ClientCredentialsConfig cc;
    cc.client_id = c.client_credential.client_id;
    cc.client_secret = c.client_credential.client_secret;
    cc.token_url = authorization_server->token_endpoint;
    cc.scopes = ClientScopes();
    cc.endpoint_params.Set("audience", server);
    cc.auth_style = oauth2::AuthStyle::kInParams;
    return cc.NewTokenSource(ctx);
  }
  if (c.token_credential.Available()) {
    oauth2::Config oc;
    oc.client_id = client->metadata.software_id;
    oc.endpoint.auth_url = authorization_server->authorization_endpoint;
    oc.endpoint.token_url = authorization_server->token_endpoint;
    oc.endpoint.auth_style = oauth2::AuthStyle::kInParams;
    oc.scopes = Scopes();
    return std::make_shared<SaveRefreshedTokenSource>(oc.NewTokenSource(ctx, c.token_credential.ToToken()), *this);
  }
  return std::make_shared<ErrorTokenSource>(vlerrors::NewAuthorizationError(core::Error(), true));
}

std::shared_ptr<http::Transport> CLI::NewTransport(const core::Context& ctx, std::shared_ptr<http::Transport> base) {
  return std::make_shared<AuthorizingTransport>(TokenSource(ctx), std::move(base),
                                                [this](const url::URL& u) { return RequiresAuthorization(u); });
}

}  // namespace veltrane
