/*
 * Drives the registration client against a fake HTTP server and checks both what it sends and how
 * it turns answers into results or errors. A fixture test scripts answers by method and path,
 * makes the call and then inspects the recorded requests. The two tests on secrets put their own
 * transport into the context instead, to see which requests get as far as the wire. The last tests
 * check metadata rules and the JSON form of documents without a server.
 */
#include "ambrell/pkg/oauth2/registration/registration.h"

#include <gtest/gtest.h>

#include <functional>

#include "ambrell/pkg/ht/error.h"
#include "ambrell/pkg/oauth2/http_client.h"
#include "platform/http/curl_transport.h"
#include "platform/http/testkit/fake_server.h"
#include "platform/json/writer.h"

namespace ambrell::oauth2::registration {
namespace {

namespace core = platform::core;
namespace http = platform::http;
using http::testkit::FakeServer;
using http::testkit::ScriptedResponse;

// Content-Type is set last, so it wins over one passed in extra, while other headers such as Link
// are kept.
ScriptedResponse JsonAnswer(int status, std::string body, http::Header extra = {}) {
  extra.Set("Content-Type", "application/json");
  return {.status = status, .header = std::move(extra), .body = std::move(body)};
}

// The test framework builds a new fixture for each test, so scripted answers and recorded requests
// do not carry over from one test to the next.
class RegistrationTest : public ::testing::Test {
 protected:
  // A core::Status is true when it holds an error, so ASSERT_FALSE demands success. A core::Result
  // is the other way round: true when it holds a value.
  void SetUp() override { ASSERT_FALSE(auth_.Start()); }
  std::string At(std::string_view path) const { return auth_.URL() + std::string(path); }
  FakeServer auth_;
};

TEST_F(RegistrationTest, RegisterSendsClientAndReadsAnswer) {
  // The metadata members stand beside client_id at the top level of the answer, yet they must end
  // up in info->metadata.
  auth_.On("POST", "/clients",
           JsonAnswer(201, R"({"client_id":"c1","client_secret":"s1","registration_client_uri":")" + At("/clients/c1") +
                               R"(","registration_access_token":"rat","grant_types":["client_credentials"]})"));
  Config config{.registration_endpoint = At("/clients"), .initial_access_token = "iat"};
  Client client{.metadata = {.grant_types = {"client_credentials"}, .client_name = "robot<1>", .scope = "a b"}};
  auto info = config.Register({}, client);
  ASSERT_TRUE(info) << info.error().Message();
  EXPECT_EQ(info->client_id, "c1");
  EXPECT_EQ(info->client_secret, "s1");
  EXPECT_TRUE(info->metadata.HasGrantType("client_credentials"));
  auto req = auth_.Requests().at(0);
  EXPECT_EQ(req.body, R"({"redirect_uris":null,"token_endpoint_auth_method":"","grant_types":["client_credentials"],)"
                      R"("client_name":"robot\u003c1\u003e","scope":"a b"})");
  EXPECT_EQ(req.header.Get("Content-Type"), "application/json");
  EXPECT_EQ(req.header.Get("Accept"), "application/json");
  EXPECT_EQ(req.header.Get("Authorization"), "Bearer iat");
}

TEST_F(RegistrationTest, RegisterFailures) {
  Config config{.registration_endpoint = At("/clients")};
  struct Case {
    ScriptedResponse answer;
    const char* message;
    int status;  // 0: none in the chain
  };
  // A 201 without client_id is a failure that carries no status. A JSON refusal is worded by its
  // description, or by its code when there is no description. A body that is not JSON is quoted
  // whole after the status line.
  const Case cases[] = {
      {JsonAnswer(201, R"({"client_secret":"s"})"), "registration: server response missing client_id", 0},
      {JsonAnswer(400, R"({"error":"invalid_client_metadata","error_description":"bad scope"})"),
       "registration: bad scope", 400},
      {JsonAnswer(400, R"({"error":"invalid_redirect_uri"})"), "registration: invalid_redirect_uri", 400},
      {{.status = 500, .header = {{"Content-Type", "text/plain"}}, .body = "boom"},
       "oauth2: cannot fetch token: 500 Internal Server Error\nResponse: boom",
       500},
  };
  for (const Case& c : cases) {
    // The same route is scripted again for each case, so the latest answer has to replace the one
    // before.
    auth_.On("POST", "/clients", c.answer);
    auto info = config.Register({}, Client{});
    ASSERT_FALSE(info) << c.message;
    EXPECT_EQ(info.error().Message(), c.message);
    if (c.status)
      EXPECT_TRUE(ht::Is(info.error(), c.status)) << c.message;
    else
      EXPECT_FALSE(core::StatusCode(info.error())) << c.message;
  }
  // Status 400 alone does not make a typed refusal: with a plain text body, callers looking for
  // ClientRegistrationErrorResponse must find nothing.
  auth_.On("POST", "/clients", {.status = 400, .header = {{"Content-Type", "text/plain"}}, .body = "not json"});
  auto bad = config.Register({}, Client{});
  ASSERT_FALSE(bad);
  EXPECT_EQ(core::As<ClientRegistrationErrorResponse>(bad.error()), nullptr);
}

TEST_F(RegistrationTest, ReadAndDelete) {
  auth_.On("GET", "/clients/c1", JsonAnswer(200, R"({"client_id":"c1","client_name":"robot"})"));
  auth_.On("DELETE", "/clients/c1", {.status = 204});
  auth_.On("DELETE", "/clients/c2", {.status = 403, .header = {{"Content-Type", "text/plain"}}, .body = "no"});
  auto info = Read({}, At("/clients/c1"), "tok");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->metadata.client_name, "robot");
  EXPECT_EQ(auth_.Requests().back().header.Get("Authorization"), "Bearer tok");
  // Nothing is scripted for this path, so the fake answers 404. The empty token must leave the
  // Authorization header out altogether rather than send a bare "Bearer".
  auto missing = Read({}, At("/clients/zz"), "");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(ht::Is(missing.error(), 404));
  EXPECT_FALSE(auth_.Requests().back().header.Has("Authorization"));

