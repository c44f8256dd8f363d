/*
 * Checks which identifier a handler finds in its request's context once RequestIDHandler has
 * wrapped it. The first test sends real requests through a server with different header names; the
 * second calls the wrapper directly to compare two fresh identifiers.
 */
#include "ambrell/pkg/logs/request_id_handler.h"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/http/client.h"
#include "platform/http/testkit/fake_server.h"

namespace ambrell::logs {
namespace {

namespace http = platform::http;

// Header names match regardless of case, so "X-Request-Id" is found under "X-Request-ID". In the
// last case the configured name is Trace-Id, so an identifier sent under the default name is
// passed over and a fresh one is made.
TEST(RequestIDHandlerTest, IncomingRequestsCarryTheirIdentifierInTheirContext) {
  struct Case {
    const char* name;
    std::string header_name;  // of the middleware
    std::string sent_name;    // of the request header ("" for none)
    std::string sent;
    std::string want;  // "" for a fresh identifier
  };
  const Case cases[] = {
      {"no identifier", "X-Request-ID", "", "", ""},
      {"the client's identifier", "X-Request-ID", "X-Request-Id", "client-1", "client-1"},
      {"another header name", "Trace-Id", "Trace-Id", "t-7", "t-7"},
      {"the default name under another configured name", "Trace-Id", "X-Request-ID", "ignored", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http::testkit::FakeServer server;
    ASSERT_FALSE(server.Start());
    // The handler writes seen and the test reads it, both under this lock, so the check does not
    // depend on which thread runs the handler.
    std::mutex mu;
    std::string seen;
    middleware::RequestID ids;
    ids.HeaderName = c.header_name;
    server.OnFunc("GET", "/", RequestIDHandler(ids, [&](const http::ServerRequest& req, http::ServerResponse& resp) {
                    std::lock_guard lock(mu);
                    seen = middleware::IDFromContext(req.context);
                    resp.body = "ok";
                  }));
    auto req = http::NewRequest({}, "GET", server.URL() + "/");
    ASSERT_TRUE(req);
    if (!c.sent_name.empty()) req->header.Set(c.sent_name, c.sent);
    auto resp = http::Client{}.Do(*req);
    ASSERT_TRUE(resp) << resp.error().Message();
    EXPECT_EQ(resp->status_code, 200);
    // Nothing is added to the response.
    EXPECT_FALSE(resp->header.Has(c.header_name));
    std::lock_guard lock(mu);
    if (c.want.empty()) {
      // A fresh identifier cannot be predicted, so only the length of a ULID's text is checked.
      EXPECT_EQ(seen.size(), 26u) << seen;
    } else {
      EXPECT_EQ(seen, c.want);
    }
  }
}

TEST(RequestIDHandlerTest, EachRequestGetsItsOwnFreshIdentifier) {
  middleware::RequestID ids;
  std::vector<std::string> seen;
  // The test calls the handler on its own thread, so seen needs no lock here.
  auto handler = RequestIDHandler(ids, [&](const http::ServerRequest& req, http::ServerResponse&) {
    seen.push_back(middleware::IDFromContext(req.context));
  });
  http::ServerRequest req;
  http::ServerResponse resp;
  // The same request object is used twice, so an identifier left behind in it by the first call
  // would show.
  handler(req, resp);
  handler(req, resp);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0], seen[1]);
  // The caller's request keeps its own context.
  EXPECT_EQ(middleware::IDFromContext(req.context), "");
}

}  // namespace
}  // namespace ambrell::logs
