/*
 * Fetches OAuth tokens from a token endpoint and keeps them fresh. Each grant builds its form
 * parameters and ends in RetrieveToken, which checks the endpoint and decides where the client's
 * credentials go. SendTokenRequest then posts the form through a client that restricts redirects
 * and parses the answer. Token sources sit on top: the reusing source holds the current token
 * under a lock and turns to an inner source only when that token is no longer valid.
 */
#include "ambrell/pkg/oauth2/token.h"

#include <charconv>

#include "ambrell/pkg/ht/error.h"
#include "ambrell/pkg/oauth2/http_client.h"
#include "ambrell/pkg/oauth2/retrieve_error.h"
#include "platform/core/ascii.h"
#include "platform/core/base_encoding.h"
#include "platform/core/format.h"
#include "platform/http/client.h"
#include "platform/http/reader.h"
#include "platform/json/reader.h"
#include "platform/url/escape.h"
#include "platform/url/origin.h"
#include "platform/url/url.h"

namespace ambrell::oauth2 {

namespace core = platform::core;
namespace http = platform::http;
namespace url = platform::url;
using platform::value::Value;

namespace {

// An empty function means the system clock. A set one supplies the time both for computing an
// expiry and for judging it, so the two agree.
SystemClock::time_point Now(const NowFunc& now) { return now ? now() : SystemClock::now(); }

std::string JoinScopes(const std::vector<std::string>& scopes) {
  std::string out;
  for (const std::string& s : scopes) {
    if (!out.empty()) out += ' ';
    out += s;
  }
  return out;
}

// Takes the lifetime as a number or as a string, so 3600 and "3600" give the same result. A value
// of another kind leaves text empty and ends as nullopt.
std::optional<int64_t> ExpiresIn(const Value* v) {
  if (v == nullptr) return std::nullopt;
  std::string_view text;
  if (v->IsNumberText())
    text = v->AsNumberText();
  else if (v->IsString())
    text = v->AsString();
  else if (auto i = v->ToInt64())
    return *i;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The whole text must be one integer within range. "12.5" stops at the point and "1e3" at the
  // letter, so both are rejected rather than cut to 12 and 1.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

core::Result<Token> ParseTokenResponse(const http::Response& resp, std::string_view body, const NowFunc& now) {
  Token t;
  std::optional<int64_t> expires_in;
  auto type = ht::ParseMediaType(resp.header.Get("Content-Type"));
  // Form parsing is chosen for these two types only; a missing or unreadable Content-Type falls
  // through to JSON.
  if (type && (*type == "application/x-www-form-urlencoded" || *type == "text/plain")) {
    auto form = url::ParseQuery(body);
    if (!form) return core::Fail(core::Wrap(form.error(), "oauth2: cannot parse token response"));
    t.access_token = form->Get("access_token");
    t.token_type = form->Get("token_type");
    t.refresh_token = form->Get("refresh_token");
    t.id_token = form->Get("id_token");
    std::string e = form->Get("expires_in");
    if (!e.empty()) {
      // Wrapped as a Value so that the form and JSON branches share the same number rules.
      Value ev(e);
      expires_in = ExpiresIn(&ev);
    }
  } else {
    auto doc = platform::json::Parse(body);
    if (!doc) return core::Fail(core::Wrap(doc.error(), "oauth2: cannot parse token response"));
    if (!doc->IsMap()) return core::Fail("oauth2: cannot parse token response: not a json object");
    // A member that is absent or not a string reads as empty, so an access_token of the wrong type
    // ends in the "missing access_token" error below.
    auto str = [&](std::string_view key) {
      const Value* v = doc->AsMap().Find(key);
      return v && v->IsString() ? std::string(v->AsString()) : std::string();
    };
    t.access_token = str("access_token");
    t.token_type = str("token_type");
    t.refresh_token = str("refresh_token");
    t.id_token = str("id_token");
    expires_in = ExpiresIn(doc->AsMap().Find("expires_in"));
  }
  // The lifetime is relative, so it is turned into a point in time at once: 3600 received at 12:00
  // gives 13:00. Zero, negative or unreadable lifetimes leave expiry at its default.
  if (expires_in && *expires_in > 0) t.expiry = Now(now) + std::chrono::seconds(*expires_in);
  if (t.access_token.empty()) return core::Fail("oauth2: server response missing access_token");
  return t;
}

// Makes a single attempt, with the credentials either in the header or in the form. params is
// taken by value, so the edits here do not reach the copy that RetrieveToken keeps for a second
// attempt.
core::Result<Token> SendTokenRequest(const core::Context& ctx, std::string_view client_id,
                                     std::string_view client_secret, std::string_view token_url, url::Values params,
                                     bool in_header, const NowFunc& now) {
  std::string basic;
  if (in_header) {
    // Basic credentials are form-escaped first, as the OAuth standard asks.
    basic = "Basic " +
            core::Base64Encoding::Std().Encode(url::QueryEscape(client_id) + ":" + url::QueryEscape(client_secret));
    // Removes credentials the caller may have put into the form, so they are not sent in both
    // places.
    params.Del("client_id");
    params.Del("client_secret");
  } else {
    // Empty values are left out: a client without a secret sends its client_id alone.
    if (!client_id.empty()) params.Set("client_id", std::string(client_id));
    if (!client_secret.empty()) params.Set("client_secret", std::string(client_secret));
  }
  auto req = http::NewRequest(ctx, "POST", token_url, params.Encode());
  if (!req) return core::Fail(req.error());
  req->header.Set("Content-Type", "application/x-www-form-urlencoded");
  if (in_header) req->header.Set("Authorization", basic);

  // A client secret or a refresh token follows no redirect to an endpoint
  // that may not carry it. Every token request carries something that
  // buys a token (an authorisation code with its verifier, a device code),
  // so none follows a redirect to another origin.
  const bool secret = !client_secret.empty() || !params.Get("refresh_token").empty();
  auto resp = secret ? SecretBearingClient(ctx).Do(*req) : SameOriginClient(ctx).Do(*req);
  if (!resp) return core::Fail(core::Wrap(resp.error(), "oauth2: cannot fetch token"));
  // The body is read before the status is looked at, because a refusal is reported together with
  // its text. The limit is 1 MiB.
  auto body = http::ReadAll(*resp->body, 1 << 20);
  resp->body.reset();
  if (!body) return core::Fail(core::Wrap(body.error(), "oauth2: cannot fetch token"));
  // Any 2xx status counts as success. The RetrieveError made here exposes the status through its
  // chain, which is what RetrieveToken looks for when deciding on a second attempt.
  if (resp->status_code < 200 || resp->status_code > 299) {
    return core::Fail(core::MakeError<RetrieveError>(std::move(*resp), std::move(*body)));
  }
  return ParseTokenResponse(*resp, *body, now);
}

// Returns the token it was given without looking at its expiry.
class StaticSource final : public TokenSource {
 public:
  explicit StaticSource(Token t) : token_(std::move(t)) {}
  core::Result<Token> GetToken() override { return token_; }

 private:
  Token token_;
};

class ReuseSource final : public TokenSource {
 public:
  ReuseSource(Token t, std::shared_ptr<TokenSource> source, NowFunc now)
      : token_(std::move(t)), source_(std::move(source)), now_(std::move(now)) {}
  core::Result<Token> GetToken() override {
    // The lock is held during the fetch as well, so callers arriving together wait for one request
    // and then share its token. A failed fetch leaves token_ as it was, and the next call tries
    // again.
    std::lock_guard lock(mu_);
    if (token_.Valid(Now(now_))) return token_;
    auto fresh = source_->GetToken();
    if (!fresh) return fresh;
    token_ = *fresh;
    return token_;
  }

 private:
  std::mutex mu_;
  Token token_;
  std::shared_ptr<TokenSource> source_;
  NowFunc now_;
};

// Runs the refresh grant on each call and does no caching or locking of its own; it has to sit
// behind ReuseSource, as in Config::NewTokenSource.
class RefreshSource final : public TokenSource {
 public:
  RefreshSource(core::Context ctx, Config config, std::string refresh_token)
      : ctx_(std::move(ctx)), config_(std::move(config)), refresh_token_(std::move(refresh_token)) {}
  core::Result<Token> GetToken() override {
    if (refresh_token_.empty()) return core::Fail("oauth2: token expired and refresh token is not set");
    url::Values params{{"grant_type", {"refresh_token"}}, {"refresh_token", {refresh_token_}}};
    auto t = RetrieveToken(ctx_, config_.client_id, config_.client_secret, config_.endpoint.token_url,
                           std::move(params), config_.endpoint.auth_style, config_.now);
    if (!t) return t;
    // An answer without a refresh token means the old one stays in use, so it is copied into the
    // result for callers that store the token. If the server sends a new one, the next refresh
    // uses that instead.
    if (t->refresh_token.empty()) t->refresh_token = refresh_token_;
    refresh_token_ = t->refresh_token;
    return t;
  }

 private:
  // The context given at creation serves all later refreshes, not the context of whoever asks for
  // the token.
  core::Context ctx_;
  Config config_;
  std::string refresh_token_;  // guarded by the reusing source's lock
};

// Repeats the whole grant on each call, since no refresh token is involved; ReuseSource in front
// of it does the caching.
class ClientCredentialsSource final : public TokenSource {
 public:
  ClientCredentialsSource(core::Context ctx, ClientCredentialsConfig config)
      : ctx_(std::move(ctx)), config_(std::move(config)) {}
  core::Result<Token> GetToken() override { return config_.FetchToken(ctx_); }

 private:
  core::Context ctx_;
  ClientCredentialsConfig config_;
};

}  // namespace

// Evens out the spelling of the scheme for use in a header: "bearer" and "BEARER" both become
// "Bearer". An unknown type is returned as the server sent it, and an empty one counts as Bearer.
std::string Token::Type() const {
  std::string lower = core::ToLowerAscii(token_type);
  if (lower == "bearer") return "Bearer";
  if (lower == "mac") return "MAC";
  if (lower == "basic") return "Basic";
  if (!token_type.empty()) return token_type;
  return "Bearer";
}

bool Token::Valid(SystemClock::time_point now) const {
  if (access_token.empty()) return false;
  if (!Expires()) return true;
  // The token counts as expired kExpiryDelta early, so that it does not run out on the way to the
  // server.
  return expiry - kExpiryDelta > now;
}

std::shared_ptr<TokenSource> StaticTokenSource(Token token) { return std::make_shared<StaticSource>(std::move(token)); }

std::shared_ptr<TokenSource> ReuseTokenSource(Token token, std::shared_ptr<TokenSource> source, NowFunc now) {
  return std::make_shared<ReuseSource>(std::move(token), std::move(source), std::move(now));
}

core::Status CheckSecureEndpoint(std::string_view endpoint) {
  auto u = url::Parse(endpoint);
  if (!u) return core::Wrap(u.error(), "oauth2: invalid endpoint");
  if (core::ToLowerAscii(u->scheme) == "https") return {};
  if (url::IsLoopbackHost(u->Hostname())) return {};
  return core::Errorf("oauth2: refusing to send credentials to %q: the endpoint must use https", u->Redacted());
}

namespace {

// Refuses a hop to an endpoint that may not carry secrets. The client sends
// every hop of an exchange through its transport, so redirects are judged
// one by one.
class SecureHopsTransport final : public http::Transport {
 public:
  explicit SecureHopsTransport(std::shared_ptr<http::Transport> next) : next_(std::move(next)) {}
  core::Result<http::Response> RoundTrip(const http::Request& req) override {
    // The check comes before the next transport is called, so a refused hop is not sent at all.
    if (auto err = CheckSecureEndpoint(req.url.String())) return core::Fail(err);
    // A null next_ stands for the default transport, which lets SecretBearingClient pass on a
    // client that has none set.
    return (next_ ? next_ : http::DefaultTransport())->RoundTrip(req);
  }

