/*
 * Tests which requests get the bearer token, where that token comes from and how stored
 * credentials are prepared. The rule is checked both directly on parsed URLs and through a real
 * transport to loopback servers that record what arrives. The token source tests mostly set up a
 * CLI, send requests through its transport and then count and inspect the recorded requests, so
 * that caching, discovery and refreshing show up as exact request counts. ProcessCredentials is
 * tested by the CLI state it leaves behind, and before Connect where a test uses both.
 */
#include "pkg/veltrane/authorization.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "ambrell/pkg/oauth2/http_client.h"
#include "ambrell/pkg/veltrane/client_token.h"
#include "pkg/veltrane/cli.h"
#include "pkg/veltrane/vlerrors/vlerrors.h"
#include "platform/http/curl_transport.h"
#include "platform/http/reader.h"
#include "platform/http/testkit/fake_server.h"
#include "platform/url/values.h"

namespace veltrane {
namespace {

namespace core = platform::core;
namespace fs = std::filesystem;
namespace http = platform::http;
namespace url = platform::url;
using core::Background;
using http::testkit::FakeServer;

const http::Header kJSON{{"Content-Type", "application/json"}};

TEST(BearerRuleTest, AttachesOnlyToTheServerAndSetOverrides) {
  struct Case {
    std::string server;
    std::string request;
    bool want;
  };
  const std::string server = "https://api.example.com/";
  const Case cases[] = {
      {server, "https://api.example.com/v1/clusters", true},
      {server, "https://API.Example.COM/v1/clusters", true},
      {server, "https://api.example.com:443/v1", true},
      {server, "https://api.example.com:8443/v1", false},
      {server, "http://api.example.com/v1", false},
      {server, "https://api.example.com.evil.test/v1", false},
      {server, "https://api.example.com@evil.test/", false},
      {server, "https://evil.test/https://api.example.com/", false},
      {server, "https://api.example.com/.client-metadata/veltrane", false},
      {server, "https://api.example.com/.client-metadata/veltrane/base", false},
      {server, "https://api.example.com/oauth/token", false},
      {server, "https://api.example.com/oauthx", true},
      {server, "https://perf.example.com/api", true},
      {server, "https://perf.example.com/api/v2/runs", true},
      {server, "https://perf.example.com/apiary", false},
      {server, "https://perf.example.com/", false},
      {"https://api.example.com/base/", "https://api.example.com/base/v1", true},
      {"https://api.example.com/base/", "https://api.example.com/base", true},
      {"https://api.example.com/base/", "https://api.example.com/based/v1", false},
      {"https://api.example.com/base/", "https://api.example.com/v1", false},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/v1", true},
      {"http://localhost:8080", "http://localhost:8080/v1", true},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8081/v1", false},
      {"http://api.example.com/", "http://api.example.com/v1", false},
      {"", "https://api.example.com/v1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server + " " + c.request);
    CLI cli;
    cli.server = c.server;
    // The first two overrides are unset. An empty base matches nothing, so only the third one
    // widens the rule beyond the server.
    cli.endpoint_overrides = {"", "", "https://perf.example.com/api"};
    // RequiresAuthorization refuses every URL while no credential is available, so without this
    // the true cases could not pass.
    cli.credential.static_credential.token = "t";
    auto u = url::Parse(c.request);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(cli.RequiresAuthorization(*u), c.want);
  }
  // The same server without a credential: a URL that lies under it still gets no token.
  CLI none;
  none.server = server;
  EXPECT_FALSE(none.RequiresAuthorization(url::Parse("https://api.example.com/v1").value()));
}

// Paths that read one way as text and another once they are resolved (as
// the transport itself does before sending, and servers do on receipt):
// the rule judges the resolved path, on a segment boundary. Sent through
// the real transport to a loopback server, which shows what arrives.
TEST(BearerRuleTest, ComparesCleanedPaths) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  struct Case {
    std::string path;
    bool want;
  };
  // The path must lie under the base in both readings. "/base/%2e%2e/admin" stays below /base as
  // sent but decodes to "/base/../admin", which cleans to "/admin". "/x/..%2Fbase/v1" is the
  // reverse: decoded it is "/base/v1", but as sent it begins with /x. "/base/oauth/token" is
  // accepted because the excluded paths are counted from the root, not from the base.
  const Case under_base[] = {
      {"/base/v1", true},
      {"/base/./v1", true},
      {"//base//v1", true},
      {"/base/v1/../v2", true},
      {"/x/../base/v1", true},
      {"/based/../base/v1", true},
      {"/base/oauth/token", true},
      {"/base/../admin", false},
      {"/base/%2e%2e/admin", false},
      {"/base/..", false},
      {"/base/v1/../../admin", false},
      {"/base/..%2Fadmin", false},
      {"/x/..%2Fbase/v1", false},  // outside the base as sent
      {"/base/../oauth/token", false},
  };
  // With the base at the root each path lies under it, so the exclusions alone decide. One
  // matching reading is enough to exclude: "/%6fauth/token" does not match as sent but decodes to
  // "/oauth/token". "/oauth/../v1" cleans to "/v1" and is accepted, and "/v1/oauth/token" has
  // oauth below another segment.
  const Case at_root[] = {
      {"//oauth/token", false},
      {"/v1/../oauth/token", false},
      {"/./oauth/token", false},
      {"/%6fauth/token", false},
      {"/oauth", false},
      {"///.client-metadata/veltrane", false},
      {"/.client-metadata/./veltrane/base", false},
      {"/oauthx/token", true},
      {"/v1/oauth/token", true},
      {"/oauth/../v1", true},
  };
  for (const auto& [base, table] : {std::pair{std::string("/base/"), std::span<const Case>(under_base)},
                                    std::pair{std::string("/"), std::span<const Case>(at_root)}}) {
    CLI cli;
    cli.server = fake.URL() + base;
    cli.credential.static_credential.token = "t";
    // Both documents are held, though empty, so that building the token source sends no discovery
    // request that would upset the count of one request per case. A static token needs no field of
    // either.
    cli.client.emplace();
    cli.authorization_server.emplace();
    // One client serves the whole table, so the token source is built by the first case that needs
    // it and reused by the later ones.
    http::Client client{.transport = cli.NewTransport(Background(), std::make_shared<http::CurlTransport>())};
    for (const Case& c : table) {
      SCOPED_TRACE(cli.server + " " + c.path);
      // Forgets the previous case's requests, so that index 0 below is this case's own request.
      fake.Reset();
      fake.On("GET", "/", {.status = 200});
      auto resp = client.Get(Background(), fake.URL() + c.path);
      ASSERT_TRUE(resp.has_value()) << resp.error().Message();
      ASSERT_EQ(fake.RequestCount(), 1u);
      // The static token sets no type; Type() still yields "Bearer". A refused path must arrive
      // with no Authorization value at all.
      EXPECT_EQ(fake.Requests()[0].header.Get("Authorization"), c.want ? "Bearer t" : "");
    }
  }
}

// The requested scopes are split at every single blank, and empty pieces are kept. "a  b" gives
// "a" up to the blank at 1, then "" because the next blank is at 2 where the search resumes, then
// "b". Once the requested scopes are cleared the configured ones are used, filtered in the same
// way and with their order kept.
TEST(ClientScopesTest, DropsUserOnlyScopes) {
  CLI cli;
  cli.requested_scopes = "openid read:a write:b";
  EXPECT_EQ(cli.ClientScopes(), (std::vector<std::string>{"read:a", "write:b"}));
  cli.requested_scopes = "a  b";
  EXPECT_EQ(cli.ClientScopes(), (std::vector<std::string>{"a", "", "b"}));
  cli.requested_scopes.clear();
  cli.scopes = {"email", "x", "profile", "offline_access", "y", "openid"};
  EXPECT_EQ(cli.ClientScopes(), (std::vector<std::string>{"x", "y"}));
}

// Sends the request for any host to the fake, as a resolver override
// would, so that https URLs of a made-up server reach it.
std::shared_ptr<http::Transport> ToFake(const FakeServer& fake) {
  auto curl = std::make_shared<http::CurlTransport>();
  // The port is read here, once, so the fake must be started before this call.
  const std::string host = "127.0.0.1:" + std::to_string(fake.Port());
  return std::make_shared<http::TransportFunc>([curl, host](const http::Request& req) {
    // Only a clone is redirected. The authorising layer judges the URL it was given, still https
    // with the made-up host; the rule would refuse plain http to a host that is not loopback.
    http::Request r = req.Clone();
    r.url.scheme = "http";
    r.url.host = host;
    return curl->RoundTrip(r);
  });
}

// The init function asks the source under construction for a token on the same thread.
// std::call_once entered again for the same flag would deadlock, so GetToken must notice the
// nesting first. The nested call fails, yet construction goes on, and the outer call returns the
// token.
TEST(LazyTokenSourceTest, BuildingThatNeedsItselfFailsInsteadOfWaiting) {
  std::shared_ptr<LazyTokenSource> lazy;
  core::Error inner;
  // Captures lazy by reference. That works because init does not run in the constructor but on the
  // first GetToken, when lazy has been assigned.
  lazy = std::make_shared<LazyTokenSource>(Background(), [&](const core::Context&) {
    auto nested = lazy->GetToken();
    if (!nested) inner = nested.error();
    return ambrell::oauth2::StaticTokenSource(ambrell::oauth2::Token{.access_token = "t"});
  });
  auto got = lazy->GetToken();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->access_token, "t");
  EXPECT_EQ(inner.Message(), "token source requested while it is being built");
}

// Runs two loopback servers: fake_ plays the configured service and, where needed, its token
// endpoint, while other_ is a foreign origin that must not see the token. Each test also gets its
// own directory for a configuration file.
class AuthorizingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start returns a status that converts to true on failure, so ASSERT_FALSE here, as on the
    // other statuses below, means success.
    ASSERT_FALSE(fake_.Start());
    ASSERT_FALSE(other_.Start());
    fake_.On("GET", "/v1/items", {.status = 200, .body = "[]"});
    other_.On("GET", "/landing", {.status = 200, .body = "elsewhere"});
    // Process id and test name together keep tests that run at the same time, even in separate
    // processes, out of each other's directory.
    dir_ = fs::temp_directory_path() / ("veltrane-authz-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Documents for a server on the fake: the client document names an
  // issuer whose metadata points the token endpoint at the fake.
  void HoldDocuments(CLI& cli) {
    // With both documents held, a test's request counts show only its own grants, refreshes and
    // service calls. Tests of discovery leave this call out.
    cli.client.emplace();
    cli.client->issuer = fake_.URL() + "/";
    cli.client->metadata.software_id = "cli-id";
    cli.authorization_server.emplace();
    cli.authorization_server->issuer = fake_.URL() + "/";
    cli.authorization_server->token_endpoint = fake_.URL() + "/token";
  }
  // Writes the file first, then opens it as the store and decodes it into the CLI, so that a later
  // save has a real file to update. A failed assertion here ends only this helper, not the test
  // that called it.
  void OpenStore(CLI& cli, const std::string& text) {
    std::ofstream(dir_ / "config") << text;
    cli.config_store.ConfigFile = (dir_ / "config").string();
    platform::value::Value doc;
    ASSERT_FALSE(cli.config_store.OpenInto("veltrane", doc));
    ASSERT_FALSE(cli.DecodeConfig(doc));
  }
  std::string OnDisk() const {
    std::ifstream in(dir_ / "config");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Picks the requests to fake_ whose path matches exactly, in order of arrival. They are copies,
  // so they stay valid when the fake is reset.
  std::vector<http::testkit::RecordedRequest> RequestsTo(std::string_view path) const {
    std::vector<http::testkit::RecordedRequest> out;
    for (auto& r : fake_.Requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

  // Fails only when the request itself or reading the body fails. The status is not looked at: a
  // 404 from the service returns its body as a success, while an error from the token source comes
  // back as a failure.
  core::Result<std::string> Get(const http::Client& client, const std::string& target) {
    auto resp = client.Get(Background(), target);
    if (!resp) return core::Fail(resp.error());
    return http::ReadAll(*resp->body);
  }

  FakeServer fake_, other_;
  fs::path dir_;
};

// Every hop of a redirect is sent through the transport and judged anew. /away is authorised but
// its hop to other_ is not; /here is followed by a hop back to /v1/items, which is authorised
// again. That makes five requests at fake_ and two at other_, one by redirect and one direct.
TEST_F(AuthorizingTest, StaticTokenGoesAsBearerAndNotAcrossARedirect) {
  CLI cli;
  cli.server = fake_.URL() + "/";
  cli.credential.static_credential.token = "st-1";
  HoldDocuments(cli);
  fake_.On("GET", "/away", {.status = 302, .header = {{"Location", other_.URL() + "/landing"}}});
  fake_.On("GET", "/here", {.status = 302, .header = {{"Location", "/v1/items"}}});
  http::Client client;
  client.transport = cli.NewTransport(Background(), std::make_shared<http::CurlTransport>());

  ASSERT_EQ(Get(client, fake_.URL() + "/v1/items").value_or("<error>"), "[]");
  ASSERT_EQ(Get(client, fake_.URL() + "/away").value_or("<error>"), "elsewhere");
  ASSERT_EQ(Get(client, fake_.URL() + "/here").value_or("<error>"), "[]");
  ASSERT_EQ(Get(client, other_.URL() + "/landing").value_or("<error>"), "elsewhere");
  // No route is set for this path. Only its arrival matters, since the recorded request shows
  // whether the token was attached.
  ASSERT_EQ(Get(client, fake_.URL() + "/oauth/x").has_value(), true);

  auto got = fake_.Requests();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].header.Get("Authorization"), "Bearer st-1");
  EXPECT_EQ(got[1].header.Get("Authorization"), "Bearer st-1");  // /away
  EXPECT_EQ(got[2].header.Get("Authorization"), "Bearer st-1");  // /here
  EXPECT_EQ(got[3].header.Get("Authorization"), "Bearer st-1");  // its hop back to the server
  EXPECT_EQ(got[4].header.Get("Authorization"), "");             // /oauth/x
  for (const auto& r : other_.Requests()) EXPECT_EQ(r.header.Get("Authorization"), "") << r.path;
  EXPECT_EQ(other_.RequestCount(), 2u);
}

TEST_F(AuthorizingTest, NoCredentialNeverBuildsTheSource) {
  CLI cli;
  cli.server = fake_.URL() + "/";
  http::Client client;
  client.transport = cli.NewTransport(Background(), std::make_shared<http::CurlTransport>());
  http::Request req = http::NewRequest(Background(), "GET", fake_.URL() + "/v1/items").value();
  // Without a credential the layer passes the request on as it is, so a header the caller set
  // itself must arrive unchanged.
  req.header.Set("Authorization", "Basic mine");
  auto resp = client.Do(req);
  ASSERT_TRUE(resp.has_value()) << resp.error().Message();
  ASSERT_EQ(fake_.RequestCount(), 1u) << "no discovery was attempted";
  EXPECT_EQ(fake_.Requests()[0].header.Get("Authorization"), "Basic mine");
}

// No metadata is served, so the first request's discovery ends in 404. The lazy source then keeps
// an error source, and the second request gets the same error from it without asking again: one
// metadata request for two failures. The 404 checked here is the one from discovery, as the
// service is not reached.
TEST_F(AuthorizingTest, DiscoveryFailureFailsEveryRequestWithoutRetrying) {
  CLI cli;
  cli.server = fake_.URL() + "/";
  cli.credential.static_credential.token = "st-1";
  http::Client client;
  client.transport = cli.NewTransport(Background(), std::make_shared<http::CurlTransport>());
  for (int i = 0; i < 2; ++i) {
    auto got = Get(client, fake_.URL() + "/v1/items");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(core::StatusCode(got.error()), 404);
  }
  EXPECT_EQ(RequestsTo("/v1/items").size(), 0u) << "nothing reaches the service";
  EXPECT_EQ(RequestsTo("/.client-metadata/veltrane").size(), 1u);
}

TEST_F(AuthorizingTest, ConcurrentFirstRequestsBuildTheSourceOnce) {
  CLI cli;
  cli.server = fake_.URL() + "/";
  cli.credential.static_credential.token = "st-1";
  // The delay holds the first construction open long enough for the other threads to arrive while
  // it runs. They must wait for it; the mark of a source being built is kept per thread, so they
  // are not mistaken for a nested call.
  fake_.On("GET", "/.client-metadata/veltrane",
           {.status = 200,
            .header = kJSON,
            .body = R"({"iss":")" + fake_.URL() + R"(/","software_id":"cli-id"})",
            .delay = std::chrono::milliseconds(200)});
  http::Client client;
  client.transport = cli.NewTransport(Background(), std::make_shared<http::CurlTransport>());
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (Get(client, fake_.URL() + "/v1/items").value_or("") == "[]") ++ok;
    });
  }
  // All threads are joined before the counter and the recorded requests are read, so both are
  // complete.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 8);
  EXPECT_EQ(RequestsTo("/.client-metadata/veltrane").size(), 1u);
  auto service = RequestsTo("/v1/items");
  ASSERT_EQ(service.size(), 8u);
  for (const auto& r : service) EXPECT_EQ(r.header.Get("Authorization"), "Bearer st-1");
}

