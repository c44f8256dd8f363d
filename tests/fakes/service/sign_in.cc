// The sign-in side of the authorisation server: the browser grant with
// PKCE (the authorisation endpoint redirects at once, as if the user had
// approved), the device grant (pending, then slow_down, then approved) and
// token revocation.
#include <map>
#include <mutex>

#include "platform/core/base_encoding.h"
#include "platform/crypto/digest.h"
#include "platform/url/url.h"
#include "platform/url/values.h"
#include "tests/fakes/service/service.h"

namespace tests::fakes::service {

namespace {

// What the authorisation request said, kept under its code so that the token request can be held
// against it.
struct Grant {
  std::string challenge;
  std::string redirect_uri;
  std::string client_id;
};

constexpr int64_t kDefaultDeviceLifetime = 600;

// One for the process: codes are numbered, so services never share one.
struct SignIn {
  // Guards all the fields below; handlers of several services may run at once.
  std::mutex mu;
  // One counter for codes, device codes and tokens. In a fresh process a browser sign-in gets
  // "code-1" and then "access-" plus the client id and "-2".
  int next = 1;
  std::map<std::string, Grant> codes;
  // Device code to the number of polls so far. An entry exists from the moment the code is issued
  // until its tokens are handed out.
  std::map<std::string, int> device_polls;
  int64_t device_lifetime = kDefaultDeviceLifetime;
};

SignIn& Grants() {
  // Never deleted, so a handler still running while the process exits does not find it destroyed.
  static SignIn* s = new SignIn();
  return *s;
}

Value Tokens(const std::string& client_id, int n) {
  return Value::MakeMap({{"access_token", Value::String("access-" + client_id + "-" + std::to_string(n))},
                         {"refresh_token", Value::String("refresh-" + client_id + "-" + std::to_string(n))},
                         {"token_type", Value::String("Bearer")},
                         {"expires_in", Value::Int(3600)}});
}

void OAuthError(ServerResponse& resp, std::string_view code) {
  WriteJSON(resp, 400, Value::MakeMap({{"error", Value::String(code)}}));
}

}  // namespace

// True means resp has been filled, with tokens or with an error, which is why the error branches
// return true as well. On false resp is untouched and the caller has to answer.
bool AnswerSignInGrant(const Call& call, const platform::url::Values& form, ServerResponse& resp) {
  SignIn& s = Grants();
  const std::string grant = form.Get("grant_type");
  if (grant == "authorization_code") {
    std::lock_guard lock(s.mu);
    auto it = s.codes.find(form.Get("code"));
    if (it == s.codes.end()) return OAuthError(resp, "invalid_grant"), true;
    // A copy, because the erase below ends the life of the entry.
    const Grant g = it->second;
    // Erased before the checks, so a wrong verifier uses up the code too, and a second try with
    // the right one gets invalid_grant.
    s.codes.erase(it);  // a code is good once
    auto digest = platform::crypto::Sha256(form.Get("code_verifier"));
    // The S256 rule of PKCE: the unpadded URL-safe Base64 of the verifier's SHA-256 must equal the
    // challenge. The redirect URI and client id must be the very strings given at /authorize.
    if (!digest || platform::core::Base64Encoding::RawURL().Encode(*digest) != g.challenge ||
        form.Get("redirect_uri") != g.redirect_uri || form.Get("client_id") != g.client_id) {
      return OAuthError(resp, "invalid_grant"), true;
    }
    WriteJSON(resp, 200, Tokens(g.client_id, s.next++));
    return true;
  }
  if (grant == "urn:ietf:params:oauth:grant-type:device_code") {
    std::lock_guard lock(s.mu);
    auto it = s.device_polls.find(form.Get("device_code"));
    if (it == s.device_polls.end()) return OAuthError(resp, "expired_token"), true;
    // The poll count alone drives the grant: the first poll gets authorization_pending, the second
    // slow_down, the third tokens. The entry is then gone, so a fourth gets expired_token.
    switch (++it->second) {
      case 1: return OAuthError(resp, "authorization_pending"), true;
      case 2: return OAuthError(resp, "slow_down"), true;
      default: break;
    }
    s.device_polls.erase(it);
    WriteJSON(resp, 200, Tokens(form.Get("client_id"), s.next++));
    return true;
  }
  (void)call;
  return false;
}

// Changes the expires_in that later device code answers announce. Codes already issued are not
// affected, as their progress depends on polls and not on time. A negative value restores the
// default just as 0 does.
void SetDeviceCodeLifetime(std::chrono::seconds lifetime) {
  SignIn& s = Grants();
  std::lock_guard lock(s.mu);
  s.device_lifetime = lifetime.count() > 0 ? lifetime.count() : kDefaultDeviceLifetime;
}

// The service is not needed, since these handlers keep their state in Grants() and capture
// nothing.
void AddSignInRoutes(Router& router, FakeService&) {
  router.Add("GET", "/authorize", [](const Call& call, ServerResponse& resp) {
    const platform::url::Values& q = call.query;
    if (q.Get("response_type") != "code" || q.Get("code_challenge_method") != "S256" ||
        q.Get("code_challenge").empty() || q.Get("redirect_uri").empty() || q.Get("client_id").empty()) {
      return WriteError(resp, 400, "invalid_request");
    }
    std::string code;
    {
      // The block ends the lock before the redirect is put together, which needs only the local
      // code.
      SignIn& s = Grants();
      std::lock_guard lock(s.mu);
      code = "code-" + std::to_string(s.next++);
      s.codes[code] = {q.Get("code_challenge"), q.Get("redirect_uri"), q.Get("client_id")};
    }
    platform::url::Values back{{"code", {code}}, {"state", {q.Get("state")}}};
    std::string location = q.Get("redirect_uri");
    // A redirect URI may have a query of its own: "/cb" goes on with "?", "/cb?x=1" with "&".
    location += location.find('?') == std::string::npos ? '?' : '&';
    resp.status = 302;
    resp.header.Set("Location", location + back.Encode());
  });
  router.Add("POST", "/oauth/device/code", [](const Call& call, ServerResponse& resp) {
    platform::url::Values form;
    (void)platform::url::ParseQueryInto(call.request.body, form);
    if (form.Get("client_id").empty()) return WriteError(resp, 400, "invalid_client");
    SignIn& s = Grants();
    std::lock_guard lock(s.mu);
    // The same number goes into both codes, such as "device-3" and "USER-3". Only the device code
    // is stored, because polling is what moves the grant forward.
    const std::string n = std::to_string(s.next++);
    s.device_polls["device-" + n] = 0;
    const std::string user_code = "USER-" + n;
    WriteJSON(
        resp, 200,
        Value::MakeMap({{"device_code", Value::String("device-" + n)},
                        {"user_code", Value::String(user_code)},
                        {"verification_uri", Value::String(call.Base() + "/activate")},
                        {"verification_uri_complete", Value::String(call.Base() + "/activate?user_code=" + user_code)},
                        {"expires_in", Value::Int(s.device_lifetime)},
                        {"interval", Value::Int(1)}}));
  });
  router.Add("POST", "/oauth/revoke", [](const Call& call, ServerResponse& resp) {
    // Reads JSON here, where the device endpoint above reads a form. Both fields must be present,
    // but the token is not looked up, as issued tokens are not recorded in SignIn.
    auto body = call.Body();
    if (!body || Text(*body, "token").empty() || Text(*body, "client_id").empty()) {
      return WriteError(resp, 400, "invalid_request");
    }
    resp.status = 200;
  });
}

}  // namespace tests::fakes::service
