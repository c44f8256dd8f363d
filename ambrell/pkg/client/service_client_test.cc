/*
 * Runs ServiceClient against a fake server and examines the requests that arrived there. The
 * fixture starts the server, points the client at it and answers POST /token with a small JSON
 * object; client stays null, so the calls go through the default client.
 */
#include "ambrell/pkg/client/service_client.h"

#include <gtest/gtest.h>

#include "ambrell/pkg/ht/error.h"
#include "platform/http/testkit/fake_server.h"

namespace ambrell::client {
namespace {

namespace http = platform::http;
namespace url = platform::url;
using platform::value::Value;

class ServiceClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start returns an error that is true when set, hence the FALSE. The server must be running
    // before its URL is taken as the base.
    ASSERT_FALSE(fake_.Start());
    client_.base = *url::Parse(fake_.URL());
    fake_.On("POST", "/token",
             {.status = 200, .header = {{"Content-Type", "application/json"}}, .body = R"({"access_token":"t"})"});
  }
  http::testkit::FakeServer fake_;
  ServiceClient client_;
};

TEST_F(ServiceClientTest, ChoosesCodecByBody) {
  url::Values form{{"grant_type", {"client_credentials"}}};
  Value out;
  hjson::Into<Value> into(out);
  ASSERT_TRUE(client_.Handle({}, "POST", "/token", nullptr, &form, &into));
  EXPECT_EQ(out.AsMap().Find("access_token")->AsString(), "t");

  Value record = Value::MakeMap({{"client_name", "cli"}});
  // A null result is allowed when the caller does not want the answer decoded.
  ASSERT_TRUE(client_.Handle({}, "POST", "/token", nullptr, &record, nullptr));

  auto reqs = fake_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, "grant_type=client_credentials");
  EXPECT_EQ(reqs[0].header.Get("Content-Type"), "application/x-www-form-urlencoded");
  // The form codec sets no Accept although the answer is read as JSON; the JSON codec, checked
  // below, does set it.
  EXPECT_FALSE(reqs[0].header.Has("Accept"));
  // The JSON codec ends the body with a newline, which is part of the expected bytes.
  EXPECT_EQ(reqs[1].body, "{\"client_name\":\"cli\"}\n");
  EXPECT_EQ(reqs[1].header.Get("Content-Type"), "application/json");
  EXPECT_EQ(reqs[1].header.Get("Accept"), "application/json");
}

TEST_F(ServiceClientTest, CallerContentTypeOnlyWithBody) {
  http::Header h{{"Content-Type", "text/plain"}};
  Value record = Value::MakeMap();
  ASSERT_TRUE(client_.Handle({}, "POST", "/token", &h, &record, nullptr));
  // The same header with no body: the type must be dropped, not sent alone.
  ASSERT_TRUE(client_.Handle({}, "POST", "/token", &h, std::monostate{}, nullptr));
  auto reqs = fake_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header.Get("Content-Type"), "text/plain");
  EXPECT_FALSE(reqs[1].header.Has("Content-Type"));
}

TEST_F(ServiceClientTest, NotFoundIsStatusError) {
  // Nothing is registered for this path, so the fake server answers 404, which must arrive as an
  // error that still carries the status.
  auto md = client_.Handle({}, "GET", "/.well-known/oauth-authorization-server", nullptr, std::monostate{}, nullptr);
  ASSERT_FALSE(md);
  EXPECT_TRUE(ht::Is(md.error(), 404));
}

}  // namespace
}  // namespace ambrell::client
