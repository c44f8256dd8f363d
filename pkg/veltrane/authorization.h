// The authorising layer of the process-wide transport chain and the token
// sources behind it.
//
// The layer attaches the stored credential as a bearer token to requests
// bound for the configured server or for a set endpoint override, and to
// nothing else. Its token source is built on the first request that needs
// it, from the credential kind in force: a static token, a client-
// credentials grant, or a sign-in's OAuth token that is refreshed and saved
// back when it expires.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "ambrell/pkg/oauth2/token.h"
#include "platform/core/context.h"
#include "platform/http/transport.h"
#include "platform/url/url.h"

namespace veltrane {

struct CLI;

// The endpoint-override variables in the order the bearer rule reads them.
std::span<const std::string_view> ListEndpointEnvVars();

// Whether u lies under base: the same scheme, host (ignoring case) and
// effective port, and a path equal to base's path or below it on a
// segment boundary. Paths are compared clean (dot segments resolved,
// repeated slashes folded), decoded and as sent, so that "/base/../admin"
// is not under "/base". Plain http counts only for a loopback host, so a
// token never crosses the network in the clear. A base that does not parse
// as an absolute URL matches nothing.
bool UnderBase(const platform::url::URL& u, std::string_view base);

// Whether u's clean path is, or lies below, a client-document or OAuth
// path ("/.client-metadata/veltrane", "/oauth"), which never carry the
// token; "//oauth/token" and "/v1/../oauth/token" are such paths.
bool ExcludedFromAuthorization(const platform::url::URL& u);

// Requests made with such a context pass the authorising layer untouched.
// The token source makes its own discovery and token requests with it; and
// the layer passes every request made on a thread while it waits for a
// token, so that the source never waits on itself even where a layer
// replaces the request's context.
platform::core::Context WithoutAuthorization(const platform::core::Context& ctx);
bool AuthorizationSkipped(const platform::core::Context& ctx);

// An OAuth transport: a bearer token from source on every request the
// predicate accepts, judged afresh for every request (and so for every hop
// of a redirect, since the client sends each hop through the chain).
class AuthorizingTransport final : public platform::http::Transport {
 public:
  using Predicate = std::function<bool(const platform::url::URL&)>;
  // base null: the process-wide default transport at each request.
  AuthorizingTransport(std::shared_ptr<ambrell::oauth2::TokenSource> source,
                       std::shared_ptr<platform::http::Transport> base, Predicate requires_authorization);
  platform::core::Result<platform::http::Response> RoundTrip(const platform::http::Request& req) override;

 private:
  std::shared_ptr<ambrell::oauth2::TokenSource> source_;
  std::shared_ptr<platform::http::Transport> base_;
  Predicate requires_authorization_;
};

// Built by init, with the context it was made with, on the first call;
// callers that arrive meanwhile wait for that one construction.
class LazyTokenSource final : public ambrell::oauth2::TokenSource {
 public:
  using Init = std::function<std::shared_ptr<ambrell::oauth2::TokenSource>(const platform::core::Context&)>;
  LazyTokenSource(platform::core::Context ctx, Init init) : ctx_(std::move(ctx)), init_(std::move(init)) {}
  platform::core::Result<ambrell::oauth2::Token> GetToken() override;

 private:
  platform::core::Context ctx_;
  Init init_;
  std::once_flag once_;
  std::shared_ptr<ambrell::oauth2::TokenSource> src_;
};

// Fails every request for a token with the same error.
class ErrorTokenSource final : public ambrell::oauth2::TokenSource {
 public:
  explicit ErrorTokenSource(platform::core::Error err) : err_(std::move(err)) {}
  platform::core::Result<ambrell::oauth2::Token> GetToken() override { return platform::core::Fail(err_); }

 private:
  platform::core::Error err_;
};

// Saves a token that differs from the stored one: into the configuration
// document, and its credential section at once into the file on disk.
class SaveRefreshedTokenSource final : public ambrell::oauth2::TokenSource {
 public:
  SaveRefreshedTokenSource(std::shared_ptr<ambrell::oauth2::TokenSource> src, CLI& cli)
      : src_(std::move(src)), cli_(cli) {}
  platform::core::Result<ambrell::oauth2::Token> GetToken() override;

 private:
  std::shared_ptr<ambrell::oauth2::TokenSource> src_;
  CLI& cli_;
};

}  // namespace veltrane
