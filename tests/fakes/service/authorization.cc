// The authorisation server: discovery documents and the client-credentials
// grant. Sign-in flows add their endpoints here.
#include "tests/fakes/service/service.h"

#include "platform/url/values.h"

namespace tests::fakes::service {

void AddAuthorizationRoutes(Router& router, FakeService& s) {
  router.Add("GET", "/.well-known/openid-configuration", [&s](const Call& call, ServerResponse& resp) {
    std::string base = "http://" + std::string(call.request.header.Get("Host"));
    WriteJSON(resp, 200,
              Value::MakeMap({{"issuer", Value::String(base + "/")},
                              {"token_endpoint", Value::String(base + "/oauth/token")},
                              {"device_authorization_endpoint", Value::String(base + "/oauth/device/code")},
                              {"authorization_endpoint", Value::String(base + "/authorize")},
                              {"revocation_endpoint", Value::String(base + "/oauth/revoke")}}));
  });
  router.Add("GET", "/.client-metadata/veltrane", [](const Call& call, ServerResponse& resp) {
    std::string base = "http://" + std::string(call.request.header.Get("Host"));
    WriteJSON(resp, 200,
              Value::MakeMap({{"iss", Value::String(base + "/")},
                              {"client_id", Value::String("veltrane-cli")},
                              {"client_name", Value::String("Veltrane CLI")}}));
  });
  // Any client id with a non-empty secret is accepted; the token names the
  // client so that tests can tell whose credential a request carried.
  router.Add("POST", "/oauth/token", [](const Call& call, ServerResponse& resp) {
    platform::url::Values form;
    (void)platform::url::ParseQueryInto(call.request.body, form);
    if (form.Get("grant_type") != "client_credentials") {
      if (AnswerSignInGrant(call, form, resp)) return;
      return WriteJSON(resp, 400, Value::MakeMap({{"error", Value::String("unsupported_grant_type")}}));
    }
    if (form.Get("client_id").empty() || form.Get("client_secret").empty()) {
      return WriteJSON(resp, 401, Value::MakeMap({{"error", Value::String("invalid_client")}}));
    }
    WriteJSON(resp, 200,
              Value::MakeMap({{"access_token", Value::String("token-" + form.Get("client_id"))},
                              {"token_type", Value::String("Bearer")},
                              {"expires_in", Value::Int(3600)}}));
  });
  AddSignInRoutes(router, s);
}

}  // namespace tests::fakes::service
