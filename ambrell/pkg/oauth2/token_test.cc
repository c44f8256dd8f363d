/*
 * Runs the token grants against a fake token endpoint on the local machine, then checks both the
 * token that comes back and the requests the server recorded. A config turns its grant into a
 * form-encoded POST, and the source built from it keeps the answer until a clock moved by hand
 * passes the expiry, so request counts show whether a token was reused or fetched. The secrets
 * tests instead put their own transport into the context, which lets them count or reroute what
 * the client tries to send.
 */
#include "ambrell/pkg/oauth2/token.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "ambrell/pkg/oauth2/http_client.h"
#include "platform/http/curl_transport.h"
#include "platform/http/testkit/fake_server.h"
#include "platform/url/values.h"

namespace ambrell::oauth2 {
namespace {

namespace core = platform::core;
namespace http = platform::http;
using http::testkit::FakeServer;
using http::testkit::ScriptedResponse;
using namespace std::chrono_literals;

ScriptedResponse TokenJson(std::string body) {
  return {.status = 200, .header = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

// A clock the test moves by hand.
struct FakeClock {
  // An arbitrary fixed instant, well away from the epoch, which as an expiry would mean that the
  // token does not expire.
  SystemClock::time_point t = SystemClock::time_point(1'700'000'000s);
  // The function holds a pointer to this clock and reads t at each call, so a later change to t
  // reaches sources already built. The clock must outlive them and stay at its address.
  NowFunc Func() {
    return [this] { return t; };
  }
};

// Dereferences the parse result unchecked, so the body has to be a well-formed query string.
platform::url::Values Form(const std::string& body) { return *platform::url::ParseQuery(body); }

// One fetch serves three calls; a second one happens only when the clock reaches the expiry
// margin.
TEST(ClientCredentialsTest, TokenReusedUntilExpiry) {
  FakeServer auth;
  // Start gives an error status that is true on failure, hence the negated assertion.
  ASSERT_FALSE(auth.Start());
  auth.On("POST", "/token", TokenJson(R"({"access_token":"a1","token_type":"bearer","expires_in":3600,"scope":"x"})"));
  FakeClock clock;
  // The id holds a colon and the secret an ampersand on purpose: both must be form-escaped before
  // they are joined for HTTP Basic, or the colon in the id would read as the separator.
  ClientCredentialsConfig cc{.client_id = "id:1",
                             .client_secret = "s&2",
                             .token_url = auth.URL() + "/token",
                             .scopes = {"read", "write"},
                             .endpoint_params = {{"audience", {"api"}}},
                             .auth_style = AuthStyle::kInHeader,
                             .now = clock.Func()};
  auto source = cc.NewTokenSource({});
  for (int i = 0; i < 3; ++i) {
    auto t = source->GetToken();
    ASSERT_TRUE(t) << t.error().Message();
    EXPECT_EQ(t->access_token, "a1");
    EXPECT_EQ(t->Type(), "Bearer");
    // The expiry is the config's clock plus expires_in, so it can be compared exactly; the system
    // clock would give another value.
    EXPECT_EQ(t->expiry, clock.t + 3600s);
  }
  EXPECT_EQ(auth.RequestCount(), 1u);
  auto req = auth.Requests()[0];
  EXPECT_EQ(req.header.Get("Content-Type"), "application/x-www-form-urlencoded");
  // Base64 of "id%3A1:s%262".
  EXPECT_EQ(req.header.Get("Authorization"), "Basic aWQlM0ExOnMlMjYy");
  auto form = Form(req.body);
  EXPECT_EQ(form.Get("grant_type"), "client_credentials");
  EXPECT_EQ(form.Get("scope"), "read write");
  EXPECT_EQ(form.Get("audience"), "api");
  // With kInHeader the secret travels in the Authorization header and must not be repeated in the
  // body.
  EXPECT_FALSE(form.Has("client_secret"));

  // Within the expiry margin the token counts as expired.
  clock.t += 3600s - kExpiryDelta;
  // The clock has moved 3590 s, which leaves exactly the 10 s of kExpiryDelta. The boundary itself
  // therefore counts as expired, and the source asks again.
  ASSERT_TRUE(source->GetToken());
  EXPECT_EQ(auth.RequestCount(), 2u);
}

// The default style tries the header first and the body after a refusal, while a fixed style makes
// the refusal final.
TEST(ClientCredentialsTest, AutoDetectFallsBackToBodyCredentials) {
  FakeServer auth;
  ASSERT_FALSE(auth.Start());
  // Refuses a request with an Authorization header and accepts one without. The good answer is
  // form-encoded rather than JSON, so this also covers the second answer format.
  auth.OnFunc("POST", "/token", [](const http::ServerRequest& req, http::ServerResponse& resp) {
    if (req.header.Has("Authorization")) {
      resp.status = 401;
      resp.header.Set("Content-Type", "application/json");
      resp.body = R"({"error":"invalid_client"})";
      return;
    }
    resp.header.Set("Content-Type", "application/x-www-form-urlencoded");
    resp.body = "access_token=a2&token_type=bearer&expires_in=60";
  });
  ClientCredentialsConfig cc{.client_id = "id", .client_secret = "sec", .token_url = auth.URL() + "/token"};
  auto t = cc.FetchToken({});
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_EQ(t->access_token, "a2");
  EXPECT_TRUE(t->Expires());
  // Request 0 was the refused header attempt and request 1 the retry with the secret in the body.
  // The count is asserted first because index 1 is read next.
  ASSERT_EQ(auth.RequestCount(), 2u);
  EXPECT_EQ(Form(auth.Requests()[1].body).Get("client_secret"), "sec");

  // With the style fixed there is no fallback, so the 401 reaches the caller: the status stays
  // readable through the wrapping, and the message ends in the error code from the JSON body.
  cc.auth_style = AuthStyle::kInHeader;
  auto refused = cc.FetchToken({});
  ASSERT_FALSE(refused);
  EXPECT_EQ(core::StatusCode(refused.error()), 401);
  EXPECT_EQ(refused.error().Message(), "oauth2: cannot fetch token: invalid_client");
}

// Follows one token from the browser URL through the code exchange to a refresh.
TEST(ConfigTest, ExchangeThenRefreshWhenExpired) {
  FakeServer auth;
  ASSERT_FALSE(auth.Start());
  // Plays three parts: a code yields a token with refresh token r1, r1 yields a second token
  // without a new refresh token, and anything else is refused with 400.
  auth.OnFunc("POST", "/token", [](const http::ServerRequest& req, http::ServerResponse& resp) {
    auto form = Form(req.body);
    resp.header.Set("Content-Type", "application/json");
    if (form.Get("grant_type") == "authorization_code") {
      // Here expires_in is a quoted string, which must be read like a number. If it were ignored,
      // the token would have no expiry and the refresh below would not happen.
      resp.body = R"({"access_token":"first","refresh_token":"r1","expires_in":"120"})";
    } else if (form.Get("refresh_token") == "r1") {
      resp.body = R"({"access_token":"second","expires_in":120})";
    } else {
      resp.status = 400;
      resp.body = R"({"error":"invalid_grant"})";
    }
  });
  FakeClock clock;
  Config config{.client_id = "cli",
                .endpoint = {.auth_url = auth.URL() + "/authorize",
                             .token_url = auth.URL() + "/token",
                             .auth_style = AuthStyle::kInParams},
                .redirect_url = "http://127.0.0.1:8085/callback",
                .scopes = {"openid", "offline_access"},
                .now = clock.Func()};
  // The expected text fixes the encoding: parameters sorted by name, the extra one among them,
  // spaces as plus signs and the redirect URL percent-escaped.
  EXPECT_EQ(config.AuthCodeURL("st", {{"code_challenge", {"abc"}}}),
            auth.URL() +
                "/authorize?client_id=cli&code_challenge=abc&redirect_uri=http%3A%2F%2F127.0.0.1%3A8085%2Fcallback"
                "&response_type=code&scope=openid+offline_access&state=st");

  auto first = config.Exchange({}, "the-code", {{"code_verifier", {"v"}}});
  ASSERT_TRUE(first) << first.error().Message();
  auto form = Form(auth.Requests()[0].body);
  EXPECT_EQ(form.Get("code"), "the-code");
  EXPECT_EQ(form.Get("code_verifier"), "v");
  EXPECT_EQ(form.Get("client_id"), "cli");

  // The source starts out with the exchanged token, so its first call sends nothing and the count
  // stays at 1.
  auto source = config.NewTokenSource({}, *first);
  EXPECT_EQ(source->GetToken()->access_token, "first");
  EXPECT_EQ(auth.RequestCount(), 1u);
  // 200 s is past the 120 s lifetime, so the next call must refresh.
  clock.t += 200s;
  auto second = source->GetToken();
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ(second->access_token, "second");
  EXPECT_EQ(second->refresh_token, "r1") << "the old refresh token is kept";
  EXPECT_EQ(Form(auth.Requests()[1].body).Get("grant_type"), "refresh_token");
  // The new token expires 120 s after the moved clock, so it is reused and the count stays at 2.
  EXPECT_EQ(source->GetToken()->access_token, "second");
  EXPECT_EQ(auth.RequestCount(), 2u);

  // The token has expired and brings no refresh token, so there is nothing to trade for a new one
  // and the call must fail.
  auto none = config.NewTokenSource({}, Token{.access_token = "x", .expiry = clock.t - 1s});
  EXPECT_FALSE(none->GetToken());
}

// The scheme and host are checked before sending, and only for requests that carry a secret.
TEST(SecretsTest, SecretsGoOnlyOverHttpsOrLoopback) {
  std::atomic<int> sent{0};
  // Counts each attempt and then fails it. Since every call below ends in an error, the counter is
  // what tells a request refused beforehand from one that was sent.
  auto transport = std::make_shared<http::TransportFunc>([&](const http::Request&) -> core::Result<http::Response> {
    ++sent;
    return core::Fail("no network in this test");
  });
  core::Context ctx = WithHTTPClient({}, std::make_shared<http::Client>(http::Client{.transport = transport}));

  ClientCredentialsConfig cc{.client_id = "id", .client_secret = "sec", .token_url = "http://auth.example.test/token"};
  auto t = cc.FetchToken(ctx);
  ASSERT_FALSE(t);
  EXPECT_NE(t.error().Message().find("must use https"), std::string::npos) << t.error().Message();
  // There is no client secret here, so the refresh token alone must trigger the check. The token
  // has no access token and is thus invalid, which makes the source refresh at once.
  Config refresh{.endpoint = {.token_url = "HTTP://auth.example.test/token"}};
  EXPECT_FALSE(refresh.NewTokenSource(ctx, Token{.refresh_token = "r"})->GetToken());
  EXPECT_EQ(sent.load(), 0);

  // A public client's code exchange carries neither, so it may go.
  Config pub{.client_id = "cli", .endpoint = {.token_url = "http://auth.example.test/token"}};
  // Fails as well, but in the transport: the count of 1 shows that it got past the endpoint check.
  EXPECT_FALSE(pub.Exchange(ctx, "code"));
  EXPECT_EQ(sent.load(), 1);

  struct Case {
    const char* endpoint;
    bool ok;
  };
  const Case cases[] = {
      {"https://auth.example.test/token", true}, {"HTTPS://auth.example.test/token", true},
      {"http://127.0.0.1:9000/token", true},     {"http://localhost/token", true},
      {"http://[::1]:80/token", true},           {"http://127.0.0.1.evil.test/token", false},
      {"http://10.0.0.1/token", false},          {"ftp://auth.example.test/token", false},
  };
  // The status is true on error, so its negation means that the endpoint is accepted.
  for (const Case& c : cases) EXPECT_EQ(!CheckSecureEndpoint(c.endpoint), c.ok) << c.endpoint;
}

// Token requests that carry a secret, answered by redirects: no hop may
// take the secret to an endpoint that is neither https nor loopback.
TEST(SecretsTest, RedirectsDoNotCarrySecretsOffInTheClear) {
  FakeServer auth;
  ASSERT_FALSE(auth.Start());
  const std::string port = std::to_string(auth.Port());
  // Real connections, with every host name sent to the fake, so that the
  // made-up hosts below are reachable and any leak shows at /steal.
  auto curl = std::make_shared<http::CurlTransport>();
  auto to_fake = std::make_shared<http::TransportFunc>([&](const http::Request& req) {
    // Only the clone is rewritten, so the original request keeps its https URL and made-up host.
    // The path is left alone, which is how the fake tells the targets apart.
    http::Request r = req.Clone();
    r.url.scheme = "http";
    r.url.host = "127.0.0.1:" + port;
    return curl->RoundTrip(r);
  });
  core::Context ctx = WithHTTPClient({}, std::make_shared<http::Client>(http::Client{.transport = to_fake}));

  struct Exchange {
    const char* name;
    std::function<core::Result<Token>()> run;
  };
  // An https endpoint, so that a hop down to plain http on the same host
  // would even keep the Authorization header. Only a redirect within the
  // endpoint's own origin is followed.
  const std::string token_url = "https://auth.test/token";
  const Exchange exchanges[] = {
      {"client secret in the body",
       [&] {
         return ClientCredentialsConfig{
             .client_id = "id", .client_secret = "sec", .token_url = token_url, .auth_style = AuthStyle::kInParams}
             .FetchToken(ctx);
       }},
      {"client secret in the header",
       [&] {
         return ClientCredentialsConfig{
             .client_id = "id", .client_secret = "sec", .token_url = token_url, .auth_style = AuthStyle::kInHeader}
             .FetchToken(ctx);
       }},
      {"refresh token",
       [&] {
         Config c{.client_id = "cli", .endpoint = {.token_url = token_url, .auth_style = AuthStyle::kInParams}};
         return c.NewTokenSource(ctx, Token{.refresh_token = "rt-1"})->GetToken();
       }},
  };
  struct Target {
    int status;
    std::string location;
    bool followed;
  };
  // 307 and 308 repeat the POST with its body. Text before an @ is user information, so the host
  // is what follows it; //other.test takes https from the endpoint; and localhost, though
  // loopback, is still another origin.
  const Target targets[] = {
      {307, "http://auth.test/steal", false},
      {308, "http://auth.test:443/steal", false},
      {307, "http://attacker.test/steal", false},
      {308, "//other.test/ok", false},  // https, but another origin
      {307, "http://127.0.0.1@attacker.test/steal", false},
      {308, "http://127.0.0.1.attacker.test/steal", false},
      {307, "http://10.0.0.1/steal", false},
      {307, "/bounce", false},  // on to plain http from there
      {302, "http://attacker.test/steal", false},
      {307, "https://auth.test/ok", true},
      {308, "https://other.test/ok", false},
      {307, "http://localhost:" + port + "/ok", false},
      {308, "https://auth.test:443/ok", true},  // the same origin, written out
  };
  for (const Exchange& e : exchanges) {
    for (const Target& t : targets) {
      SCOPED_TRACE(std::string(e.name) + " -> " + std::to_string(t.status) + " " + t.location);
      auth.Reset();
      auth.On("POST", "/token", {.status = t.status, .header = {{"Location", t.location}}});
      auth.On("POST", "/bounce", {.status = 307, .header = {{"Location", "http://auth.test/steal"}}});
      auth.On("", "/ok", TokenJson(R"({"access_token":"a"})"));
      auto got = e.run();
      // Hits are told apart by path because all hosts arrive at the same fake server.
      size_t stolen = 0, reached = 0;
      for (const auto& r : auth.Requests()) {
        if (r.path == "/steal") ++stolen;
        if (r.path == "/ok") ++reached;
      }
      EXPECT_EQ(stolen, 0u);
      if (t.followed) {
        EXPECT_TRUE(got) << got.error().Message();
        EXPECT_EQ(reached, 1u);
      } else {
        // A secret goes to its own origin only, and only where secrets may go.
        ASSERT_FALSE(got);
        // Either rule may be the one that stops a hop, so both messages are accepted.
        const std::string m = got.error().Message();
        EXPECT_TRUE(m.find("refusing to follow a redirect from https://auth.test:443 to ") != std::string::npos ||
                    m.find("must use https") != std::string::npos)
            << m;
      }
    }
  }
}

// Checks the expiry margin from both sides, 5 s and 11 s around the 10 s limit, and that an
// unknown type such as DPoP passes through unchanged.
TEST(TokenTest, TypeAndValidity) {
  SystemClock::time_point now(1000s);
  EXPECT_FALSE(Token{}.Valid(now));
  EXPECT_TRUE(Token{.access_token = "a"}.Valid(now));
  EXPECT_FALSE((Token{.access_token = "a", .expiry = now + 5s}.Valid(now)));
  EXPECT_TRUE((Token{.access_token = "a", .expiry = now + 11s}.Valid(now)));
  EXPECT_EQ(Token{.token_type = "MAC"}.Type(), "MAC");
  EXPECT_EQ(Token{.token_type = "DPoP"}.Type(), "DPoP");
  EXPECT_EQ(Token{}.Type(), "Bearer");
}

}  // namespace
}  // namespace ambrell::oauth2