TEST_F(AuthorizingTest, ClientCredentialsReuseTheTokenUntilItExpires) {
  struct Case {
    int expires_in;
    size_t grants;
  };
  // A token within ten seconds of its expiry counts as expired.
  for (const Case& c : {Case{3600, 1}, Case{5, 3}}) {
    SCOPED_TRACE(c.expires_in);
    // Clears the previous case's requests, which would otherwise add to the grant count; the
    // routes are set again after it.
    fake_.Reset();
    fake_.On("GET", "/v1/items", {.status = 200, .body = "[]"});
    fake_.On(
        "POST", "/token",
        {.status = 200,
         .header = {{"Content-Type", "application/json"}},
         .body = R"({"access_token":"cc-1","token_type":"bearer","expires_in":)" + std::to_string(c.expires_in) + "}"});
    CLI cli;
    cli.server = fake_.URL() + "/";
    cli.credential.client_credential = {"mid", "msecret"};
    // openid is a scope for signed-in users only, so the grant below must ask for "read" alone.
    cli.scopes = {"openid", "read"};
    HoldDocuments(cli);
    http::Client client;
    client.transport = cli.NewTransport(Background(), std::make_shared<http::CurlTransport>());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Get(client, fake_.URL() + "/v1/items").value_or("<error>"), "[]");
    auto grants = RequestsTo("/token");
    ASSERT_EQ(grants.size(), c.grants);
    auto form = url::ParseQuery(grants[0].body).value();
    // The grant carries the credential's own id and secret, not the software id of the client
    // document, and the server as its audience. They travel as form fields, so the grant has no
    // Authorization header.
    EXPECT_EQ(form.Get("grant_type"), "client_credentials");
    EXPECT_EQ(form.Get("client_id"), "mid");
    EXPECT_EQ(form.Get("client_secret"), "msecret");
    EXPECT_EQ(form.Get("scope"), "read");
    EXPECT_EQ(form.Get("audience"), fake_.URL() + "/");
    EXPECT_EQ(grants[0].header.Get("Authorization"), "");
    // The endpoint answered with the type "bearer" in lower case, and the header still reads
    // "Bearer".
    for (const auto& r : RequestsTo("/v1/items")) EXPECT_EQ(r.header.Get("Authorization"), "Bearer cc-1");
  }
}