  RegistrationAPI api{.registration_endpoint = At("/clients")};
  // The path-only reference is resolved against the endpoint, so this call and the next, which
  // gives the full URI, have to reach the same route.
  EXPECT_FALSE(api.Delete({}, "/clients/c1", ""));
  EXPECT_FALSE(api.Delete({}, At("/clients/c1"), ""));
  auto refused = api.Delete({}, "/clients/c2", "");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused.Message(), "oauth2: registration: 403 Forbidden\nResponse: no");
  auto reqs = auth_.Requests();
  // The last three requests are the deletions, so size minus 3 is the one made with the relative
  // reference; its path shows how the reference was resolved.
  EXPECT_EQ(reqs[reqs.size() - 3].path, "/clients/c1");
  EXPECT_FALSE(reqs.back().header.Has("Accept"));
}

TEST_F(RegistrationTest, ListingFollowsNextLinks) {
  auth_.On("GET", "/clients",
           JsonAnswer(200, R"([{"client_id":"a"},{"client_id":"b"}])",
                      {{"Link", "<" + At("/clients/page2") + R"(>; rel="next")"}}));
  // This page has a Link header too, but its relation is "prev". The listing must end here, after
  // two requests, with the clients in page order.
  auth_.On("GET", "/clients/page2", JsonAnswer(200, R"([{"client_id":"c"}])", {{"Link", "</x>; rel=prev"}}));
  RegistrationAPI api{.registration_endpoint = At("/clients")};
  std::vector<std::string> seen;
  ASSERT_FALSE(api.ForEachClient({}, [&](const ClientInformationResponse& c) {
    seen.push_back(c.client_id);
    return core::Status();
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(auth_.RequestCount(), 2u);

  // An error from the callback ends the listing and comes back as the same error. The callback
  // stops at "a", so one client is seen and the request count only goes from 2 to 3.
  auto stop = core::New("stop");
  seen.clear();
  EXPECT_EQ(api.ForEachClient({},
                              [&](const ClientInformationResponse& c) {
                                seen.push_back(c.client_id);
                                return stop;
                              }),
            stop);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(auth_.RequestCount(), 3u) << "the second page is not fetched";
}

TEST_F(RegistrationTest, NamedClients) {
  auth_.On("GET", "/clients/a", JsonAnswer(200, R"({"client_id":"a"})"));
  auth_.On("GET", "/clients/c", JsonAnswer(200, R"({"client_id":"c"})"));
  // With or without the trailing slash, the name must be joined by a single slash: both endpoints
  // lead to /clients/a.
  for (std::string endpoint : {At("/clients"), At("/clients/")}) {
    RegistrationAPI api{.registration_endpoint = endpoint};
    // "missing" has no scripted answer and gets a 404, which the flag turns into a skip, so "c" is
    // still visited. The token function is asked by client URI and gives a token only for the one
    // ending in "/c".
    ClientIteration it{
        .names = {"a", "missing", "c"}, .ignore_not_found = true, .access_tokens = [](std::string_view uri) {
          return std::string(uri.ends_with("/c") ? "ct" : "");
        }};
    std::vector<std::string> seen;
    auto collect = [&](const ClientInformationResponse& c) {
      seen.push_back(c.client_id);
      return core::Status();
    };
    ASSERT_FALSE(api.ForEachNamedClient({}, it, collect)) << endpoint;
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(auth_.Requests().back().header.Get("Authorization"), "Bearer ct");
    // The same iteration without the flag must return the 404 to the caller.
    it.ignore_not_found = false;
    auto err = api.ForEachNamedClient({}, it, collect);
    EXPECT_TRUE(ht::Is(err, 404));
  }
}

TEST(SecretsTest, RegistrationOnlyOverHttpsOrLoopback) {
  int sent = 0;
  // Counts the requests that get as far as the transport and fails each of them, so the counter
  // tells a refusal made beforehand from a failure while sending.
  auto transport = std::make_shared<http::TransportFunc>([&](const http::Request&) -> core::Result<http::Response> {
    ++sent;
    return core::Fail("no network in this test");
  });
  core::Context ctx = WithHTTPClient({}, std::make_shared<http::Client>(http::Client{.transport = transport}));
  const std::string plain = "http://auth.example.test/clients";
  // These four calls must fail with the counter still at 0. Register and the listing carry no
  // token here and are refused all the same, so the rule depends on the endpoint and not on what
  // is sent.
  EXPECT_FALSE(Config{.registration_endpoint = plain}.Register(ctx, Client{}));
  EXPECT_FALSE(Read(ctx, plain + "/c1", "t"));
  EXPECT_TRUE(Delete(ctx, plain + "/c1", "t"));
  EXPECT_TRUE(RegistrationAPI{.registration_endpoint = plain}.ForEachClient(
      ctx, [](const ClientInformationResponse&) { return core::Status(); }));
  EXPECT_EQ(sent, 0);
  // This one fails as well, but inside the transport: the https endpoint was accepted, which the
  // count of 1 proves.
  EXPECT_FALSE(Read(ctx, "https://auth.example.test/clients/c1", "t"));
  EXPECT_EQ(sent, 1);
}

// Registration requests carry access tokens and their answers client
// secrets: a redirect may not lead them anywhere but https or loopback.
TEST(SecretsTest, RegistrationRedirectsStayOnSecureEndpoints) {
  FakeServer auth;
  ASSERT_FALSE(auth.Start());
  const std::string port = std::to_string(auth.Port());
  // Real connections, with every host name sent to the fake.
  auto curl = std::make_shared<http::CurlTransport>();
  auto to_fake = std::make_shared<http::TransportFunc>([&](const http::Request& req) {
    http::Request r = req.Clone();
    r.url.scheme = "http";
    r.url.host = "127.0.0.1:" + port;
    return curl->RoundTrip(r);
  });
  core::Context ctx = WithHTTPClient({}, std::make_shared<http::Client>(http::Client{.transport = to_fake}));
  const std::string endpoint = "https://auth.test/clients";

  struct Exchange {
    const char* name;
    const char* method;
    int ok_status;
    // Reduces the exchanges to a plain status, since they return different types, so one loop can
    // run them all.
    std::function<core::Status()> run;
  };
  const Exchange exchanges[] = {
      {"register", "POST", 201,
       [&] {
         auto r = Config{.registration_endpoint = endpoint, .initial_access_token = "iat"}.Register(ctx, Client{});
         return r ? core::Status() : core::Status(r.error());
       }},
      {"read", "GET", 200,
       [&] {
         auto r = Read(ctx, endpoint, "rat");
         return r ? core::Status() : core::Status(r.error());
       }},
      {"delete", "DELETE", 204, [&] { return Delete(ctx, endpoint, "rat"); }},
  };
  struct Target {
    std::string location;
    bool followed;
  };
  const Target targets[] = {
      {"http://auth.test/steal", false},
      {"//other.test/ok", false},  // https, but another origin
      {"http://localhost.attacker.test/steal", false},
      {"https://auth.test/ok", true},
      {"http://127.0.0.1:" + port + "/ok", false},
  };
  for (const Exchange& e : exchanges) {
    for (const Target& t : targets) {
      SCOPED_TRACE(std::string(e.name) + " -> " + t.location);
      // The counts below are for one exchange and one target, so what the previous pair left in
      // the fake has to go first.
      auth.Reset();
      // A 307 keeps the method, so a followed POST or DELETE arrives at /ok under the method that
      // is scripted there.
      auth.On(e.method, "/clients", {.status = 307, .header = {{"Location", t.location}}});
      auth.On(e.method, "/ok", JsonAnswer(e.ok_status, e.ok_status == 204 ? "" : R"({"client_id":"c1"})"));
      core::Status st = e.run();
      size_t stolen = 0, reached = 0;
      for (const auto& r : auth.Requests()) {
        if (r.path == "/steal") ++stolen;
        if (r.path == "/ok") ++reached;
      }
      EXPECT_EQ(stolen, 0u);
      if (t.followed) {
        EXPECT_FALSE(st) << st.Message();
        EXPECT_EQ(reached, 1u);
      } else {
        // Registration tokens and client secrets stay with their origin.
        ASSERT_TRUE(st);
        // Either rule may refuse first: the origin comparison, which names both origins with the
        // default port written out, or the endpoint check, which asks for https.
        EXPECT_TRUE(st.Message().find("refusing to follow a redirect from https://auth.test:443 to ") !=
                        std::string::npos ||
                    st.Message().find("must use https") != std::string::npos)
            << st.Message();
      }
    }
  }
}

TEST(ValidateTest, DefaultsAndRules) {
  auto filled = ClientMetadata{}.Validate();
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->token_endpoint_auth_method, "client_secret_basic");
  EXPECT_EQ(filled->grant_types, std::vector<std::string>{"authorization_code"});
  EXPECT_EQ(filled->response_types, std::vector<std::string>{"code"});

  struct Case {
    ClientMetadata md;
    const char* code;
    const char* description;
  };
  // The implicit grant comes without response types and is still refused, so no default supplies
  // "token". The last case shows that an empty map already counts as a key set being present; only
  // null means none.
  const Case cases[] = {
      {{.redirect_uris = std::vector<std::string>{"/callback"}},
       "invalid_redirect_uri",
       "redirection endpoint URI MUST be an absolute URI"},
      {{.redirect_uris = std::vector<std::string>{"https://a.test/cb#frag"}},
       "invalid_redirect_uri",
       "redirection endpoint URI MUST NOT include a fragment component"},
      {{.grant_types = {"implicit"}},
       "invalid_client_metadata",
       "the grant_type 'implicit' requires a response_type of 'token'"},
      {{.grant_types = {"authorization_code"}, .response_types = {"token"}},
       "invalid_client_metadata",
       "the grant_type 'authorization_code' requires a response_type of 'code'"},
      {{.jwks_uri = "https://a.test/jwks", .jwks = platform::value::Value::MakeMap()},
       "invalid_client_metadata",
       "the 'jwks_uri' and 'jwks' parameters MUST NOT both be present in the request or response"},
  };
  for (const Case& c : cases) {
    auto r = c.md.Validate();
    ASSERT_FALSE(r) << c.description;
    const auto* refusal = core::As<ClientRegistrationErrorResponse>(r.error());
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->error_code, c.code);
    EXPECT_EQ(refusal->error_description, c.description);
  }
  // A bare "#" with nothing after it is accepted, unlike "#frag" above.
  EXPECT_TRUE((ClientMetadata{.redirect_uris = std::vector<std::string>{"http://127.0.0.1:8085/#"}}.Validate()));
}

TEST(DocumentTest, SoftwareStatementForm) {
  SoftwareStatement doc{.metadata = {.redirect_uris = std::vector<std::string>{"http://127.0.0.1:8085/"},
                                     .client_name = "Veltrane CLI",
                                     .software_id = "id"},
                        .issuer = "https://auth.test/"};
  // The metadata is flattened into the document, with the issuer beside it as "iss". Empty grant
  // types and scope are left out, but the empty authentication method stays.
  EXPECT_EQ(platform::json::Marshal(doc),
            R"({"redirect_uris":["http://127.0.0.1:8085/"],"token_endpoint_auth_method":"",)"
            R"("client_name":"Veltrane CLI","software_id":"id","iss":"https://auth.test/"})");
}

}  // namespace
}  // namespace ambrell::oauth2::registration
