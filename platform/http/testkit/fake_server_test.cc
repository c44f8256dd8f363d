/*
 * Checks the fake server end to end with a curl client: whether a route, the queue or a 404
 * answers, what gets recorded, TLS with and without a trusted certificate, and shutdown during a
 * delay. Send performs one exchange and flattens its outcome into a Got, so the plain HTTP tests
 * compare simple values. Each test makes its own server, while the calls to Send share one
 * transport.
 */
#include "platform/http/testkit/fake_server.h"

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "platform/http/curl_transport.h"

namespace platform::http::testkit {
namespace {

using namespace std::chrono_literals;

// The outcome of one exchange. When no response came, status is -1 and body holds the error
// message.
struct Got {
  int status = 0;
  std::string body;
  std::string header;
};

Got Send(const FakeServer& fake, std::string_view method, std::string_view target, std::string body = "") {
  // Shared by all calls and deliberately not deleted, so no destructor runs for it at exit. The
  // initialisation of a local static is thread-safe, which allows calls from other threads.
  static CurlTransport* t = [] {
    CurlOptions o;
    o.proxy = nullptr;
    return new CurlTransport(o);
  }();
  auto req = NewRequest({}, method, fake.URL() + std::string(target));
  if (!body.empty()) req->SetBody(std::move(body));
  req->header.Set("X-Test", "yes");
  auto resp = t->RoundTrip(*req);
  if (!resp) return Got{-1, resp.error().Message(), ""};
  return Got{resp->status_code, ReadAll(*resp->body).value_or("?"), std::string(resp->header.Get("X-Scripted"))};
}

TEST(FakeServer, AnswersRoutesThenTheQueueThenNotFound) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  // Added before the exact route, so "/items/special" answering "exact" shows that the better
  // match wins, not the earlier one.
  fake.On("GET", "/items/", {.status = 200, .body = "subtree"});
  fake.On("GET", "/items/special", {.status = 200, .header = {{"X-Scripted", "1"}}, .body = "exact"});
  fake.On("", "/any", {.status = 202, .body = "any method"});
  fake.Enqueue({.status = 201, .body = "first"});
  fake.Enqueue({.status = 503, .body = "second"});

  struct Case {
    std::string method;
    std::string target;
    int status;
    std::string body;
  };
  // The order of the rows matters. The first two that match no route use up "first" and "second",
  // so the third finds the queue empty and gets the 404.
  const Case cases[] = {
      {"GET", "/items/special", 200, "exact"},
      {"GET", "/items/other", 200, "subtree"},
      {"DELETE", "/any", 202, "any method"},
      {"POST", "/items/special", 201, "first"},  // no POST route: the queue answers
      {"GET", "/elsewhere", 503, "second"},
      {"GET", "/elsewhere?x=1", 404, "fake server: nothing scripted for GET /elsewhere?x=1\n"},
  };
  for (const Case& c : cases) {
    Got got = Send(fake, c.method, c.target);
    EXPECT_EQ(got.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(got.body, c.body) << c.method << " " << c.target;
  }
  EXPECT_EQ(Send(fake, "GET", "/items/special").header, "1");
}

TEST(FakeServer, RecordsWhatItReceived) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.On("", "/", {.status = 204});
  Send(fake, "PUT", "/a/b%2Fc?q=1&r=%20", "payload");
  auto reqs = fake.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "PUT");
  // The path is kept as sent: %2F is not decoded into a slash, and the query is split off without
  // its "?".
  EXPECT_EQ(reqs[0].path, "/a/b%2Fc");
  EXPECT_EQ(reqs[0].raw_query, "q=1&r=%20");
  EXPECT_EQ(reqs[0].body, "payload");
  EXPECT_EQ(reqs[0].header.Get("X-Test"), "yes");
  EXPECT_EQ(reqs[0].header.Get("Host"), fake.Address());
  EXPECT_FALSE(reqs[0].header.Has("REMOTE_ADDR"));
  fake.Reset();
  EXPECT_EQ(fake.RequestCount(), 0u);
  EXPECT_EQ(Send(fake, "GET", "/").status, 404);  // routes are gone too
}

// Over TLS the same handlers answer, on kept-alive connections, to a client
// that trusts the certificate file (by address and by name); a client that
// trusts only the system's authorities is refused at the handshake.
TEST(FakeServer, ServesHttpsToClientsThatTrustItsCertificate) {
  FakeServer fake;
  ASSERT_FALSE(fake.StartTLS());
  ASSERT_TRUE(fake.URL().starts_with("https://127.0.0.1:")) << fake.URL();
  // Larger than the relay's 16384-byte buffer, so the body crosses the front in at least 7 pieces;
  // the 50000-byte request needs at least 4.
  fake.On("POST", "/echo", {.status = 201, .body = std::string(100000, 'x')});
  CurlOptions trusting;
  trusting.proxy = nullptr;
  trusting.ca_file = fake.CertificateFile();
  CurlTransport t(trusting);
  for (const std::string& base : {fake.URL(), "https://localhost:" + std::to_string(fake.Port())}) {
    for (int i = 0; i < 3; ++i) {
      auto req = NewRequest({}, "POST", base + "/echo");
      req->SetBody(std::string(50000, 'y'));
      auto resp = t.RoundTrip(*req);
      ASSERT_TRUE(resp) << resp.error().Message();
      EXPECT_EQ(resp->status_code, 201);
      EXPECT_EQ(ReadAll(*resp->body).value_or("").size(), 100000u);
    }
  }
  auto got = fake.Requests();
  // Two base URLs times three rounds each.
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].body, std::string(50000, 'y'));

  CurlOptions system;
  system.proxy = nullptr;
  system.ca_file.clear();
  CurlTransport refusing(system);
  auto req = NewRequest({}, "GET", fake.URL() + "/echo");
  auto resp = refusing.RoundTrip(*req);
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().Message().starts_with("tls: failed to verify certificate: ")) << resp.error().Message();
  // The front dials the backend only after a completed handshake, so the refused client adds no
  // record.
  EXPECT_EQ(fake.RequestCount(), 6u);
}

TEST(FakeServer, DelaysAreCutShortByShutdown) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.On("GET", "/slow", {.status = 200, .body = "late", .delay = 30s});
  // Send blocks until the answer arrives, so it runs on its own thread while this one shuts the
  // server down.
  auto pending = std::async(std::launch::async, [&] { return Send(fake, "GET", "/slow"); });
  // Shutdown must not begin before the request is in, or there would be no delay to cut short.
  ASSERT_TRUE(fake.WaitForRequests(1, 5s));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(fake.Shutdown(5s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // Ending the delay early does not drop the answer; the client still receives the scripted body.
  EXPECT_EQ(pending.get().body, "late");
}

}  // namespace
}  // namespace platform::http::testkit
