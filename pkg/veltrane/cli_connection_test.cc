/*
 * Runs the context's clients against a fake HTTP server and checks which headers arrive before and
 * after Connect builds the chain. The fixture starts the server, Serve points a context at it with
 * a static token, and a test then sends and reads back the recorded requests in order. The
 * remaining tests send nothing: they check how a bad server address and the endpoint variables
 * turn into base URLs, overrides and the need for authorization.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ambrell/pkg/ht/products.h"
#include "ambrell/pkg/oauth2/http_client.h"
#include "pkg/veltrane/authorization.h"
#include "pkg/veltrane/cli.h"
#include "pkg/veltrane/product.h"
#include "platform/http/curl_transport.h"
#include "platform/http/testkit/fake_server.h"
#include "platform/http/transport.h"
#include "platform/testutil/env.h"
#include "platform/value/value.h"

namespace veltrane {
namespace {

namespace core = platform::core;
namespace http = platform::http;
using http::testkit::FakeServer;

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start returns an error that tests true when set, so false means the server is up; otherwise
    // ASSERT ends the set-up here.
    ASSERT_FALSE(fake_.Start());
    // No test registers another route, so requests such as /base/v1/items and /before rely on this
    // one, and its JSON body is there for ServerClient's Get to decode.
    fake_.On("GET", "/", {.status = 200, .header = {{"Content-Type", "application/json"}}, .body = R"({"n":1})"});
  }
  // A context for a server on the fake with a static token and the
  // documents held, so that no discovery is needed.
  void Serve(CLI& cli, const std::string& path) {
    // The path also limits where the token goes: under "/base/" a request for /v1/items leaves
    // without it.
    cli.server = fake_.URL() + path;
    cli.credential.static_credential.token = "st-1";
    cli.client.emplace();
    cli.authorization_server.emplace();
  }
  FakeServer fake_;
  const core::Context root_ = ambrell::ht::WithUserAgent(core::Background(), "veltrane", "5.1.13");
};

TEST_F(ConnectionTest, ServerClientSendsThroughTheChainAndNothingProcessWide) {
  // Held from before Connect so that the last check can compare pointers: Connect has to wrap this
  // transport in a chain of the context's own and leave the process-wide one in place.
  const std::shared_ptr<http::Transport> process_wide = http::DefaultTransport();
  CLI cli;
  Serve(cli, "/base/");
  cli.Connect(root_, "veltrane/5.1.13", platform::log::Logger());
  ambrell::hjson::Client sc = cli.ServerClient();
  EXPECT_EQ(sc.base.String(), fake_.URL() + "/base/");

  platform::value::Value got;
  // "v1/items" joins "/base/" as /base/v1/items, while the leading slash in the next call drops
  // the base's path and keeps its host.
  ASSERT_TRUE(sc.Get(core::Background(), "v1/items", got)) << "relative to the base";
  ASSERT_TRUE(sc.Get(root_, "/v1/items", got)) << "a path of its own replaces the base's";
  auto requests = fake_.Requests();
  // ASSERT rather than EXPECT, since the lines below index both requests.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/base/v1/items");
  EXPECT_EQ(requests[0].header.Get("Authorization"), "Bearer st-1");
  EXPECT_EQ(requests[0].header.Get("User-Agent"), "veltrane/5.1.13");
  EXPECT_EQ(requests[1].path, "/v1/items");
  EXPECT_EQ(requests[1].header.Get("Authorization"), "") << "outside the server's path";
  // The user agent goes on every request of the chain, even where the path keeps the token off.
  EXPECT_EQ(requests[1].header.Get("User-Agent"), "veltrane/5.1.13");
  EXPECT_EQ(http::DefaultTransport(), process_wide);
}

TEST_F(ConnectionTest, ServerThatIsNoURLGivesAnEmptyBase) {
  CLI cli;
  // The bracket of the IPv6 host is never closed, so the parse fails and ServerClient leaves the
  // base at its default.
  cli.server = "http://[::1";
  EXPECT_EQ(cli.ServerClient().base.String(), "");
  // The context builds its HTTP client once, on first use, so both calls give the same pointer
  // even without Connect.
  EXPECT_EQ(cli.ServerClient().client, cli.HTTPClient());
}

TEST_F(ConnectionTest, ClientsTakenBeforeConnectUseTheChainItBuildsOnce) {
  CLI cli;
  Serve(cli, "/");
  // The OAuth client rides in the root context from the start, and
  // commands may hold the HTTP client early.
  auto oauth = cli.OAuthClient();
  // This client looks up the context's chain at each send, which is why the same object behaves
  // differently on either side of Connect.
  auto client = cli.HTTPClient();
  // No chain is stored yet, so the request falls back to the default transport and gains neither a
  // user agent nor a token.
  ASSERT_TRUE(client->Get(core::Background(), fake_.URL() + "/before"));
  cli.Connect(root_, "veltrane/5.1.13", platform::log::Logger());
  cli.Connect(core::Background(), "other/1", platform::log::Logger());  // does nothing
  ASSERT_TRUE(client->Get(core::Background(), fake_.URL() + "/after"));
  // The server path is "/" here, so this URL lies within it; the token is missing because of the
  // OAuth path, not because of the server's scope.
  ASSERT_TRUE(oauth->Get(root_, fake_.URL() + "/oauth/metadata"));
  auto requests = fake_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[0].header.Has("User-Agent")) << "the base transport alone";
  EXPECT_EQ(requests[0].header.Get("Authorization"), "");
  EXPECT_EQ(requests[1].header.Get("User-Agent"), "veltrane/5.1.13");
  EXPECT_EQ(requests[1].header.Get("Authorization"), "Bearer st-1");
  EXPECT_EQ(requests[2].header.Get("User-Agent"), "veltrane/5.1.13");
  EXPECT_EQ(requests[2].header.Get("Authorization"), "") << "OAuth paths never carry the token";
}

TEST_F(ConnectionTest, EachServiceLocatesItsOwnEndpoint) {
  std::unique_ptr<CLI> cli = NewCLI({{"VELTRANE_SERVER", "https://server.example.com/"},
                                     {"VELTRANE_API_ENDPOINT", "https://api.example.com/"},
                                     {"VELTRANE_EXPERIMENTS_ENDPOINT", "https://exp.example.com/v1/experiments"},
                                     {"VELTRANE_PERFTEST_API_URL", "https://perf.example.com/api"}})
                                 .first;
  struct Case {
    Service service;
    std::string override_url;
  } cases[] = {{Service::kAPI, "https://api.example.com/"},
               {Service::kExperiments, "https://exp.example.com/v1/experiments"},
               {Service::kPerftest, "https://perf.example.com/api"}};
  // Connect is not called, so Transport() returns this very object and the pointer comparison
  // below holds. It fails whatever is sent, so locating an endpoint cannot depend on a reply.
  cli->base_transport = std::make_shared<platform::http::TransportFunc>(
      [](const platform::http::Request&) -> platform::core::Result<platform::http::Response> {
        return platform::core::Fail(platform::core::New("unused"));
      });
  for (const Case& c : cases) {
    ambrell::client::Endpoint e = LocateEndpoint(*cli, c.service);
    EXPECT_EQ(cli->EndpointOverride(c.service), c.override_url);
    EXPECT_EQ(e.override_url, c.override_url);
    EXPECT_EQ(e.server, "https://server.example.com/");
    EXPECT_EQ(e.transport, cli->Transport()) << "the context's chain";
  }
  // Unset, each service takes its place under the server.
  std::unique_ptr<CLI> bare = NewCLI({{"VELTRANE_EXPERIMENTS_ENDPOINT", ""}}).first;
  // A variable set to empty text counts the same as an absent one: here one is empty, two are
  // absent, and none gives an override.
  for (const Case& c : cases) EXPECT_EQ(LocateEndpoint(*bare, c.service).override_url, "");
}

TEST_F(ConnectionTest, EndpointOverridesAreReadOnceWhenTheContextIsBuilt) {
  std::unique_ptr<CLI> cli =
      NewCLI({{"VELTRANE_PERFTEST_API_URL", "https://perf.example.com/api"}, {"VELTRANE_API_ENDPOINT", ""}}).first;
  // There is one slot per service, left empty when its variable is empty or absent, so only the
  // third, perftest, is filled.
  EXPECT_EQ(cli->endpoint_overrides, (std::vector<std::string>{"", "", "https://perf.example.com/api"}));
  cli->credential.static_credential.token = "t";
  // Set after the context was built, so it must not become an override; the EXPECT_FALSE below
  // would fail if the variable were read again at the time of the question.
  platform::testutil::ScopedEnv later("VELTRANE_API_ENDPOINT", "https://later.example.com/");
  // The host differs from the server's, but /api/runs lies under the perftest override, and that
  // is enough to call for the token.
  EXPECT_TRUE(cli->RequiresAuthorization(platform::url::Parse("https://perf.example.com/api/runs").value()));
  EXPECT_FALSE(cli->RequiresAuthorization(platform::url::Parse("https://later.example.com/v1").value()));
}

}  // namespace
}  // namespace veltrane
