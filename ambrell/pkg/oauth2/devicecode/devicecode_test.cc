/*
 * Drives the device authorisation flow end to end against a fake HTTP server, with the clock and
 * the wait function replaced so that no test has to sleep. Harness points a Config at the fake,
 * scripts the device answer and the token answers in the order the polls will take them, and calls
 * GetToken. The tests then judge the flow by what was recorded: the waits it asked for, the codes
 * it presented and the requests the fake received, with the device request first.
 */
#include "ambrell/pkg/oauth2/devicecode/devicecode.h"

#include <gtest/gtest.h>

#include "ambrell/pkg/oauth2/retrieve_error.h"
#include "platform/http/testkit/fake_server.h"
#include "platform/url/values.h"

namespace ambrell::oauth2::devicecode {
namespace {

namespace core = platform::core;
namespace http = platform::http;
namespace url = platform::url;
using std::chrono::seconds;

// Labels the body as JSON whatever it holds, so a failure case can send text such as "<html>" and
// still expect the JSON parser's own error.
http::testkit::ScriptedResponse Json(int status, std::string body) {
  return {.status = status, .header = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

// Both errors keep the flow polling: this one at the current interval, slow_down at a longer one.
const char kPending[] = R"({"error":"authorization_pending"})";
const char kSlowDown[] = R"({"error":"slow_down"})";
const char kToken[] = R"({"access_token":"at","refresh_token":"rt","token_type":"Bearer"})";

// A device flow against the fake with a clock that moves only by the
// waits, which it records.
struct Harness {
  http::testkit::FakeServer fake;
  Config config;
  std::chrono::steady_clock::time_point clock{};
  std::vector<std::chrono::nanoseconds> waits;
  // Holds the user code, the verification URI and the complete URI, in that order.
  std::vector<std::string> presented;

  Harness() {
    // Start gives a value that is false on success; the URLs below need the fake to be running.
    EXPECT_FALSE(fake.Start());
    config.client_id = "cli";
    config.token_url = fake.URL() + "/token";
    config.device_auth_url = fake.URL() + "/device";
    config.scopes = {"openid", "offline_access"};
    config.auth_style = AuthStyle::kInParams;
    config.device_auth_params.Set("audience", "https://api.example.invalid");
    // Both callbacks capture this, so a Harness must stay where it was built. They share clock,
    // which means that each recorded wait also brings the expiry of the device code nearer.
    config.now = [this] { return clock; };
    config.wait = [this](const core::Context&, std::chrono::nanoseconds d) {
      waits.push_back(d);
      clock += d;
    };
  }

  // The device answer is tied to its path, while the token answers form a queue from which each
  // poll takes one. A test may queue more than will be used: the expiry test queues four and three
  // are taken.
  core::Result<Token> Run(std::string device_body, std::vector<std::string> answers) {
    fake.On("POST", "/device", Json(200, std::move(device_body)));
    for (std::string& a : answers) {
      // Has to be worked out before a is moved from. Token errors go out with status 400, as OAuth
      // has it.
      const bool ok = a.find("access_token") != std::string::npos;
      fake.Enqueue(Json(ok ? 200 : 400, std::move(a)));
    }
    return config.GetToken(core::Background(),
                           [this](std::string_view code, std::string_view uri, std::string_view complete) {
                             presented = {std::string(code), std::string(uri), std::string(complete)};
                           });
  }

  std::vector<url::Values> Forms() {
    std::vector<url::Values> out;
    for (const auto& r : fake.Requests()) out.push_back(*url::ParseQuery(r.body));
    return out;
  }
};

constexpr char kDevice[] =
    R"({"device_code":"dc","user_code":"ABCD-EFGH","verification_uri":"https://auth.invalid/device",)"
    R"("verification_uri_complete":"https://auth.invalid/device?user_code=ABCD-EFGH","expires_in":600})";

TEST(DeviceCodeTest, PollsUntilApprovedAndSlowsDownForGood) {
  Harness h;
  // The first poll goes out at once, then the waits of 5, 10 and 10 seconds put the others at 5,
  // 15 and 25 seconds. Four token requests and the device request make the five forms counted
  // below.
  auto token = h.Run(kDevice, {kPending, kSlowDown, kPending, kToken});
  ASSERT_TRUE(token) << token.error().Message();
  EXPECT_EQ(token->access_token, "at");
  EXPECT_EQ(h.presented, (std::vector<std::string>{"ABCD-EFGH", "https://auth.invalid/device",
                                                   "https://auth.invalid/device?user_code=ABCD-EFGH"}));
  // No interval given: 5 seconds, and 5 more from the slow_down on.
  EXPECT_EQ(h.waits, (std::vector<std::chrono::nanoseconds>{seconds(5), seconds(10), seconds(10)}));

  auto forms = h.Forms();
  ASSERT_EQ(forms.size(), 5u);
  EXPECT_EQ(forms[0].Get("client_id"), "cli");
  EXPECT_EQ(forms[0].Get("scope"), "openid offline_access");
  EXPECT_EQ(forms[0].Get("audience"), "https://api.example.invalid");
  EXPECT_EQ(h.fake.Requests()[0].header.Get("Content-Type"), "application/x-www-form-urlencoded");
  for (size_t i = 1; i < forms.size(); ++i) {
    EXPECT_EQ(forms[i].Get("grant_type"), "urn:ietf:params:oauth:grant-type:device_code");
    EXPECT_EQ(forms[i].Get("device_code"), "dc");
    EXPECT_EQ(forms[i].Get("client_id"), "cli");
    EXPECT_EQ(forms[i].Get("scope"), "openid offline_access");
    EXPECT_FALSE(forms[i].Has("audience"));
  }
}

TEST(DeviceCodeTest, StopsPollingWhenTheCodeExpires) {
  Harness h;
  auto token = h.Run(
      R"({"device_code":"dc","user_code":"U","verification_uri":"https://auth.invalid/d","expires_in":12,"interval":5})",
      {kPending, kPending, kPending, kPending});
  ASSERT_FALSE(token);
  EXPECT_NE(token.error().Message().find("expired"), std::string::npos) << token.error().Message();
  EXPECT_EQ(h.waits, (std::vector<std::chrono::nanoseconds>{seconds(5), seconds(5)}));
  // The device request and token requests at 0, 5 and 10 seconds: one at
  // 15 would come after the code has run out.
  EXPECT_EQ(h.fake.RequestCount(), 4u);
  // This device answer has no verification_uri_complete, and the callback is then given an empty
  // string.
  EXPECT_EQ(h.presented.at(2), "");
}

TEST(DeviceCodeTest, Failures) {
  struct Case {
    const char* what;
    http::testkit::ScriptedResponse device;
    std::vector<std::string> answers;
    std::string error;  // a part of the message
  };
  const Case cases[] = {
      {"device status",
       Json(400, R"({"error":"invalid_client"})"),
       {},
       "device: cannot fetch device authorization: 400"},
      {"no device code",
       Json(200, R"({"user_code":"U","verification_uri":"v"})"),
       {},
       "device: server response missing device_code"},
      {"no user code",
       Json(200, R"({"device_code":"d","verification_uri":"v"})"),
       {},
       "device: server response missing user_code"},
      {"no uri",
       Json(200, R"({"device_code":"d","user_code":"U"})"),
       {},
       "device: server response missing verification_uri"},
      {"device not json", Json(200, "<html>"), {}, "invalid character '<'"},
      {"denied", Json(200, kDevice), {R"({"error":"access_denied"})"}, "oauth2: cannot fetch token"},
      {"token not json", Json(200, kDevice), {"oops"}, "invalid character 'o'"},
  };
  for (const Case& c : cases) {
    Harness h;
    h.fake.On("POST", "/device", c.device);
    for (const std::string& a : c.answers) h.fake.Enqueue(Json(400, a));
    // No callback is passed, so the cases that get past the device request also show that
    // presenting the code is optional.
    auto token = h.config.GetToken(core::Background(), nullptr);
    ASSERT_FALSE(token) << c.what;
    EXPECT_NE(token.error().Message().find(c.error), std::string::npos) << c.what << ": " << token.error().Message();
    // Each case must fail on its first bad answer, before the flow has waited once.
    EXPECT_TRUE(h.waits.empty()) << c.what;
  }
}

}  // namespace
}  // namespace ambrell::oauth2::devicecode
