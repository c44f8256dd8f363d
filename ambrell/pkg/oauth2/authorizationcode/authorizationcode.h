// The authorisation-code grant with PKCE (S256) over a loopback callback:
// the program sends the browser to the authorisation URL, the server
// redirects it to the callback with a code, and the callback exchanges the
// code together with the verifier that only this process knows.
//
//   auto flow = NewAuthorizationCodeFlowWithPKCE();
//   flow->endpoint = {...}; flow->client_id = ...;
//   auto served = ServeOnRedirectURI(redirect_uris, options, flow->Callback(save, respond, ctx));
//   flow->redirect_url = served->url;
//   open(flow->AuthCodeWithPKCEURL());
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ambrell/pkg/oauth2/token.h"
#include "platform/core/context.h"
#include "platform/core/result.h"
#include "platform/http/server.h"
#include "platform/url/values.h"

namespace ambrell::oauth2::authorizationcode {

// Receives the token of a successful exchange.
using Handler = std::function<platform::core::Status(const Token& token)>;
// Answers the callback request with a status and, unless 200, its error.
using ResponseFunc = std::function<void(platform::http::ServerResponse& w, const platform::http::ServerRequest& r,
                                        int status, const platform::core::Error& err)>;

struct Config : oauth2::Config {
  // Added to the authorisation URL (the first value of each key).
  platform::url::Values endpoint_params;
  // 16 random bytes, unpadded base64url: ties the callback to this flow.
  std::string state;
  // 32 random bytes, unpadded base64url: proves the exchange comes from
  // the process that sent the browser.
  std::string verifier;

  std::string AuthCodeWithPKCEURL() const;
  platform::core::Result<Token> ExchangeWithPKCE(const platform::core::Context& ctx, std::string_view code) const;
  // The status a callback request earns before any exchange: 404 for
  // another path, 405 for another method, 403 for a wrong state, 500 for an
  // error the server reports; 200 to go on.
  std::pair<int, platform::core::Error> ValidateRequest(const platform::http::ServerRequest& r) const;
  // The callback handler; the config must outlive it. It is read when a
  // request arrives, so redirect_url may be set after the handler is made
  // (once the address is bound) but before the browser is sent. The code
  // is exchanged with exchange_ctx, whose HTTP client (WithHTTPClient)
  // carries the exchange; it must outlive the handler.
  platform::http::Handler Callback(Handler handler, ResponseFunc responder,
                                   platform::core::Context exchange_ctx = platform::core::Background()) const;
};

// A config with fresh state and verifier from the system's random source.
platform::core::Result<std::shared_ptr<Config>> NewAuthorizationCodeFlowWithPKCE();

struct ServedCallback {
  std::string url;  // the redirect URI that was bound
  std::unique_ptr<platform::http::LoopbackServer> server;
};

// Starts a server with handler on the first redirect URI that binds, in
// order. Only loopback hosts are listened on, whatever a URI names: another
// host counts as a failure to bind. A URI that does not parse ends the
// search with its error; when none binds, the last failure is returned.
platform::core::Result<ServedCallback> ServeOnRedirectURI(const std::vector<std::string>& redirect_uris,
                                                          platform::http::ServerOptions options,
                                                          platform::http::Handler handler);

}  // namespace ambrell::oauth2::authorizationcode
