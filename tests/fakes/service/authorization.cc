// The authorisation server: discovery documents, the client-credentials
// grant and dynamic client registration. Sign-in flows add their endpoints
// here.
#include "tests/fakes/service/service.h"

#include <algorithm>

#include "platform/url/escape.h"
#include "platform/url/values.h"

namespace tests::fakes::service {
namespace {

// Shared by the routes, the client links and the discovery document, so that the three agree.
constexpr std::string_view kRegistrationPath = "/connect/register";

// A stored client as the registration endpoint answers it: with its own
// link, and with the access token that deletes it only when asked
// (answers to registration and reading).
Value Answer(const Call& call, const Value& stored, bool with_access_token) {
  // A copy: what is erased or set below changes the answer alone, and the stored client keeps the
  // token DELETE compares with.
  Value out = stored;
  auto& m = out.MutableMap();
  // A client seeded with "omit_link" is answered without its link, as a
  // faulty server would.
  if (m.Erase("omit_link")) {
    // The omit_link marker is gone from the answer by now, so a caller sees only that the link is
    // missing.
    if (!with_access_token) m.Erase("registration_access_token");
    return out;
  }
  // The id is escaped so that one with a slash still makes a single path segment, as the {id}
  // routes expect.
  m.Set("registration_client_uri", Value::String(call.Base() + std::string(kRegistrationPath) + "/" +
                                                 platform::url::PathEscape(Text(stored, "client_id"))));
  if (!with_access_token) m.Erase("registration_access_token");
  return out;
}

// Gives end() for an unknown id. The iterator points into the shared state, so the caller holds
// the mutex from before the call until it is done with it; adding or erasing a client can
// invalidate it.
std::vector<Value>::iterator FindClient(State& state, std::string_view id) {
  return std::find_if(state.registered_clients.begin(), state.registered_clients.end(),
                      [&](const Value& c) { return Text(c, "client_id") == id; });
}

// The handlers keep a reference to the service, which must therefore live as long as they can be
// called. Each takes the mutex before it touches the state.
void AddRegistrationRoutes(Router& router, FakeService& s) {
  const std::string path(kRegistrationPath);
  router.Add("POST", path, [&s](const Call& call, ServerResponse& resp) {
    auto body = call.Body();
    if (!body || !body->IsMap()) {
      return WriteJSON(resp, 400, Value::MakeMap({{"error", Value::String("invalid_client_metadata")}}));
    }
    std::lock_guard lock(s.mutex());
    State& state = s.state();
    // The counter moves under the lock, so two registrations at once get different ids. At 5 the
    // client becomes client-5, with secret-client-5 and rat-client-5, which a test can work out
    // from the id.
    const std::string id = "client-" + std::to_string(state.next_client++);
    // Starts from the whole request, so fields the server does not know are stored and answered
    // too; the server's own are set afterwards and win over any the request sent under the same
    // names.
    Value client = *body;
    auto& m = client.MutableMap();
    m.Set("client_id", Value::String(id));
    m.Set("client_secret", Value::String("secret-" + id));
    // A constant instead of the clock keeps the answers the same from run to run.
    m.Set("client_id_issued_at", Value::Int(1700000000));
    m.Set("registration_access_token", Value::String("rat-" + id));
    state.registered_clients.push_back(client);
    WriteJSON(resp, 201, Answer(call, client, true));
  });
  // The listing is a bare array, paged by offset with "next" links.
  router.Add("GET", path, [&s](const Call& call, ServerResponse& resp) {
    // At least 1: with a limit of 0 a page would be empty and its next link would lead back to the
    // same offset for ever.
    const size_t limit = static_cast<size_t>(std::max(1, s.paging().default_limit));
    std::lock_guard lock(s.mutex());
    const auto& clients = s.state().registered_clients;
    size_t offset = 0;
    // stoul throws on text that is not a number or is too large; the offset then stays 0 and the
    // first page is served.
    try {
      if (!call.query.Get("offset").empty()) offset = std::stoul(call.query.Get("offset"));
    } catch (...) {}
    // An offset past the end gives an empty page without a link. Capping it first also keeps
    // offset + limit from wrapping on a huge value.
    offset = std::min(offset, clients.size());
    const size_t end = std::min(clients.size(), offset + limit);
    Value page = Value::MakeList();
    // The listing leaves out the access tokens; a caller gets them from registration or from
    // reading a single client.
    for (size_t i = offset; i < end; ++i) page.MutableList().push_back(Answer(call, clients[i], false));
    WriteJSON(resp, 200, page);
    // With 5 clients and a limit of 2, the pages start at 0, 2 and 4; the last has end = 5 and so
    // no link, which tells the caller to stop.
    if (end < clients.size()) {
      resp.header.Set("Link", "<" + call.Base() + std::string(kRegistrationPath) + "?offset=" + std::to_string(end) +
                                  ">; rel=\"next\"");
    }
  });
  router.Add("GET", path + "/{id}", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    auto it = FindClient(s.state(), call.Param("id"));
    if (it == s.state().registered_clients.end()) return WriteError(resp, 404, "client not found");
    WriteJSON(resp, 200, Answer(call, *it, true));
  });
  router.Add("DELETE", path + "/{id}", [&s](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(s.mutex());
    auto it = FindClient(s.state(), call.Param("id"));
    if (it == s.state().registered_clients.end()) return WriteError(resp, 404, "client not found");
    // The lookup comes first, so an unknown id is a 404 whatever the token. The header must match
    // exactly, as in Bearer rat-client-5.
    if (call.request.header.Get("Authorization") != "Bearer " + Text(*it, "registration_access_token")) {
      return WriteJSON(resp, 401, Value::MakeMap({{"error", Value::String("invalid_token")}}));
    }
    // The iterator is no longer valid after this; a second DELETE of the same id finds nothing and
    // gets the 404.
    s.state().registered_clients.erase(it);
    WriteNoContent(resp);
  });
}

}  // namespace

