/*
 * Runs requests through the access-log layer against a local server or a failing stub and reads
 * the JSON lines it wrote. The tests compare the order of the record's fields as well as their
 * values, and check that secrets from the request do not reach the log.
 */
#include "ambrell/pkg/logs/access_log.h"

#include <gtest/gtest.h>

#include "ambrell/pkg/middleware/request_id.h"
#include "platform/http/testkit/fake_server.h"
#include "platform/json/reader.h"
#include "ravenlog/level.h"

namespace ambrell::logs {
namespace {

// Gives each test its own server and an in-memory log. The lookup and the global level are
// process-wide, so setting them again for every test must do no harm.
class AccessLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // What the program's start-up step sets before anything logs.
    ravenlog::Init();
    InstallRequestIDLookup();
    // The layers under test log at trace level, so the global level has to let that through.
    log::SetGlobalLevel(log::kTrace);
    ASSERT_FALSE(server_.Start());
  }

  // Parses the line at index i. EXPECT_GT only reports a missing line and goes on; at() then
  // throws instead of reading out of bounds.
  platform::value::Value Record(size_t i) {
    auto lines = out_->Lines();
    EXPECT_GT(lines.size(), i);
    auto v = platform::json::Parse(lines.at(i));
    EXPECT_TRUE(v);
    return *v;
  }
  // Keeps the order in which the map yields its keys, which the tests compare too.
  static std::vector<std::string> Keys(const platform::value::Value& v) {
    std::vector<std::string> keys;
    for (const auto& [k, item] : v.AsMap()) keys.push_back(k);
    return keys;
  }

  http::testkit::FakeServer server_;
  std::shared_ptr<log::StringWriter> out_ = std::make_shared<log::StringWriter>();
  // Built from out_, so it must stay declared after it: members are initialised in order of
  // declaration.
  log::Logger logger_ = log::Logger(out_).WithTimestamp();
};

TEST_F(AccessLogTest, RecordNamesTheIdentifierSentInTheHeader) {
  http::Header cached;
  cached.Set("X-From-Cache", "1");
  server_.On("GET", "/ok", {200, {}, "hello"});
  server_.On("GET", "/cached", {404, cached, "gone"});

  middleware::RequestID ids;
  ids.HeaderName = "X-Trace-Id";
  // The identifier layer is the outer one, so the request that reaches the log layer already has
  // the identifier in its context and header.
  auto chain = ids.Transport(std::make_shared<AccessLogRoundTripper>(logger_, log::kTrace, http::DefaultTransport()));
  for (const char* path : {"/ok?q=1", "/cached"}) {
    auto req = http::NewRequest(core::Background(), "GET", server_.URL() + path);
    ASSERT_TRUE(req);
    // Sent only so that the end of the test can look for it in the log.
    req->header.Set("Authorization", "Bearer very-secret");
    ASSERT_TRUE(chain->RoundTrip(*req));
  }

  auto first = Record(0);
  EXPECT_EQ(Keys(first), (std::vector<std::string>{"level", "httpRequest", "httpResponse", "time", "message"}));
  const auto& request = *first.AsMap().Find("httpRequest");
  EXPECT_EQ(Keys(request), (std::vector<std::string>{"proto", "remoteIP", "requestMethod", "requestPath", "requestURL",
                                                     "userAgent", "requestID"}));
  EXPECT_EQ(request.AsMap().Find("requestPath")->AsString(), "/ok");
  EXPECT_EQ(request.AsMap().Find("requestURL")->AsString(), server_.URL() + "/ok?q=1");
  // The header the server received and the identifier in the record must be the same string; 26
  // characters is the length of a ULID's text.
  std::string sent(server_.Requests()[0].header.Get("X-Trace-Id"));
  EXPECT_EQ(sent.size(), 26u);
  EXPECT_EQ(request.AsMap().Find("requestID")->AsString(), sent);
  const auto& response = *first.AsMap().Find("httpResponse");
  EXPECT_EQ(Keys(response), (std::vector<std::string>{"bytes", "elapsed", "status"}));
  // The body "hello" is five bytes long.
  EXPECT_EQ(response.AsMap().Find("bytes")->AsNumberText(), "5");
  EXPECT_EQ(first.AsMap().Find("message")->AsString(), "Response: 200 Success");

  auto second = Record(1);
  EXPECT_EQ(Keys(*second.AsMap().Find("httpResponse")),
            (std::vector<std::string>{"bytes", "elapsed", "status", "cached"}));
  EXPECT_EQ(second.AsMap().Find("message")->AsString(), "Response: 404 Client Error");
  EXPECT_EQ(out_->Text().find("very-secret"), std::string::npos);
}

// The stub fails without any network traffic, so the address in the request is not contacted. The
// caller must get the stub's own error back.
TEST_F(AccessLogTest, TransportFailuresAreRecordedAtErrorLevelAndPassedOn) {
  auto failing = std::make_shared<http::TransportFunc>(
      [](const http::Request&) -> core::Result<http::Response> { return core::Fail("connection refused"); });
  AccessLogRoundTripper layer(logger_, log::kTrace, failing);
  auto req = http::NewRequest(core::Background(), "GET", "http://127.0.0.1:1/x");
  ASSERT_TRUE(req);
  auto resp = layer.RoundTrip(*req);
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().Message(), "connection refused");
  auto record = Record(0);
  EXPECT_EQ(Keys(record),
            (std::vector<std::string>{"level", "error", "httpRequest", "httpResponse", "time", "message"}));
  EXPECT_EQ(record.AsMap().Find("level")->AsString(), "error");
  // Without a response there is no status or size to record, only the time taken.
  EXPECT_EQ(Keys(*record.AsMap().Find("httpResponse")), (std::vector<std::string>{"elapsed"}));
  EXPECT_EQ(record.AsMap().Find("message")->AsString(), "Response: error");
}

TEST_F(AccessLogTest, PasswordInTheURLIsMasked) {
  server_.On("GET", "/ok", {200, {}, "hello"});
  AccessLogRoundTripper rt(logger_, log::kTrace, http::DefaultTransport());
  std::string target = server_.URL();
  // The credentials go right behind the "//", where a URL keeps its user part.
  target.insert(target.find("//") + 2, "robot:pa55word@");
  auto req = http::NewRequest(core::Background(), "GET", target + "/ok");
  ASSERT_TRUE(req);
  ASSERT_TRUE(rt.RoundTrip(*req));
  const platform::value::Value record = Record(0);
  const auto& request = *record.AsMap().Find("httpRequest");
  EXPECT_EQ(request.AsMap().Find("requestURL")->AsString(),
            target.replace(target.find("pa55word"), 8, "xxxxx") + "/ok");
  // The whole log text is searched, so the password may not turn up in another field either.
  EXPECT_EQ(out_->Text().find("pa55word"), std::string::npos);
}

}  // namespace
}  // namespace ambrell::logs
