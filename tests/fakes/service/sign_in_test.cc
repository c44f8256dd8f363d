/*
 * Runs the client's OAuth sign-in flows and a token revocation against a FakeService started
 * afresh in each test. The browser test chains three parties: the HTTP client requests the
 * authorization URL, follows the redirect to a local callback server, and the callback trades the
 * code for a token that it hands to the test. The device test swaps the poller's wait for a
 * recorder, so the intervals can be checked without sleeping. Start and Shutdown return a status
 * that is true on error, hence the FALSE assertions.
 */
#include <gtest/gtest.h>

#include "ambrell/pkg/oauth2/authorizationcode/authorizationcode.h"
#include "ambrell/pkg/oauth2/devicecode/devicecode.h"
#include "platform/http/client.h"
#include "platform/json/writer.h"
#include "tests/fakes/service/service.h"

namespace tests::fakes::service {
namespace {

namespace core = platform::core;
namespace http = platform::http;
namespace oauth2 = ambrell::oauth2;

TEST(SignInTest, BrowserGrantChecksTheVerifier) {
  FakeService fake;
  ASSERT_FALSE(fake.Start());
  // Both rounds share one fake service but build a new flow, callback server and token list, so
  // nothing saved in the honest round can satisfy the dishonest one.
  for (bool honest : {true, false}) {
    auto flow = oauth2::authorizationcode::NewAuthorizationCodeFlowWithPKCE();
    ASSERT_TRUE(flow);
    auto config = *flow;
    config->client_id = "veltrane-cli";
    config->endpoint = {.auth_url = fake.URL() + "/authorize",
                        .token_url = fake.URL() + "/oauth/token",
                        .auth_style = oauth2::AuthStyle::kInParams};
    std::vector<oauth2::Token> saved;
    // Port 0 lets the system pick a free port, so the real address is known only from served->url.
    // It has to be copied to redirect_url before the authorization URL is built.
    auto served = oauth2::authorizationcode::ServeOnRedirectURI({"http://127.0.0.1:0/"}, {},
                                                                config->Callback(
                                                                    [&](const oauth2::Token& t) {
                                                                      saved.push_back(t);
                                                                      return core::Status();
                                                                    },
                                                                    nullptr));
    ASSERT_TRUE(served) << served.error().Message();
    config->redirect_url = served->url;
    // The URL carries the challenge of the original verifier, so it must be built before the
    // verifier is replaced. The callback was created earlier still, so the refusal depends on it
    // reading the verifier from config when the redirect arrives.
    const std::string auth_url = config->AuthCodeWithPKCEURL();
    // A verifier other than the one the challenge was made from is refused.
    if (!honest) config->verifier = std::string(43, 'x');

    // The client follows the redirect to the callback, as a browser would.
    auto resp = http::Client{}.Get(core::Background(), auth_url);
    ASSERT_TRUE(resp) << resp.error().Message();
    // This is the status of the local callback page at the end of the redirect: a refused exchange
    // shows up as 500, with no token saved.
    EXPECT_EQ(resp->status_code, honest ? 200 : 500);
    ASSERT_EQ(saved.size(), honest ? 1u : 0u);
    if (honest) {
      EXPECT_EQ(saved[0].refresh_token.rfind("refresh-veltrane-cli-", 0), 0u);
    }
    EXPECT_FALSE(served->server->Shutdown(std::chrono::seconds(5)));
  }
}

TEST(SignInTest, DeviceGrantIsPendingThenSlowThenApproved) {
  FakeService fake;
  ASSERT_FALSE(fake.Start());
  oauth2::devicecode::Config config;
  config.client_id = "veltrane-cli";
  config.token_url = fake.URL() + "/oauth/token";
  config.device_auth_url = fake.URL() + "/oauth/device/code";
  config.auth_style = oauth2::AuthStyle::kInParams;
  std::vector<std::chrono::nanoseconds> waits;
  config.wait = [&](const core::Context&, std::chrono::nanoseconds d) { waits.push_back(d); };
  std::string complete;
  auto token = config.GetToken(core::Background(),
                               [&](std::string_view, std::string_view, std::string_view c) { complete = c; });
  ASSERT_TRUE(token) << token.error().Message();
  EXPECT_EQ(token->access_token.rfind("access-veltrane-cli-", 0), 0u);
  EXPECT_NE(complete.find("/activate?user_code=USER-"), std::string::npos);
  // The second wait is the first interval of 1 second plus the 5 seconds that a slow_down answer
  // adds in the device grant, 6 in all.
  EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds>{std::chrono::seconds(1), std::chrono::seconds(6)}));
}

TEST(SignInTest, RevocationNeedsTheTokenAndTheClient) {
  FakeService fake;
  ASSERT_FALSE(fake.Start());
  http::Client client;
  auto ok = client.Post(core::Background(), fake.URL() + "/oauth/revoke", "application/json",
                        R"({"client_id":"veltrane-cli","token":"refresh-1"})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status_code, 200);
  auto bad = client.Post(core::Background(), fake.URL() + "/oauth/revoke", "application/json", R"({"token":""})");
  // A 400 is still a delivered response, so the result holds a value and the refusal is read from
  // status_code. This body has an empty token and no client_id.
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status_code, 400);
}

}  // namespace
}  // namespace tests::fakes::service