TEST_F(AuthorizingTest, SecretsGoOnlyOverHttpsOrLoopback) {
  CLI cli;
  cli.server = fake_.URL() + "/";
  cli.credential.client_credential = {"mid", "msecret"};
  HoldDocuments(cli);
  // Plain http to a host that is not loopback. The grant must be refused with an error instead of
  // sending the client secret there.
  cli.authorization_server->token_endpoint = "http://auth.example.test/token";
  auto got = cli.NewTokenSource(Background())->GetToken();
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().Message().find("must use https"), std::string::npos) << got.error().Message();

  CLI refresh;
  refresh.server = fake_.URL() + "/";
  // The stored token counts as expired, so GetToken has to refresh. The refresh token is a secret
  // as well, and the same rule must stop it from going to a plain http endpoint.
  refresh.credential.token_credential = {"old", "", "r-1", platform::value::TimeValue{1, 0, 0, "UTC"}};
  HoldDocuments(refresh);
  refresh.authorization_server->token_endpoint = "http://auth.example.test/token";
  got = refresh.NewTokenSource(Background())->GetToken();
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().Message().find("must use https"), std::string::npos) << got.error().Message();
}

// Two ways to have no usable token. With no credential at all the error is an AuthorizationError
// marked as missing a token and wrapping nothing. With an expired token and an empty refresh token
// the failure says what is lacking. Neither case sends a request.
TEST_F(AuthorizingTest, MissingOrExpiredCredentialFailsTheTokenRequest) {
  CLI none;
  HoldDocuments(none);
  auto got = none.NewTokenSource(Background())->GetToken();
  ASSERT_FALSE(got.has_value());
  const auto* authz = core::As<vlerrors::AuthorizationError>(got.error());
  ASSERT_NE(authz, nullptr) << got.error().Message();
  EXPECT_TRUE(authz->missing_token);
  EXPECT_FALSE(authz->wrapped);

  CLI expired;
  expired.credential.token_credential = {"old", "", "", platform::value::TimeValue{1, 0, 0, "UTC"}};
  HoldDocuments(expired);
  got = expired.NewTokenSource(Background())->GetToken();
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().Message().find("refresh token is not set"), std::string::npos) << got.error().Message();
  EXPECT_EQ(fake_.RequestCount(), 0u);
}

