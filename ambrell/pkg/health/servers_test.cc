/*
 * Checks the probes by comparing built values, without sending a request. One table runs names and
 * configurations through NewServerInfoWithConfig and compares method, address, expected status and
 * body. Separate checks cover the headers, the refused names and the addresses that do not parse.
 * Several configurations are copies of one another with a single member set or cleared, so that
 * the auth rows walk down AuthProbe's order of preference.
 */
#include "ambrell/pkg/health/servers.h"

#include <gtest/gtest.h>

namespace ambrell::health {
namespace {

// Pins the order as well as the names, and checks the first and last entry for the form of name,
// tab and description.
TEST(ListServersTest, NamesInOrderAndWithDescriptions) {
  EXPECT_EQ(ListServers(false),
            (std::vector<std::string>{"api", "auth", "in", "registry", "app", "docs", "downloads", "localhost"}));
  std::vector<std::string> described = ListServers(true);
  ASSERT_EQ(described.size(), 8u);
  EXPECT_EQ(described[0], "api\tVeltrane API server");
  EXPECT_EQ(described[7], "localhost\tLocal callback server");
}

TEST(NewServerInfoTest, ProbesByName) {
  const ServerConfig server_only{.server = "https://api.stage.example.com:8443/base/"};
  const ServerConfig with_metadata{.server = "https://api.example.com/",
                                   .issuer = "https://auth.example.com/tenant",
                                   .authorization_endpoint = "https://auth.example.com/authorize?x=1",
                                   .token_endpoint = "https://auth.example.com/oauth/token",
                                   .software_id = "soft-1"};
  // A client id is enough to choose the token endpoint, although the authorization endpoint and
  // the issuer are known too.
  ServerConfig with_client = with_metadata;
  with_client.client_id = "machine";  // the secret stays empty
  // Clearing the token endpoint moves AuthProbe on to the authorization endpoint, whose own x=1
  // query must not show up in the result.
  ServerConfig authorize_only = with_metadata;
  authorize_only.token_endpoint.clear();
  ServerConfig authorize_no_software = authorize_only;
  authorize_no_software.software_id.clear();
  // The issuer's path /x gives way to the discovery path, and the host alone decides between 200
  // and 404.
  const ServerConfig issuer_only{.server = "https://api.example.com/", .issuer = "https://auth.example.com/x"};
  const ServerConfig issuer_on_api{.server = "https://api.example.com/", .issuer = "https://api.example.com/x"};

  // The body defaults to empty, so only the token row has to spell one out.
  struct Case {
    std::string name;
    ServerConfig config;
    std::string method;
    std::string url;
    int status;
    std::string body = "";
  };
  // The empty name and server in either case have to give the api probe. The in row with
  // localhost:9000 covers a host that has no first label to replace. The token row shows the form
  // with its keys sorted and the empty secret still present.
  const Case cases[] = {
      {"", server_only, "HEAD", "https://api.stage.example.com:8443/base/", 404},
      {"SERVER", server_only, "HEAD", "https://api.stage.example.com:8443/base/", 404},
      {"server", server_only, "HEAD", "https://api.stage.example.com:8443/base/", 404},
      {"api", server_only, "HEAD", "https://api.stage.example.com:8443/base/", 404},
      {"in", server_only, "HEAD", "https://in.stage.example.com:8443/base/", 404},
      {"Ingest", server_only, "HEAD", "https://in.stage.example.com:8443/base/", 404},
      {"in", {.server = "http://localhost:9000/"}, "HEAD", "http://localhost:9000/", 404},
      {"auth", server_only, "HEAD", "https://auth.veltrane.example/", 200},
      {"auth", with_client, "POST", "https://auth.example.com/oauth/token", 200,
       "audience=https%3A%2F%2Fapi.example.com%2F&client_id=machine&client_secret=&grant_type=client_credentials"},
      {"auth", authorize_only, "GET", "https://auth.example.com/authorize?client_id=soft-1&response_type=code", 302},
      {"auth", authorize_no_software, "GET", "https://auth.example.com/authorize?response_type=code", 302},
      {"auth", issuer_only, "GET", "https://auth.example.com/.well-known/openid-configuration", 200},
      {"auth", issuer_on_api, "GET", "https://api.example.com/.well-known/openid-configuration", 404},
      {"localhost", server_only, "HEAD", "http://localhost:8085/", 200},
      {"LOCAL", server_only, "HEAD", "http://localhost:8085/", 200},
      {"registry", server_only, "HEAD", "https://registry.veltrane.example/", 200},
      {"downloads", server_only, "HEAD", "https://downloads.veltrane.example/", 200},
  };
  for (const Case& c : cases) {
    // Names the failing row, since the rows share the checks below.
    SCOPED_TRACE("name " + c.name + " server " + c.config.server);
    auto probe = NewServerInfoWithConfig(c.name, c.config);
    ASSERT_TRUE(probe) << probe.error().Message();
    EXPECT_EQ(probe->method, c.method);
    EXPECT_EQ(probe->url.String(), c.url);
    EXPECT_EQ(probe->status_code, c.status);
    EXPECT_EQ(probe->body, c.body);
  }

  // Each api probe carries its own request id: a ULID has 26 characters, and two probes built one
  // after the other must differ.
  auto api = NewServerInfoWithConfig("api", server_only);
  ASSERT_TRUE(api);
  EXPECT_EQ(api->header.Get("X-Request-ID").size(), 26u);
  auto again = NewServerInfoWithConfig("api", server_only);
  EXPECT_NE(again->header.Get("X-Request-ID"), api->header.Get("X-Request-ID"));
  auto token = NewServerInfoWithConfig("auth", with_client);
  EXPECT_EQ(token->header.Get("Content-Type"), "application/x-www-form-urlencoded");
}

// Docs and API differ from canonical names only in case, which is ignored for aliases alone, so
// they are refused just like nope.
TEST(NewServerInfoTest, RefusesUnknownNamesAndBadAddresses) {
  const ServerConfig config{.server = "https://api.example.com/"};
  for (std::string_view name : {"Docs", "API", "nope"}) {
    auto probe = NewServerInfoWithConfig(name, config);
    ASSERT_FALSE(probe) << name;
    EXPECT_EQ(probe.error().Message(), "unknown server: \"" + std::string(name) + "\"");
  }
  // The bracket is not closed, and the parser's own error has to come through.
  auto bad = NewServerInfoWithConfig("api", {.server = "http://[::1"});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Message().find("missing ']' in host"), std::string::npos) << bad.error().Message();
  // The client id is needed here: without it AuthProbe would skip the bad token endpoint and
  // succeed with the default probe.
  EXPECT_FALSE(NewServerInfoWithConfig("auth", {.token_endpoint = "http://[x", .client_id = "c"}));
}

}  // namespace
}  // namespace ambrell::health
