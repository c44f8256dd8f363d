/*
 * Tests request identifiers at three levels: the text itself, the rule by which a context takes
 * one, and the header and context of a request sent through a wrapped transport to a fake server.
 * The first two tests pin clock and seed with FixedClock, so elapsed time cannot explain a
 * difference between identifiers. The third runs on the defaults and compares what the inner
 * transport saw with what the server recorded.
 */
#include "ambrell/pkg/middleware/request_id.h"

#include <gtest/gtest.h>

#include "platform/http/testkit/fake_server.h"

namespace ambrell::middleware {
namespace {

using namespace std::chrono_literals;

// If the return copies r, the copy takes the header name and both hooks but starts with a pool of
// its own.
RequestID FixedClock() {
  RequestID r;
  r.Now = [] { return std::chrono::system_clock::time_point(1700000000123ms); };
  r.Seed = [] { return uint64_t{42}; };
  return r;
}

TEST(RequestIDTest, IdentifiersWithinOneMillisecondIncrease) {
  RequestID r = FixedClock();
  auto a = r.NewRequestID();
  auto b = r.NewRequestID();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 26u);
  // Both calls read the same millisecond, so the order cannot come from the time part.
  EXPECT_LT(*a, *b);
  EXPECT_EQ(core::Ulid::Parse(*a)->Time(), 1700000000123u);
}

TEST(RequestIDTest, ContextRule) {
  RequestID r = FixedClock();
  auto fresh = r.Ctx(core::Background(), "");
  ASSERT_TRUE(fresh);
  std::string id = IDFromContext(*fresh);
  EXPECT_EQ(id.size(), 26u);
  auto same = r.Ctx(*fresh, id);
  EXPECT_EQ(IDFromContext(*same), id);
  auto replaced = r.Ctx(*fresh, "given");
  EXPECT_EQ(IDFromContext(*replaced), "given");
  // Unlike the call with id above, an empty id replaces the identifier already held.
  auto renewed = r.Ctx(*fresh, "");
  EXPECT_NE(IDFromContext(*renewed), id);
  EXPECT_EQ(IDFromContext(core::Background()), "");
}

TEST(RequestIDTest, OutgoingRequestsCarryTheIdentifierHeader) {
  http::testkit::FakeServer server;
  ASSERT_FALSE(server.Start());
  server.On("GET", "/", {200, {}, "ok"});

  struct Case {
    std::string header_name;
    std::string preset;  // a value the caller put in the header
  };
  const Case cases[] = {{"X-Request-ID", ""}, {"X-Request-ID", "01CALLERSET"}, {"x-trace-id", ""}};
  for (const Case& c : cases) {
    RequestID r;
    r.HeaderName = c.header_name;
    std::string seen_in_context;
    // Sits between the wrapper and the default transport, so it sees the copy that is sent, not
    // req.
    auto capture = std::make_shared<http::TransportFunc>([&](const http::Request& req) {
      seen_in_context = IDFromContext(req.context);
      return http::DefaultTransport()->RoundTrip(req);
    });
    auto transport = r.Transport(capture);
    auto req = http::NewRequest(core::Background(), "GET", server.URL() + "/");
    ASSERT_TRUE(req);
    // A context identifier alone does not stop a fresh one from being drawn.
    auto ctx = r.Ctx(req->context, "01STALE");
    *req = req->WithContext(*ctx);
    if (!c.preset.empty()) req->header.Set(c.header_name, c.preset);
    auto resp = transport->RoundTrip(*req);
    ASSERT_TRUE(resp) << resp.error().Message();

    auto recorded = server.Requests().back();
    std::string sent(recorded.header.Get(c.header_name));
    if (c.preset.empty()) {
      EXPECT_EQ(sent.size(), 26u) << c.header_name;
      EXPECT_TRUE(core::Ulid::Parse(sent));
    } else {
      EXPECT_EQ(sent, c.preset);
    }
    EXPECT_EQ(seen_in_context, sent);
    // A preset value must not be joined by a second one.
    EXPECT_EQ(recorded.header.Values(c.header_name).size(), 1u);
    // The caller's request is left as it was.
    EXPECT_EQ(std::string(req->header.Get(c.header_name)), c.preset);
    EXPECT_EQ(IDFromContext(req->context), "01STALE");
  }
}

}  // namespace
}  // namespace ambrell::middleware
