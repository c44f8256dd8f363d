/*
 * Exercises the sign-in without a browser: Flow builds a config, Serve puts its callback on a free
 * loopback port with a fake token endpoint behind it, and Visit plays the browser's redirect.
 * Tests that need no network pass requests made by Get straight to ValidateRequest or to the
 * handler. Served gathers the saved tokens and the answers given, so a test can compare what the
 * client saw with what the callback passed on. The last test covers the choice among redirect
 * URIs.
 */
#include "ambrell/pkg/oauth2/authorizationcode/authorizationcode.h"

#include <gtest/gtest.h>

#include "platform/core/base_encoding.h"
#include "platform/crypto/digest.h"
#include "platform/http/client.h"
#include "platform/http/reader.h"
#include "platform/http/testkit/fake_server.h"
#include "platform/url/url.h"

namespace ambrell::oauth2::authorizationcode {
namespace {

namespace core = platform::core;
namespace http = platform::http;
namespace url = platform::url;

// Names under .invalid are reserved and do not resolve, so a test that used the default token URL
// would fail instead of reaching a real server. kInParams puts the client's identity in the form,
// which the exchange test relies on when it expects no Authorization header.
std::shared_ptr<Config> Flow(std::string token_url = "https://auth.invalid/token") {
  auto flow = NewAuthorizationCodeFlowWithPKCE();
  EXPECT_TRUE(flow);
  auto config = *flow;
  config->client_id = "cli";
  config->endpoint.auth_url = "https://auth.invalid/authorize";
  config->endpoint.token_url = std::move(token_url);
  config->endpoint.auth_style = AuthStyle::kInParams;
  config->redirect_url = "http://127.0.0.1:8085/";
  config->scopes = {"openid", "offline_access"};
  config->endpoint_params.Set("audience", "https://api.example.invalid");
  return config;
}

// Sets the three fields ValidateRequest reads; query is given without its leading question mark.
http::ServerRequest Get(std::string path, std::string query) {
  http::ServerRequest r;
  r.method = "GET";
  r.path = std::move(path);
  r.raw_query = std::move(query);
  return r;
}

TEST(AuthorizationCodeTest, FreshSecretsAndTheChallengeInTheURL) {
  auto a = Flow();
  auto b = Flow();
  // At 6 bits a character, 128 bits round up to 22 characters and 256 bits to 43.
  EXPECT_EQ(a->state.size(), 22u);
  EXPECT_EQ(a->verifier.size(), 43u);
  EXPECT_NE(a->state, b->state);
  EXPECT_NE(a->verifier, b->verifier);

  auto u = url::Parse(a->AuthCodeWithPKCEURL());
  ASSERT_TRUE(u);
  EXPECT_EQ(u->host, "auth.invalid");
  EXPECT_EQ(u->path, "/authorize");
  auto q = url::ParseQuery(u->raw_query);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->Get("response_type"), "code");
  EXPECT_EQ(q->Get("client_id"), "cli");
  EXPECT_EQ(q->Get("redirect_uri"), "http://127.0.0.1:8085/");
  EXPECT_EQ(q->Get("scope"), "openid offline_access");
  EXPECT_EQ(q->Get("state"), a->state);
  EXPECT_EQ(q->Get("audience"), "https://api.example.invalid");
  EXPECT_EQ(q->Get("code_challenge_method"), "S256");
  auto digest = platform::crypto::Sha256(a->verifier);
  ASSERT_TRUE(digest);
  EXPECT_EQ(q->Get("code_challenge"), core::Base64Encoding::RawURL().Encode(*digest));
  // The URL passes through the browser, so only the digest of the verifier may appear in it.
  EXPECT_FALSE(q->Has("code_verifier"));
}

TEST(AuthorizationCodeTest, ValidateRequest) {
  auto flow = Flow();
  const std::string state = "state=" + flow->state;
  struct Case {
    http::ServerRequest request;
    int status;
    std::string error;
  };
  // Path and state are right, so only the method can earn this request its 405.
  http::ServerRequest post = Get("/", state + "&code=c");
  post.method = "POST";
  // After the first row, each request passes the checks that come before the one it is meant to
  // fail. The plus signs in the description must come back as spaces, as form encoding has it.
  const Case cases[] = {
      {Get("/", state + "&code=c"), 200, ""},
      {Get("/favicon.ico", state), 404, ""},
      {post, 405, ""},
      {Get("/", "state=forged&code=c"), 403, "CSRF state mismatch"},
      {Get("/", "code=c"), 403, "CSRF state mismatch"},
      {Get("/", state + "&error=access_denied&error_description=The+user+said+no"), 500, "The user said no"},
      {Get("/", state + "&error=access_denied"), 500, "access_denied"},
  };
  for (const Case& c : cases) {
    auto [status, err] = flow->ValidateRequest(c.request);
    EXPECT_EQ(status, c.status) << c.request.path << "?" << c.request.raw_query;
    EXPECT_EQ(err ? err.Message() : "", c.error) << c.request.raw_query;
  }
  // %zz is no valid escape, so the configured URL itself fails to parse and the 500 comes before
  // the request is looked at.
  flow->redirect_url = "http://127.0.0.1:8085/%zz";
  EXPECT_EQ(flow->ValidateRequest(Get("/", state)).first, 500);
}

// Both lists grow in the order of the callbacks; responded holds the status and the error text, ""
// when there is no error.
struct Served {
  std::shared_ptr<Config> flow;
  ServedCallback callback;
  std::vector<Token> saved;
  std::vector<std::pair<int, std::string>> responded;
};

// A flow whose callback is served on a free loopback port and whose token
// endpoint is the fake.
std::unique_ptr<Served> Serve(http::testkit::FakeServer& auth) {
  // Lives on the heap so that raw, held by the callbacks below, still points at it after s is
  // returned.
  auto s = std::make_unique<Served>();
  s->flow = Flow(auth.URL() + "/token");
  Served* raw = s.get();
  auto handler = s->flow->Callback(
      [raw](const Token& t) {
        raw->saved.push_back(t);
        return core::Status();
      },
      [raw](http::ServerResponse& w, const http::ServerRequest&, int status, const core::Error& err) {
        raw->responded.emplace_back(status, err ? err.Message() : "");
        w.status = status;
        w.body = std::string(http::StatusText(status));
      });
  auto served = ServeOnRedirectURI({"http://127.0.0.1:0/"}, {}, handler);
  EXPECT_TRUE(served) << served.error().Message();
  s->callback = *std::move(served);
  // The port is known only after binding. Without this line the callback would still match on the
  // path "/", but the exchange would send the 8085 address as its redirect_uri.
  s->flow->redirect_url = s->callback.url;
  return s;
}

// Returns 0, which is no HTTP status, when the request itself fails, so the caller's comparison
// fails as well.
int Visit(const std::string& u) {
  auto resp = http::Client{}.Get(core::Background(), u);
  EXPECT_TRUE(resp) << resp.error().Message();
  return resp ? resp->status_code : 0;
}

TEST(AuthorizationCodeTest, CallbackExchangesTheCodeWithTheVerifier) {
  http::testkit::FakeServer auth;
  ASSERT_FALSE(auth.Start());
  auth.On("POST", "/token",
          {.status = 200,
           .header = {{"Content-Type", "application/json"}},
           .body = R"({"access_token":"at","refresh_token":"rt","token_type":"bearer","expires_in":3600})"});
  auto s = Serve(auth);

  // Browsers ask for a favicon unprompted; such a visit must not reach the token endpoint.
  EXPECT_EQ(Visit(s->callback.url + "favicon.ico"), 404);
  EXPECT_EQ(auth.RequestCount(), 0u);
  // The served URL ends in "/", so the query can be appended directly.
  EXPECT_EQ(Visit(s->callback.url + "?state=" + s->flow->state + "&code=the-code"), 200);

  ASSERT_EQ(auth.RequestCount(), 1u);
  auto form = url::ParseQuery(auth.Requests()[0].body);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->Get("grant_type"), "authorization_code");
  EXPECT_EQ(form->Get("code"), "the-code");
  EXPECT_EQ(form->Get("code_verifier"), s->flow->verifier);
  EXPECT_EQ(form->Get("redirect_uri"), s->callback.url);
  EXPECT_EQ(form->Get("client_id"), "cli");
  // Flow sets no secret: the client names itself by client_id and proves itself by the verifier.
  EXPECT_FALSE(form->Has("client_secret"));
  EXPECT_EQ(auth.Requests()[0].header.Get("Authorization"), "");
  ASSERT_EQ(s->saved.size(), 1u);
  EXPECT_EQ(s->saved[0].refresh_token, "rt");
  // The first pair is the favicon visit, whose 404 carries no error text.
  EXPECT_EQ(s->responded, (std::vector<std::pair<int, std::string>>{{404, ""}, {200, ""}}));
  EXPECT_FALSE(s->callback.server->Shutdown(std::chrono::seconds(5)));
}

