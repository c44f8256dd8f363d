#include "pkg/command/internal/perftestcmd/httputil/tee.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/http/client.h"
#include "platform/http/reader.h"
#include "platform/http/testkit/fake_server.h"

namespace veltrane::command::internal::perftestcmd::httputil {
namespace {

namespace http = platform::http;

TEST(TeeTransportTest, CopiesOnlyWhatIsRead) {
  http::testkit::FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.On("GET", "/body", {.status = 200, .body = "hello, body"});
  fake.On("GET", "/none", {.status = 204});
  std::ostringstream copy;
  http::Client client{.transport = std::make_shared<TeeTransport>(copy, http::DefaultTransport())};
  auto resp = client.Get(platform::core::Background(), fake.URL() + "/body");
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(copy.str(), "");
  EXPECT_EQ(*http::ReadAll(*resp->body), "hello, body");
  EXPECT_EQ(copy.str(), "hello, body");
  resp = client.Get(platform::core::Background(), fake.URL() + "/none");
  ASSERT_TRUE(resp);
  resp->body.reset();
  EXPECT_EQ(copy.str(), "hello, body");
}

}  // namespace
}  // namespace veltrane::command::internal::perftestcmd::httputil