TEST_F(AuthorizingTest, RefreshedTokenIsSavedOnceAndReused) {
  fake_.On("POST", "/token",
           {.status = 200,
            .header = {{"Content-Type", "application/json"}},
            .body = R"({"access_token":"new-1","token_type":"Bearer","expires_in":3600})"});
  CLI cli;
  // The token on file is long expired, so the first request must refresh it before it can be sent.
  OpenStore(cli, "server: " + fake_.URL() +
                     "/\ncredential:\n  access_token: old\n  refresh_token: r-1\n"
                     "  expiry: 2020-01-01T00:00:00Z\n");
  HoldDocuments(cli);
  http::Client client;
  client.transport = cli.NewTransport(Background(), std::make_shared<http::CurlTransport>());
  // Only the first request refreshes. The new token differs from the stored "old" and is saved;
  // after that the stored and the returned token are equal, so nothing is saved again.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Get(client, fake_.URL() + "/v1/items").value_or("<error>"), "[]");

  auto refreshes = RequestsTo("/token");
  ASSERT_EQ(refreshes.size(), 1u);
  auto form = url::ParseQuery(refreshes[0].body).value();
  EXPECT_EQ(form.Get("grant_type"), "refresh_token");
  EXPECT_EQ(form.Get("refresh_token"), "r-1");
  EXPECT_EQ(form.Get("client_id"), "cli-id");
  for (const auto& r : RequestsTo("/v1/items")) EXPECT_EQ(r.header.Get("Authorization"), "Bearer new-1");
  EXPECT_EQ(cli.credential.token_credential.access_token, "new-1");
  // The answer to the refresh held no new refresh token, so the stored one has to survive the save
  // or the next refresh would be impossible.
  EXPECT_EQ(cli.credential.token_credential.refresh_token, "r-1") << "the old refresh token is kept";
  // On disk at once, before the command has ended.
  const std::string disk = OnDisk();
  EXPECT_NE(disk.find("access_token: new-1"), std::string::npos) << disk;
  EXPECT_NE(disk.find("refresh_token: r-1"), std::string::npos) << disk;
}