TEST(AuthorizationCodeTest, CallbackFailuresReachTheResponder) {
  http::testkit::FakeServer auth;
  ASSERT_FALSE(auth.Start());
  auth.On("POST", "/token", {.status = 400, .body = R"({"error":"invalid_grant"})"});
  auto s = Serve(auth);

  EXPECT_EQ(Visit(s->callback.url + "?state=forged&code=c"), 403);
  EXPECT_EQ(auth.RequestCount(), 0u);
  // The state is right this time, so the request gets as far as the exchange; the endpoint's 400
  // becomes a 500 and nothing is saved.
  EXPECT_EQ(Visit(s->callback.url + "?state=" + s->flow->state + "&code=c"), 500);
  EXPECT_EQ(auth.RequestCount(), 1u);
  EXPECT_TRUE(s->saved.empty());
  ASSERT_EQ(s->responded.size(), 2u);
  EXPECT_EQ(s->responded[0], (std::pair<int, std::string>{403, "CSRF state mismatch"}));
  EXPECT_EQ(s->responded[1].first, 500);
}

TEST(AuthorizationCodeTest, WithoutResponderTheErrorIsTheBody) {
  auto flow = Flow();
  // The null responder selects the built-in one. The null handler plays no part, because the state
  // check ends the request first.
  auto handler = flow->Callback(nullptr, nullptr);
  http::ServerResponse w;
  handler(Get("/", "state=x"), w);
  EXPECT_EQ(w.status, 403);
  EXPECT_EQ(w.body, "CSRF state mismatch");
}

