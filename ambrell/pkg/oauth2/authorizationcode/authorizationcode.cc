/*
 * Runs a browser sign-in with PKCE: draws a state and a verifier, puts the state and the
 * verifier's SHA-256 digest into the authorisation URL, and serves the redirect on a loopback
 * port. The callback validates the request, exchanges the code together with the verifier, hands
 * the token on and then answers. One Config carries state and verifier through these steps, so
 * neither may change between building the URL and the exchange.
 */
#include "ambrell/pkg/oauth2/authorizationcode/authorizationcode.h"

#include <charconv>

#include "platform/core/base_encoding.h"
#include "platform/core/format.h"
#include "platform/crypto/digest.h"
#include "platform/crypto/random.h"
#include "platform/http/request.h"
#include "platform/http/server.h"
#include "platform/url/url.h"

namespace ambrell::oauth2::authorizationcode {

namespace core = platform::core;
namespace http = platform::http;
namespace url = platform::url;

namespace {

// n counts random bytes, not characters: unpadded base64 writes 4 characters for 3 bytes, so 16
// bytes give 22 characters and 32 give 43.
core::Result<std::string> RandomText(size_t n) {
  auto bytes = platform::crypto::RandomBytes(n);
  if (!bytes) return core::Fail(bytes.error());
  return core::Base64Encoding::RawURL().Encode(*bytes);
}

// A redirect URI without a path is called back at "/".
std::string CallbackPath(const url::URL& u) {
  std::string path = u.EscapedPath();
  return path.empty() ? "/" : path;
}

}  // namespace

core::Result<std::shared_ptr<Config>> NewAuthorizationCodeFlowWithPKCE() {
  auto state = RandomText(16);
  if (!state) return core::Fail(state.error());
  auto verifier = RandomText(32);
  if (!verifier) return core::Fail(verifier.error());
  auto config = std::make_shared<Config>();
  config->state = *std::move(state);
  config->verifier = *std::move(verifier);
  return config;
}

std::string Config::AuthCodeWithPKCEURL() const {
  auto digest = platform::crypto::Sha256(verifier);
  // Without a digest there is no challenge the server could check; the
  // exchange then fails at the server rather than here.
  std::string challenge = digest ? core::Base64Encoding::RawURL().Encode(*digest) : std::string();
  url::Values extra{{"code_challenge", {challenge}}, {"code_challenge_method", {"S256"}}};
  // A key listed without values is still sent, with an empty value.
  for (const auto& [key, values] : endpoint_params.map()) {
    extra.Set(key, values.empty() ? std::string() : values.front());
  }
  return AuthCodeURL(state, extra);
}

// The server hashes the verifier and compares it with the challenge from the URL, so the text
// itself is sent here, not its digest.
core::Result<Token> Config::ExchangeWithPKCE(const core::Context& ctx, std::string_view code) const {
  return Exchange(ctx, code, url::Values{{"code_verifier", {verifier}}});
}

// The first failed check decides the status, so a stray request for another path gets 404 whatever
// its state. 404 and 405 carry an empty error: callers must judge by the status, not by the error.
std::pair<int, core::Error> Config::ValidateRequest(const http::ServerRequest& r) const {
  auto redirect = url::Parse(redirect_url);
  if (!redirect) return {500, redirect.error()};
  if (r.path != CallbackPath(*redirect)) return {404, {}};
  if (r.method != "GET") return {405, {}};
  url::Values form;
  (void)url::ParseQueryInto(r.raw_query, form);
  // Compared before the error parameter is read, so that a redirect from another flow cannot pass
  // its text off as the server's answer.
  if (form.Get("state") != state) return {403, core::New("CSRF state mismatch")};
  if (std::string error = form.Get("error"); !error.empty()) {
    std::string description = form.Get("error_description");
    return {500, core::New(description.empty() ? error : description)};
  }
  return {200, {}};
}

// Each request ends in one responder call. The token goes to handler before the 200 is sent, so a
// token that could not be stored is reported as 500 and not as a finished sign-in.
http::Handler Config::Callback(Handler handler, ResponseFunc responder, core::Context exchange_ctx) const {
  if (!responder) {
    responder = [](http::ServerResponse& w, const http::ServerRequest&, int status, const core::Error& err) {
      w.status = status;
      w.body = err ? err.Message() : std::string();
    };
  }
  return [this, handler = std::move(handler), responder = std::move(responder), exchange_ctx = std::move(exchange_ctx)](
             const http::ServerRequest& r, http::ServerResponse& w) {
    auto [status, err] = ValidateRequest(r);
    if (status != 200) {
      responder(w, r, status, err);
      return;
    }
    url::Values form;
    (void)url::ParseQueryInto(r.raw_query, form);
    // The exchange outlives no request; the caller's context names the
    // client (and so the transport chain) it goes through.
    auto token = ExchangeWithPKCE(exchange_ctx, form.Get("code"));
    if (!token) {
      responder(w, r, 500, token.error());
      return;
    }
    if (handler) {
      // A Status tests true when it holds an error, so this branch is the failed save.
      if (core::Status saved = handler(*token)) {
        responder(w, r, 500, saved);
        return;
      }
    }
    responder(w, r, 200, {});
  };
}

core::Result<ServedCallback> ServeOnRedirectURI(const std::vector<std::string>& redirect_uris,
                                                http::ServerOptions options, http::Handler handler) {
  if (redirect_uris.empty()) return core::Fail("the client document names no redirect URI for the sign-in callback");
  core::Error last;
  for (const std::string& uri : redirect_uris) {
    auto u = url::Parse(uri);
    if (!u) return core::Fail(u.error());
    const std::string host = u->Hostname();
    // The callback receives the authorisation code: it must never be
    // reachable from another machine, so it listens only where a loopback
    // server may (never on 0.0.0.0, which is every interface).
    if (!http::IsLoopbackHost(host)) {
      last = core::New(
          core::Sprintf("redirect URI %q: the sign-in callback listens only on a loopback address, not %q", uri, host));
      continue;
    }
    const std::string port_text = u->Port().empty() ? std::string("80") : u->Port();
    int port = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // from_chars stops at the first character it cannot use, so "80x" would yield 80 unless end is
    // compared too. 70000 fits an int and is caught only by the range test.
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port < 0 || port > 65535) {
      last = core::New(core::Sprintf("redirect URI %q: invalid port %q", uri, port_text));
      continue;
    }
    options.host = host;
    options.port = port;
    auto server = std::make_unique<http::LoopbackServer>(options);
    // Registered at "/", the handler also receives requests for other paths, which ValidateRequest
    // then answers with 404.
    server->Handle("/", handler);
    if (core::Status err = server->Start()) {
      last = err;
      continue;
    }
    // A fixed port returns the URI exactly as listed, since authorisation servers commonly compare
    // redirect URIs as plain strings.
    if (port != 0) return ServedCallback{uri, std::move(server)};
    // Port 0 takes any free port: the redirect URI is the one bound.
    u->host = server->Address();
    return ServedCallback{u->String(), std::move(server)};
  }
  // The empty list has already returned, so at least one URI was passed over and last is set.
  return core::Fail(last);
}

}  // namespace ambrell::oauth2::authorizationcode
