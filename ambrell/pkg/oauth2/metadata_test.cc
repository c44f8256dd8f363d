/*
 * Tests discovery and validation of authorisation server metadata, with the network replaced by a
 * fake server. ToFake builds a context whose client redirects https requests to the fake, and
 * Fetch picks that client up from the context, so the real URL building, fall-back and issuer
 * comparison all run. The remaining tests call the functions and record methods directly, mostly
 * through tables of inputs and expected messages.
 */
#include "ambrell/pkg/oauth2/metadata.h"

#include <gtest/gtest.h>

#include "ambrell/pkg/ht/error.h"
#include "ambrell/pkg/oauth2/http_client.h"
#include "platform/http/testkit/fake_server.h"
#include "platform/http/transport.h"
#include "platform/json/writer.h"

namespace ambrell::oauth2 {
namespace {

namespace core = platform::core;
namespace http = platform::http;
using http::testkit::FakeServer;

// Sends every request, https included, to the fake server, so that issuers
// can be https URLs as discovery demands.
core::Context ToFake(const FakeServer& fake) {
  // The port is copied into the lambda, so the transport holds no reference to the fake, but the
  // fake must still be running when a request is sent.
  int port = fake.Port();
  auto transport = std::make_shared<http::TransportFunc>([port](const http::Request& req) {
    // The request arrives as const, so scheme and host are changed on a clone. The host is lost on
    // the way: "a.test" and "b.test" share one set of scripted paths.
    http::Request r = req.Clone();
    r.url.scheme = "http";
    r.url.host = "127.0.0.1:" + std::to_string(port);
    return http::DefaultTransport()->RoundTrip(r);
  });
  return WithHTTPClient({}, std::make_shared<http::Client>(http::Client{.transport = transport}));
}

// The issuer is pasted into the JSON without escaping, so it must hold no quotes or backslashes.
// The token endpoint is the issuer plus "/token", which shows later whose document was used.
http::testkit::ScriptedResponse Doc(std::string issuer) {
  return {.status = 200,
          .header = {{"Content-Type", "application/json"}},
          .body = R"({"issuer":")" + issuer + R"(","token_endpoint":")" + issuer + R"(/token"})"};
}

TEST(MetadataURLTest, WellKnownBeforeIssuerPath) {
  EXPECT_EQ(MetadataURL("https://a.test", "openid-configuration"), "https://a.test/.well-known/openid-configuration");
  // An empty name selects the OAuth document, and the issuer's "/" leaves no trailing slash in the
  // result.
  EXPECT_EQ(MetadataURL("https://a.test/", ""), "https://a.test/.well-known/oauth-authorization-server");
  EXPECT_EQ(MetadataURL("https://a.test/tenant", "openid-configuration"),
            "https://a.test/.well-known/openid-configuration/tenant");
  // The bracket opens an IPv6 host that is not closed, so the issuer does not parse.
  EXPECT_FALSE(MetadataURL("https://[bad", ""));
}

TEST(SameIssuerTest, AnEmptyPathIsTheRoot) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  // The first four pairs differ just by an empty path against "/", also with a port or a query.
  // "//" is a path of its own, and the last pair differs as text and does not parse, so it cannot
  // match.
  const Case cases[] = {
      {"https://a.test", "https://a.test/", true},
      {"https://a.test/", "https://a.test", true},
      {"https://a.test:8443", "https://a.test:8443/", true},
      {"https://a.test?x=1", "https://a.test/?x=1", true},
      {"https://a.test/base", "https://a.test/base/", false},
      {"https://a.test", "https://b.test/", false},
      {"https://a.test", "http://a.test/", false},
      {"https://a.test", "https://a.test//", false},
      {"https://a.test", "", false},
      {"", "", true},
      {"https://[bad", "https://[bad/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameIssuer(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST(FetchTest, DiscoveryAndFallBacks) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  core::Context ctx = ToFake(fake);

  fake.On("GET", "/.well-known/oauth-authorization-server", Doc("https://a.test"));
  auto md = Fetch(ctx, "https://a.test", "");
  ASSERT_TRUE(md) << md.error().Message();
  EXPECT_EQ(md->token_endpoint, "https://a.test/token");

  // An empty path is the path "/": the issuer typed with its slash finds
  // the document that names it without.
  auto slashed = Fetch(ctx, "https://a.test/", "");
  ASSERT_TRUE(slashed) << slashed.error().Message();
  EXPECT_EQ(slashed->token_endpoint, "https://a.test/token");
  EXPECT_FALSE(slashed->discarded_issuer);

  // A document naming another issuer (below the root, a trailing slash is
  // another path) is dropped, and the record says what it named.
  fake.On("GET", "/.well-known/oauth-authorization-server/base", Doc("https://a.test/base"));
  // The trailing slash is dropped when the address is built, so this request reaches the document
  // scripted for "/base". That document names the issuer without the slash, and the comparison
  // then fails.
  auto other = Fetch(ctx, "https://a.test/base/", "");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->issuer, "https://a.test/base/");
  EXPECT_TRUE(other->token_endpoint.empty());
  EXPECT_EQ(other->discarded_issuer, "https://a.test/base");
  EXPECT_EQ(MissingEndpoint(*other, "token").Message(),
            "token endpoint must not be empty: the metadata of the issuer \"https://a.test/base/\" names another "
            "issuer, \"https://a.test/base\"");
  // A default record has no discarded issuer, so the message keeps its short form.
  EXPECT_EQ(MissingEndpoint(AuthorizationServerMetadata{}, "token").Message(), "token endpoint must not be empty");

  // An issuer with a path falls back to the OpenID Connect location.
  fake.On("GET", "/tenant/.well-known/openid-configuration", Doc("https://a.test/tenant"));
  // The first location, "/.well-known/openid-configuration/tenant", is not scripted and gives the
  // 404 that the fall-back needs.
  auto tenant = Fetch(ctx, "https://a.test/tenant", "openid-configuration");
  ASSERT_TRUE(tenant) << tenant.error().Message();
  EXPECT_EQ(tenant->token_endpoint, "https://a.test/tenant/token");

  // Without a path there is no second attempt.
  size_t before = fake.RequestCount();
  // The count is taken just before, so one more request proves that the 404 was not followed by a
  // retry.
  auto missing = Fetch(ctx, "https://b.test", "openid-configuration");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(ht::Is(missing.error(), 404));
  EXPECT_EQ(fake.RequestCount(), before + 1);

  // When both fail the second error is the one returned.
  fake.On("GET", "/other/.well-known/openid-configuration",
          {.status = 500, .header = {{"Content-Type", "text/plain"}}, .body = "down"});
  // The first location gives 404 and the second the scripted 500, so the status tells which error
  // came back.
  auto both = Fetch(ctx, "https://a.test/other", "openid-configuration");
  ASSERT_FALSE(both);
  EXPECT_TRUE(ht::Is(both.error(), 500));
  EXPECT_EQ(both.error().Message(), "down");
}

TEST(FetchTest, PlainHttpIssuerIsNeverFetched) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  // The fake's own URL is plain http and would be reachable without ToFake, so the count of zero
  // shows that Fetch held back.
  auto md = Fetch({}, fake.URL(), "");
  ASSERT_TRUE(md);
  EXPECT_EQ(md->issuer, fake.URL());
  EXPECT_TRUE(md->token_endpoint.empty());
  EXPECT_EQ(fake.RequestCount(), 0u);
}

TEST(MetadataTest, ValidateFirstFaultWins) {
  struct Case {
    AuthorizationServerMetadata md;
    const char* error;  // "" for valid
  };
  // Each case passes the checks that come before the one it names. Endpoints such as "t" and "a"
  // are enough, as validation asks only that they are present. The last two are valid: "implicit"
  // alone needs no token endpoint, and "client_credentials" needs no authorisation endpoint.
  const Case cases[] = {
      {{}, "issuer is required"},
      {{.issuer = "http://a.test"}, "issuer must be https"},
      {{.issuer = "https://a.test?x=1"}, "issuer contains a query"},
      {{.issuer = "https://a.test#%20"}, "issuer contains a fragment"},
      {{.issuer = "https://a.test", .jwks_uri = "http://a.test/jwks"}, "JWKS URI must be https"},
      {{.issuer = "https://a.test", .token_endpoint = "t"}, "authorization endpoint is required"},
      {{.issuer = "https://a.test", .authorization_endpoint = "a"}, "token endpoint is required"},
      {{.issuer = "https://a.test", .authorization_endpoint = "a", .grant_types_supported = {"implicit"}}, ""},
      {{.issuer = "HTTPS://a.test", .token_endpoint = "t", .grant_types_supported = {"client_credentials"}}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.md.Validate().Message(), c.error) << c.md.issuer;
  }
}

TEST(MetadataTest, AuthorizationRequestChecks) {
  AuthorizationServerMetadata md{.scopes_supported = {"openid", "offline_access"},
                                 .response_types_supported = {"code"},
                                 .code_challenge_methods_supported = {"S256"}};
  struct Case {
    platform::url::Values form;
    const char* error;
    const char* description;
  };
  // The order of the checks shows here: the "openid email" form also lacks a state, yet the scope
  // is reported because it is tested first.
  const Case cases[] = {
      {{}, "invalid_request", "Request is missing required parameter: response_type"},
      {{{"response_type", {"token"}}}, "unsupported_response_type", "Invalid response type: token"},
      {{{"response_type", {"code"}}, {"scope", {"openid email"}}}, "invalid_scope", "Unsupported scope: email"},
      {{{"response_type", {"code"}}}, "invalid_request", "Request is missing recommended parameter: state"},
      {{{"response_type", {"code"}}, {"state", {"s"}}, {"code_challenge_method", {"plain"}}},
       "invalid_request",
       "Invalid code challenge method: plain"},
  };
  for (const Case& c : cases) {
    auto params = md.ValidateAuthorizationRequest(c.form);
    ASSERT_TRUE(params) << c.description;
    EXPECT_EQ(params->Get("error"), c.error);
    EXPECT_EQ(params->Get("error_description"), c.description);
  }
  // A form with no scope and no challenge method is acceptable, as those two are checked only when
  // present.
  EXPECT_FALSE(md.ValidateAuthorizationRequest({{"response_type", {"code"}}, {"state", {"s"}}}));
}

TEST(MetadataTest, JsonFormAndResolve) {
  AuthorizationServerMetadata md{.issuer = "", .token_endpoint = "/token", .jwks_uri = "%zz"};
  // The empty issuer is still written, while the other empty fields are left out.
  EXPECT_EQ(platform::json::Marshal(md), R"({"issuer":"","token_endpoint":"/token","jwks_uri":"%zz"})");
  auto base = platform::url::Parse("https://a.test/base/");
  auto resolved = md.Resolve(&*base);
  // A reference starting with "/" replaces the whole base path, so "/base/" does not appear in the
  // result.
  EXPECT_EQ(resolved.token_endpoint, "https://a.test/token");
  // "%zz" is not a valid escape and does not parse, so it is kept as it was.
  EXPECT_EQ(resolved.jwks_uri, "%zz");
  EXPECT_EQ(resolved.issuer, "");
  EXPECT_EQ(md.Resolve(nullptr), md);
}

}  // namespace
}  // namespace ambrell::oauth2