TEST(ServeOnRedirectURITest, OnlyLoopbackAndTheFirstThatBinds) {
  // Keeps its port for the whole test, so that binding to busy must fail.
  http::LoopbackServer taken;
  ASSERT_FALSE(taken.Start());
  const std::string busy = "http://127.0.0.1:" + std::to_string(taken.Port()) + "/";
  auto noop = [](const http::ServerRequest&, http::ServerResponse&) {};

  auto only_busy = ServeOnRedirectURI({busy}, {}, noop);
  ASSERT_FALSE(only_busy);

  // Another host is never listened on, whatever the document names.
  for (const char* remote : {"http://0.0.0.0:0/", "http://192.0.2.10:0/", "http://auth.example.invalid:0/"}) {
    auto refused = ServeOnRedirectURI({remote}, {}, noop);
    ASSERT_FALSE(refused) << remote;
    EXPECT_NE(refused.error().Message().find("loopback"), std::string::npos) << refused.error().Message();
  }

  // The first URI is taken and the second is not loopback, so the search goes on to the third,
  // whose path survives when port 0 is replaced by the bound one.
  auto second = ServeOnRedirectURI({busy, "http://192.0.2.10:0/", "http://localhost:0/cb"}, {}, noop);
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_NE(second->url.find("/cb"), std::string::npos);
  EXPECT_NE(second->url, busy);

  // A URI that does not parse ends the search.
  EXPECT_FALSE(ServeOnRedirectURI({"http://127.0.0.1:%zz/", "http://127.0.0.1:0/"}, {}, noop));
  EXPECT_FALSE(ServeOnRedirectURI({}, {}, noop));
}

}  // namespace
}  // namespace ambrell::oauth2::authorizationcode