// The token endpoint lies under the server and is not an excluded path, so by the rule alone the
// grant would need a token to fetch the token. The layer lets the source's own requests through,
// which breaks that circle.
TEST_F(AuthorizingTest, ClientCredentialsDiscoverTheServerOwnIssuerWithoutWaitingOnThemselves) {
  // A server with no built-in documents, reached over https; every name
  // resolves to the fake.
  const std::string server = "https://api.custom.test/";
  // This document names another issuer. ProcessCredentials replaces it with the server for client
  // credentials, so the next lookup goes to the server's own metadata.
  fake_.On("GET", "/.client-metadata/veltrane",
           {.status = 200, .header = kJSON, .body = R"({"iss":"https://auth.custom.test/","software_id":"cli-id"})"});
  fake_.On("GET", "/.well-known/openid-configuration",
           {.status = 200,
            .header = kJSON,
            .body = R"({"issuer":")" + server + R"(","token_endpoint":")" + server + R"(token"})"});
  fake_.On("POST", "/token",
           {.status = 200,
            .header = {{"Content-Type", "application/json"}},
            .body = R"({"access_token":"cc-9","expires_in":3600})"});
  CLI cli;
  cli.server = server;
  cli.credential.client_credential = {"mid", "msecret"};
  cli.base_transport = ToFake(fake_);
  // The root context carries the context's OAuth client.
  auto ctx = ambrell::oauth2::WithHTTPClient(Background(), cli.OAuthClient());
  // Must come before the first request: it fetches the client document and sets the issuer that
  // the lazily built token source later starts from.
  ASSERT_FALSE(cli.ProcessCredentials(ctx));
  EXPECT_EQ(cli.client->issuer, server);
  cli.Connect(ctx, "", platform::log::Logger());

  ASSERT_EQ(Get(*cli.HTTPClient(), server + "v1/items").value_or("<error>"), "[]");
  auto got = fake_.Requests();
  std::vector<std::string> paths;
  for (const auto& r : got) paths.push_back(r.path);
  // The exact order matters. The client document is fetched by ProcessCredentials, the issuer's
  // metadata and the grant follow when the first request needs a token, and the service call comes
  // last as the only one with a bearer token.
  EXPECT_EQ(paths, (std::vector<std::string>{"/.client-metadata/veltrane", "/.well-known/openid-configuration",
                                             "/token", "/v1/items"}));
  for (size_t i = 0; i + 1 < got.size(); ++i) EXPECT_EQ(got[i].header.Get("Authorization"), "") << got[i].path;
  EXPECT_EQ(got.back().header.Get("Authorization"), "Bearer cc-9");
}

// A server typed without its slash is the server its metadata names with
// one, for client credentials from the environment and from a client token
// alike; a document naming another issuer is named in the error.
TEST_F(AuthorizingTest, ClientCredentialsTakeAServerTypedWithoutItsSlash) {
  // A server with a path has its documents under that path as a suffix: for ".../base" the lookup
  // ends in "/base". Both forms are served, as the cases use both kinds of server.
  for (const char* path : {"/.client-metadata/veltrane", "/.client-metadata/veltrane/base"}) {
    fake_.On("GET", path,
             {.status = 200, .header = kJSON, .body = R"({"iss":"https://auth.custom.test/","software_id":"cli-id"})"});
  }
  fake_.On("GET", "/.well-known/openid-configuration",
           {.status = 200,
            .header = kJSON,
            .body = R"({"issuer":"https://api.custom.test/","token_endpoint":"https://api.custom.test/oauth/token"})"});
  fake_.On(
      "GET", "/.well-known/openid-configuration/base",
      {.status = 200,
       .header = kJSON,
       .body = R"({"issuer":"https://api.custom.test/base/","token_endpoint":"https://api.custom.test/oauth/token"})"});
  fake_.On("POST", "/oauth/token",
           {.status = 200, .header = kJSON, .body = R"({"access_token":"cc-1","expires_in":3600})"});
  // The claims are server, issuer, client id and secret, in that order. Server and issuer are
  // written without the slash here, as a user would type them.
  const std::string token =
      ambrell::veltrane::EncodeClientToken({"https://api.custom.test", "https://api.custom.test", "tid", "tsecret"},
                                           ambrell::veltrane::BuiltInClientTokenKey())
          .value();
  struct Case {
    std::string name, server, static_token, err;
  };
  const std::vector<Case> cases = {
      {"client id and secret", "https://api.custom.test", "", ""},
      {"client token", "https://held.test/", token, ""},
      {"another issuer", "https://api.custom.test/base", "",
       "token endpoint must not be empty: the metadata of the issuer \"https://api.custom.test/base\" names another "
       "issuer, \"https://api.custom.test/base/\""},
  };
  for (const Case& c : cases) {
    CLI cli;
    cli.server = c.server;
    if (c.static_token.empty()) {
      cli.credential.client_credential = {"mid", "msecret"};
    } else {
      cli.credential.static_credential.token = c.static_token;
    }
    cli.base_transport = ToFake(fake_);
    auto ctx = ambrell::oauth2::WithHTTPClient(Background(), cli.OAuthClient());
    ASSERT_FALSE(cli.ProcessCredentials(ctx)) << c.name;
    cli.Connect(ctx, "", platform::log::Logger());
    // cli.server is read after ProcessCredentials, so in the client token case it is the server
    // from the token and no longer held.test. None of the servers ends in a slash, so the path is
    // joined with a single one.
    auto got = Get(*cli.HTTPClient(), cli.server + "/v1/items");
    if (c.err.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
      EXPECT_EQ(*got, "[]") << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_NE(got.error().Message().find(c.err), std::string::npos) << got.error().Message();
    }
  }
}

TEST_F(AuthorizingTest, ProcessCredentialsExpandsAClientToken) {
  ambrell::veltrane::ClientClaims claims{"https://api.custom.test/", "https://auth.custom.test/", "mid", "msecret"};
  const std::string token =
      ambrell::veltrane::EncodeClientToken(claims, ambrell::veltrane::BuiltInClientTokenKey()).value();
  // A token without an id and secret still moves the CLI to its server and issuer, but leaves no
  // client credential.
  auto without_id = claims;
  without_id.client_id.clear();
  without_id.client_secret.clear();
  const std::string token_without_id =
      ambrell::veltrane::EncodeClientToken(without_id, ambrell::veltrane::BuiltInClientTokenKey()).value();

  struct Case {
    const char* name;
    std::string token;
    std::string server, issuer, client_id, client_secret, static_token;
    bool fails = false;
  };
  const std::string held = fake_.URL() + "/";
  // A client token is known by its exact prefix. "VLC_x" differs in case and stays an ordinary
  // bearer token with the server and issuer untouched, while "vlc_" with nothing after it is taken
  // for a client token and fails to decode.
  const Case cases[] = {
      {"client token", token, "https://api.custom.test/", "https://auth.custom.test/", "mid", "msecret", ""},
      {"client token without a client id", token_without_id, "https://api.custom.test/", "https://auth.custom.test/",
       "", "", ""},
      {"ordinary bearer token", "opaque", held, "https://held.test/", "", "", "opaque"},
      {"prefix in another case", "VLC_x", held, "https://held.test/", "", "", "VLC_x"},
      {"the prefix alone", "vlc_", held, "https://held.test/", "", "", "vlc_", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLI cli;
    cli.server = held;
    cli.client.emplace();
    cli.client->issuer = "https://held.test/";
    cli.client->metadata.client_name = "Veltrane CLI";
    cli.credential.static_credential.token = c.token;
    // Stands for an earlier sign-in, which expanding a client token must leave alone.
    cli.credential.token_credential.access_token = "kept";
    core::Status st = cli.ProcessCredentials(Background());
    EXPECT_EQ(static_cast<bool>(st), c.fails) << st.Message();
    if (st) {
      EXPECT_EQ(st.Message().find(c.token), std::string::npos) << "a client token never shows in an error";
      // After a failure only the message is checked, not the state the CLI is left in.
      continue;
    }
    EXPECT_EQ(cli.server, c.server);
    EXPECT_EQ(cli.client->issuer, c.issuer);
    EXPECT_EQ(cli.client->metadata.client_name, "Veltrane CLI") << "other members of the document stay";
    EXPECT_EQ(cli.credential.client_credential.client_id, c.client_id);
    EXPECT_EQ(cli.credential.client_credential.client_secret, c.client_secret);
    // An expanded client token is cleared from the static credential. If it stayed, NewTokenSource
    // would send it as a bearer token, since it looks at the static token before the client
    // credential.
    EXPECT_EQ(cli.credential.static_credential.token, c.static_token);
    EXPECT_EQ(cli.credential.token_credential.access_token, "kept");
  }
  EXPECT_EQ(fake_.RequestCount(), 0u) << "the held client document is used";
}

// Three outcomes. With client credentials the fetched issuer gives way to the server. With an
// opaque static token the client document is fetched first, so its 404 is returned although the
// token itself needs no decoding. With no credential nothing is fetched: the same server gives no
// error and the client document stays unset.
TEST_F(AuthorizingTest, ProcessCredentialsPointsClientCredentialsAtTheServer) {
  fake_.On("GET", "/.client-metadata/veltrane",
           {.status = 200, .header = kJSON, .body = R"({"iss":"https://auth.custom.test/"})"});
  CLI cli;
  cli.server = fake_.URL() + "/";
  cli.credential.client_credential = {"mid", "msecret"};
  ASSERT_FALSE(cli.ProcessCredentials(Background()));
  EXPECT_EQ(cli.client->issuer, cli.server);

  CLI unreachable;
  unreachable.server = other_.URL() + "/";
  unreachable.credential.static_credential.token = "opaque";
  EXPECT_EQ(core::StatusCode(unreachable.ProcessCredentials(Background())), 404);

  CLI nothing;
  nothing.server = other_.URL() + "/";
  EXPECT_FALSE(nothing.ProcessCredentials(Background()));
  EXPECT_FALSE(nothing.client.has_value());
}

}  // namespace
}  // namespace veltrane
