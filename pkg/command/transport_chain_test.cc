/*
 * Drives the HTTP client chain that CLI::Connect builds against a local fake server, and checks
 * both what goes over the wire and what reaches the log. The global log level decides the outcome:
 * at trace a request carries an identifier and leaves an access record, at debug it does neither.
 * Each test therefore sets that process-wide level before it connects, and the fixture turns it
 * off again afterwards.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ambrell/pkg/logs/access_log.h"
#include "ambrell/pkg/oauth2/http_client.h"
#include "pkg/command/root.h"
#include "platform/http/client.h"
#include "platform/http/reader.h"
#include "platform/http/testkit/fake_server.h"
#include "platform/log/level.h"
#include "platform/log/logger.h"
#include "platform/log/writer.h"

namespace veltrane::command {
namespace {

namespace http = platform::http;
namespace log = platform::log;

class TransportChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // What the program's start-up step sets before anything logs.
    ambrell::logs::InstallRequestIDLookup();
    ASSERT_FALSE(fake_.Start());
    fake_.On("GET", "/v1/items", {.status = 200, .body = "[]"});
  }
  // The level belongs to the process, not to the fixture: left at trace, it would change what
  // later tests in the same binary log.
  void TearDown() override { log::SetGlobalLevel(log::kDisabled); }
  // Sends one request through the chain that the pre-run hook builds.
  http::testkit::RecordedRequest Send(CLI& cli) {
    cli.Connect(platform::core::Context(), "veltrane/5.1.13", logger_);
    auto resp = cli.HTTPClient()->Get(platform::core::Context(), fake_.URL() + "/v1/items");
    EXPECT_TRUE(resp.has_value()) << resp.error().Message();
    if (resp && resp->body) {
      EXPECT_EQ(http::ReadAll(*resp->body).value_or(""), "[]");
    }
    auto recorded = fake_.Requests();
    // The count covers everything the server has seen since SetUp, so a test can call Send only
    // once.
    EXPECT_EQ(recorded.size(), 1u);
    return recorded.empty() ? http::testkit::RecordedRequest{} : recorded.back();
  }
  http::testkit::FakeServer fake_;
  // Declared before logger_, which is built from it: members are initialised in declaration order.
  std::shared_ptr<log::StringWriter> logs_ = std::make_shared<log::StringWriter>();
  log::Logger logger_{logs_};
};

TEST_F(TransportChainTest, TraceModeSendsAnIdentifierAndLogsTheExchange) {
  log::SetGlobalLevel(log::kTrace);
  CLI cli;
  cli.request_id_header = "X-Trace-Id";
  http::testkit::RecordedRequest got = Send(cli);
  const std::string id(got.header.Get("X-Trace-Id"));
  EXPECT_EQ(id.size(), 26u);
  // The configured header name takes the place of X-Request-Id; the identifier is not sent under
  // both.
  EXPECT_TRUE(got.header.Get("X-Request-Id").empty());
  const std::string text = logs_->Text();
  EXPECT_NE(text.find("\"httpRequest\""), std::string::npos) << text;
  EXPECT_NE(text.find(id), std::string::npos) << "the access record names the identifier sent: " << text;
}

TEST_F(TransportChainTest, OtherModesAddNeitherIdentifierNorLog) {
  log::SetGlobalLevel(log::kDebug);
  CLI cli;
  http::testkit::RecordedRequest got = Send(cli);
  EXPECT_TRUE(got.header.Get("X-Request-Id").empty());
  EXPECT_EQ(logs_->Text(), "");
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(TransportChainTest, TraceModeLogsEveryRequestOnceAndNeverTheToken) {
  log::SetGlobalLevel(log::kTrace);
  CLI cli;
  cli.server = fake_.URL() + "/";
  cli.credential.static_credential.token = "secret-token-1";
  cli.client.emplace();
  cli.authorization_server.emplace();
  const auto ctx = ambrell::oauth2::WithHTTPClient(platform::core::Background(), cli.OAuthClient());
  cli.Connect(ctx, "veltrane/5.1.13", logger_);

  auto resp = cli.HTTPClient()->Get(ctx, fake_.URL() + "/v1/items");
  ASSERT_TRUE(resp.has_value()) << resp.error().Message();
  ASSERT_EQ(fake_.RequestCount(), 1u);
  EXPECT_EQ(fake_.Requests()[0].header.Get("Authorization"), "Bearer secret-token-1");
  EXPECT_EQ(Count(logs_->Text(), "\"httpRequest\""), 1u);

  // A built-in document: logged once, by the OAuth client's own layer.
  resp = cli.OAuthClient()->Get(ctx, "https://api.veltrane.example/.client-metadata/veltrane");
  ASSERT_TRUE(resp.has_value()) << resp.error().Message();
  // A miss: logged once, by the chain's layer, with the identifier sent.
  resp = cli.OAuthClient()->Get(ctx, fake_.URL() + "/v1/items");
  ASSERT_TRUE(resp.has_value()) << resp.error().Message();
  const std::string text = logs_->Text();
  // The writer is not emptied between requests, so the count is cumulative: the API request, the
  // built-in document and the miss make 1 + 1 + 1 = 3.
  EXPECT_EQ(Count(text, "\"httpRequest\""), 3u) << text;
  EXPECT_EQ(Count(text, "\"requestID\":\"\""), 1u) << "only the cached document has no identifier: " << text;
  EXPECT_EQ(Count(text, "\"cached\":true"), 1u) << text;
  EXPECT_EQ(text.find("secret-token-1"), std::string::npos) << text;
}

}  // namespace
}  // namespace veltrane::command