// Also the entry point for the registration and sign-in routes, which it adds last. The discovery
// and client-credentials answers are built from the request alone and take no lock; the client
// metadata reads the state and does.
void AddAuthorizationRoutes(Router& router, FakeService& s) {
  router.Add("GET", "/.well-known/openid-configuration", [](const Call& call, ServerResponse& resp) {
    // All addresses come from the base of this call, so the document fits whatever address the
    // server is reached at. The issuer ends in a slash, as does iss in the client metadata below.
    std::string base = call.Base();
    WriteJSON(resp, 200,
              Value::MakeMap({{"issuer", Value::String(base + "/")},
                              {"token_endpoint", Value::String(base + "/oauth/token")},
                              {"device_authorization_endpoint", Value::String(base + "/oauth/device/code")},
                              {"authorization_endpoint", Value::String(base + "/authorize")},
                              {"revocation_endpoint", Value::String(base + "/oauth/revoke")},
                              {"registration_endpoint", Value::String(base + std::string(kRegistrationPath))}}));
  });
  router.Add("GET", "/.client-metadata/veltrane", [&s](const Call& call, ServerResponse& resp) {
    std::string base = call.Base();
    Value doc = Value::MakeMap({{"iss", Value::String(base + "/")},
                                {"client_id", Value::String("veltrane-cli")},
                                {"client_name", Value::String("Veltrane CLI")},
                                {"software_id", Value::String("veltrane-cli")}});
    std::lock_guard lock(s.mutex());
    // Without redirect addresses the key is left out altogether rather than sent as an empty list.
    if (!s.state().client_redirect_uris.empty()) {
      std::vector<Value> uris;
      for (const std::string& uri : s.state().client_redirect_uris) uris.push_back(Value::String(uri));
      doc.MutableMap().Set("redirect_uris", Value::MakeList(std::move(uris)));
    }
    WriteJSON(resp, 200, doc);
  });
  // Any client id with a non-empty secret is accepted; the token names the
  // client so that tests can tell whose credential a request carried.
  router.Add("POST", "/oauth/token", [](const Call& call, ServerResponse& resp) {
    // The result of the parse is dropped; what did not make it into the form counts as missing in
    // the checks below.
    platform::url::Values form;
    (void)platform::url::ParseQueryInto(call.request.body, form);
    if (form.Get("grant_type") != "client_credentials") {
      // Other grants are offered to the sign-in flows first; true means they have written the
      // answer, so nothing more may be written here.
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
  AddRegistrationRoutes(router, s);
  AddSignInRoutes(router, s);
}

}  // namespace tests::fakes::service