 private:
  std::shared_ptr<http::Transport> next_;
};

}  // namespace

// Adds the endpoint check to the same-origin rule. The redirect rule sees only later hops, while
// the transport sees the first request too.
http::Client SecretBearingClient(const core::Context& ctx) {
  http::Client client = SameOriginClient(ctx);
  client.transport = std::make_shared<SecureHopsTransport>(client.transport);
  return client;
}

http::Client SameOriginClient(const core::Context& ctx) {
  auto from = HTTPClientFrom(ctx);
  // Works on a copy, so the stricter redirect rule stays out of the client held by the context.
  http::Client client = from ? *from : http::Client{};
  // A secret belongs to the origin it was first sent to: a redirect to any
  // other (another host, or the same host on another port or scheme) would
  // hand it to a server that has no claim to it. A redirect that turns the
  // request into a GET drops the body, so the exchange never reaches its
  // endpoint and must not pass for done.
  client.check_redirect = [inner = client.check_redirect](http::Request& next,
                                                          std::span<const http::Request> via) -> core::Status {
    // The client's own rule first: one that hands the redirect back
    // unfollowed has nothing to refuse.
    if (inner) {
      if (core::Status err = inner(next, via)) return err;
    } else if (via.size() >= 10) {
      // With no rule of the client's own, this is what ends a redirect loop: via holds the
      // requests already made, so an eleventh is refused.
      return core::New("stopped after 10 redirects");
    }
    // The comparison is with the first request and not the previous hop, so a chain of redirects
    // cannot move away from the origin step by step.
    const http::Request& first = via.front();
    std::string from_origin = url::Origin(first.url), to_origin = url::Origin(next.url);
    if (from_origin != to_origin) {
      return core::Errorf("oauth2: refusing to follow a redirect from %s to %s: the request carries a secret of %s",
                          from_origin, to_origin, from_origin);
    }
    // An empty method means GET and is spelled out before comparing. A 303 that turns a POST into
    // a GET is refused here; a 307 keeps the POST and passes.
    std::string method = first.method.empty() ? "GET" : first.method;
    if (next.method != method) {
      return core::Errorf(
          "oauth2: refusing to follow a redirect of %s %q to %q: it would be sent as %s, without its body", method,
          first.url.Redacted(), next.url.Redacted(), next.method);
    }
    return {};
  };
  return client;
}

core::Result<Token> RetrieveToken(const core::Context& ctx, std::string_view client_id, std::string_view client_secret,
                                  std::string_view token_url, url::Values params, AuthStyle style, const NowFunc& now) {
  if (token_url.empty()) return core::Fail("oauth2: token endpoint is not set");
  if (!client_secret.empty() || !params.Get("refresh_token").empty()) {
    if (auto err = CheckSecureEndpoint(token_url)) return core::Fail(err);
  }
  if (style == AuthStyle::kInParams) {
    return SendTokenRequest(ctx, client_id, client_secret, token_url, std::move(params), false, now);
  }
  // params is copied here because the second attempt below may still need it; it is moved only
  // where it is used last.
  auto t = SendTokenRequest(ctx, client_id, client_secret, token_url, params, true, now);
  // A second attempt needs a style that fixes neither place and an error with a status code. A 401
  // leads to another try with the credentials in the form, while a failed connection is returned
  // as it is.
  if (t || style == AuthStyle::kInHeader || !core::StatusCode(t.error())) return t;
  // Some servers only take the client's credentials in the body.
  return SendTokenRequest(ctx, client_id, client_secret, token_url, std::move(params), false, now);
}

std::string Config::AuthCodeURL(std::string_view state, const url::Values& extra) const {
  url::Values v{{"response_type", {"code"}}, {"client_id", {client_id}}};
  if (!redirect_url.empty()) v.Set("redirect_uri", redirect_url);
  if (!scopes.empty()) v.Set("scope", JoinScopes(scopes));
  if (!state.empty()) v.Set("state", std::string(state));
  // Applied last, so an extra parameter replaces a standard one of the same name with its whole
  // list of values.
  for (const auto& [k, values] : extra.map()) v.map()[k] = values;
  std::string out = endpoint.auth_url;
  out += out.find('?') == std::string::npos ? '?' : '&';
  return out + v.Encode();
}

core::Result<Token> Config::Exchange(const core::Context& ctx, std::string_view code, const url::Values& extra) const {
  url::Values params{{"grant_type", {"authorization_code"}}, {"code", {std::string(code)}}};
  if (!redirect_url.empty()) params.Set("redirect_uri", redirect_url);
  // Extra parameters win over those set above, grant_type included.
  for (const auto& [k, values] : extra.map()) params.map()[k] = values;
  return RetrieveToken(ctx, client_id, client_secret, endpoint.token_url, std::move(params), endpoint.auth_style, now);
}

std::shared_ptr<TokenSource> Config::NewTokenSource(const core::Context& ctx, Token token) const {
  // The refresh token must be read before the next line moves the token away. The source keeps its
  // own copy of this Config, so it does not depend on the original staying alive.
  auto refresher = std::make_shared<RefreshSource>(ctx, *this, token.refresh_token);
  return ReuseTokenSource(std::move(token), std::move(refresher), now);
}

core::Result<Token> ClientCredentialsConfig::FetchToken(const core::Context& ctx) const {
  // The order is the reverse of Exchange: the extra parameters come first, so grant_type cannot be
  // overridden, and a scope among them survives only when scopes is empty.
  url::Values params = endpoint_params;
  params.Set("grant_type", "client_credentials");
  if (!scopes.empty()) params.Set("scope", JoinScopes(scopes));
  return RetrieveToken(ctx, client_id, client_secret, token_url, std::move(params), auth_style, now);
}

std::shared_ptr<TokenSource> ClientCredentialsConfig::NewTokenSource(const core::Context& ctx) const {
  // An empty token is not valid, so nothing is fetched here and the first GetToken makes the
  // request.
  return ReuseTokenSource(Token{}, std::make_shared<ClientCredentialsSource>(ctx, *this), now);
}

}  // namespace ambrell::oauth2
