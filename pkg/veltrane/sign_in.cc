#include "pkg/veltrane/sign_in.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "ambrell/pkg/hjson/client.h"
#include "ambrell/pkg/oauth2/authorizationcode/authorizationcode.h"
#include "ambrell/pkg/oauth2/devicecode/devicecode.h"
#include "ambrell/pkg/oauth2/http_client.h"
#include "ambrell/pkg/oauth2/token.h"
#include "pkg/veltrane/printer.h"
#include "platform/http/request.h"
#include "platform/http/server.h"

namespace veltrane {

namespace core = platform::core;
namespace http = platform::http;
namespace oauth2 = ambrell::oauth2;
using core::Status;
using platform::value::Value;

namespace {

// Renders one of the sign-in message templates; a failure to render is
// only logged, since the sign-in itself goes on.
void Show(const CLI& cli, std::ostream& out, std::string_view name, const Value& data = Value()) {
  Printer p = NewPrinter(cli, "{{ template \"" + std::string(name) + "\" . }}");
  p.Emit(out, data);
  // The user acts on these lines (opens the address, types the code)
  // while the command waits, so they cannot sit in a buffer.
  out.flush();
}

// The same for the closing message of a flow, whose failure to render is
// the flow's result.
Status Render(const CLI& cli, std::ostream& out, std::string_view name) {
  Printer p = NewPrinter(cli, "{{ template \"" + std::string(name) + "\" . }}");
  return p.Fprint(out, Value());
}

Status NeedEndpoint(const oauth2::AuthorizationServerMetadata& md, const std::string& endpoint, std::string_view what) {
  if (endpoint.empty()) return oauth2::MissingEndpoint(md, what);
  return {};
}

// What the callback's responder learnt, read by the waiting command.
struct CallbackOutcome {
  std::mutex mu;
  bool finished = false;
  core::Error err;
};

}  // namespace

Status AuthorizeCodeWithPKCE(CLI& cli, const core::Context& ctx, std::ostream& out) {
  if (Status st = cli.FetchServerMetadata(ctx)) return st;
  const oauth2::AuthorizationServerMetadata& md = *cli.authorization_server;
  if (Status st = NeedEndpoint(md, md.authorization_endpoint, "authorization")) return st;
  if (Status st = NeedEndpoint(md, md.token_endpoint, "token")) return st;
  // The browser is handed this address: only one it can reach without
  // sending the user's sign-in across the network in the clear.
  if (Status st = oauth2::CheckSecureEndpoint(md.authorization_endpoint))
    return core::Wrap(st, "authorization endpoint");

  auto flow = oauth2::authorizationcode::NewAuthorizationCodeFlowWithPKCE();
  if (!flow) return flow.error();
  oauth2::authorizationcode::Config& config = **flow;
  config.client_id = cli.client->metadata.software_id;
  config.endpoint.auth_url = md.authorization_endpoint;
  config.endpoint.token_url = md.token_endpoint;
  config.endpoint.auth_style = oauth2::AuthStyle::kInParams;
  config.scopes = cli.Scopes();
  config.endpoint_params.Set("audience", cli.server);

  auto [wait, cancel] = core::WithCancel(ctx);
  auto outcome = std::make_shared<CallbackOutcome>();
  auto responder = [&cli, &out, outcome, cancel](http::ServerResponse& w, const http::ServerRequest&, int status,
                                                 const core::Error& err) {
    if (status == 200) {
      w.status = 303;
      w.header.Set("Location", std::string(kSignInSuccessURL));
    } else {
      w.status = status;
      w.header.Set("Content-Type", "text/plain; charset=utf-8");
      w.body = std::string(http::StatusText(status)) + "\n";
      // Stray requests (an icon, a probe) leave the sign-in waiting.
      if (status == 404 || status == 405) return;
    }
    {
      // Only the first callback decides; one arriving while the server
      // shuts down is answered and changes nothing.
      std::lock_guard lock(outcome->mu);
      if (outcome->finished) return;
      outcome->finished = true;
      if (status != 200) {
        outcome->err = err ? err : core::New("sign-in failed: " + std::string(http::StatusText(status)));
      }
    }
    Show(cli, out, status == 200 ? "AuthorizeSuccess" : "AuthorizeFailure");
    cancel();
  };
  auto save = [&cli](const oauth2::Token& token) { return cli.SaveToken(token); };
  // The exchange goes through the invocation's chain (User-Agent, trace
  // records, the chain's rules) with no time-out of its own; the command's
  // context carries what the chain's layers read (the product tokens).
  core::Context exchange_ctx = oauth2::WithHTTPClient(ctx, cli.HTTPClient());

  http::ServerOptions options;
  options.read_timeout = std::chrono::seconds(5);
  options.write_timeout = std::chrono::seconds(10);
  options.idle_timeout = std::chrono::seconds(15);
  const std::vector<std::string> redirect_uris =
      cli.client->metadata.redirect_uris.value_or(std::vector<std::string>{});
  auto served = oauth2::authorizationcode::ServeOnRedirectURI(redirect_uris, options,
                                                              config.Callback(save, responder, exchange_ctx));
  if (!served) {
    cancel();
    return served.error();
  }
  config.redirect_url = served->url;

  Show(cli, out, "OpenBrowser", Value::MakeMap({{"url", Value(config.AuthCodeWithPKCEURL())}}));
  wait.Wait();
  Status shut = served->server->Shutdown(std::chrono::seconds(5));
  std::lock_guard lock(outcome->mu);
  if (outcome->err) return outcome->err;
  // Interrupted before the callback came: no sign-in took place, so the
  // command must not succeed (and write the chosen server) either.
  if (!outcome->finished) return ctx.Err() ? ctx.Err() : core::New("sign-in interrupted");
  return shut;
}

Status AuthorizeDeviceCode(CLI& cli, const core::Context& ctx, std::ostream& out) {
  if (Status st = cli.FetchServerMetadata(ctx)) return st;
  const oauth2::AuthorizationServerMetadata& md = *cli.authorization_server;
  if (Status st = NeedEndpoint(md, md.device_authorization_endpoint, "device authorization")) return st;
  if (Status st = NeedEndpoint(md, md.token_endpoint, "token")) return st;

  oauth2::devicecode::Config config;
  config.client_id = cli.client->metadata.software_id;
  config.token_url = md.token_endpoint;
  config.scopes = cli.Scopes();
  config.auth_style = oauth2::AuthStyle::kInParams;
  config.device_auth_url = md.device_authorization_endpoint;
  config.device_auth_params.Set("audience", cli.server);

  auto present = [&cli, &out](std::string_view user_code, std::string_view uri, std::string_view complete) {
    Show(cli, out, "PresentDeviceCode",
         Value::MakeMap({{"userCode", Value(std::string(user_code))},
                         {"verificationURI", Value(std::string(uri))},
                         {"verificationURIComplete", Value(std::string(complete))}}));
  };
  auto token = config.GetToken(ctx, present);
  if (!token) return token.error();
  if (Status st = cli.SaveToken(*token)) return st;
  return Render(cli, out, "AuthorizeSuccess");
}

Status RevokeAuthorization(CLI& cli, const core::Context& ctx, std::ostream& out) {
  std::string refresh_token;
  {
    std::lock_guard lock(cli.credential_mu);
    refresh_token = cli.credential.token_credential.refresh_token;
  }
  if (refresh_token.empty()) return cli.SaveToken(std::nullopt);
  if (Status st = cli.FetchServerMetadata(ctx)) return st;
  const std::string& endpoint = cli.authorization_server->revocation_endpoint;
  if (Status st = NeedEndpoint(*cli.authorization_server, endpoint, "revocation")) return st;

  // The refresh token is a secret: every hop of the request must be https
  // or stay on this machine.
  ambrell::hjson::Client client;
  client.client = std::make_shared<const http::Client>(oauth2::SecretBearingClient(ctx));
  const Value body =
      Value::MakeMap({{"client_id", Value(cli.client->metadata.software_id)}, {"token", Value(refresh_token)}});
  http::Header header;
  header.Set("Accept", "application/json");
  auto sent = client.Handle(ctx, "POST", endpoint, &header, &body, nullptr);
  if (!sent) return sent.error();
  if (Status st = cli.SaveToken(std::nullopt)) return st;
  return Render(cli, out, "RevocationSuccess");
}

}  // namespace veltrane
