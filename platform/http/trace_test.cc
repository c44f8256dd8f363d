/*
 * Checks which stages the transport reports through ClientTrace for a fresh connection, a reused
 * one, a host given as an address, and a refused connection. Seen turns the hook calls into a list
 * of strings, so a test compares the whole sequence and also catches a stage that should not have
 * been reported. The made-up host names are mapped to loopback by the transport's resolve option.
 */
#include "platform/http/trace.h"

#include <gtest/gtest.h>

#include "platform/http/curl_transport.h"
#include "platform/http/testkit/fake_server.h"

namespace platform::http {
namespace {

// The stages one request reported, in order.
struct Seen {
  std::vector<std::string> events;
  std::vector<std::string> addrs;
  ClientTrace::TimePoint dns_start{}, dns_done{}, wrote{};

  // The hooks capture this, so the Seen must stay in place and outlive the requests that carry
  // them.
  std::shared_ptr<ClientTrace> Hooks() {
    auto t = std::make_shared<ClientTrace>();
    t->dns_start = [this](auto at, const std::string& host) {
      events.push_back("dns_start " + host);
      dns_start = at;
    };
    t->dns_done = [this](auto at, const std::vector<std::string>& a, const core::Error& err) {
      // A failed look-up adds its message to the event, so it cannot pass for a plain "dns_done".
      events.push_back(err ? "dns_done " + err.Message() : "dns_done");
      addrs = a;
      dns_done = at;
    };
    t->tls_handshake_start = [this](auto) { events.push_back("tls_start"); };
    t->tls_handshake_done = [this](auto, const core::Error&) { events.push_back("tls_done"); };
    t->wrote_request = [this](auto at) {
      events.push_back("wrote_request");
      wrote = at;
    };
    return t;
  }
};

TEST(ClientTraceTest, StagesOfFreshAndReusedConnections) {
  testkit::FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.On("GET", "/", {.status = 204});
  const std::string port = std::to_string(fake.Port());
  // The entry includes the port, so the server must be started before the transport is made.
  CurlTransport transport({.resolve = {"probe.test:" + port + ":127.0.0.1"}});

  auto send = [&](const std::string& url, Seen& seen) {
    auto req = NewRequest(WithClientTrace(core::Background(), seen.Hooks()), "GET", url);
    // A failing ASSERT leaves only this lambda, not the test that calls it.
    ASSERT_TRUE(req);
    auto resp = transport.RoundTrip(*req);
    ASSERT_TRUE(resp) << resp.error().Message();
    EXPECT_EQ(resp->status_code, 204);
  };

  Seen fresh;
  send("http://probe.test:" + port + "/", fresh);
  EXPECT_EQ(fresh.events, (std::vector<std::string>{"dns_start probe.test", "dns_done", "wrote_request"}));
  EXPECT_EQ(fresh.addrs, std::vector<std::string>{"127.0.0.1"});
  // Less-or-equal, because two stages may fall on the same clock tick.
  EXPECT_LE(fresh.dns_start, fresh.dns_done);
  EXPECT_LE(fresh.dns_done, fresh.wrote);

  // The kept connection needs no look-up.
  Seen reused;
  send("http://probe.test:" + port + "/", reused);
  EXPECT_EQ(reused.events, std::vector<std::string>{"wrote_request"});

  // Nor does an address.
  Seen literal;
  send(fake.URL() + "/", literal);
  EXPECT_EQ(literal.events, std::vector<std::string>{"wrote_request"});

  // A request without hooks is untouched by them.
  auto plain = NewRequest(core::Background(), "GET", fake.URL() + "/");
  ASSERT_TRUE(plain);
  EXPECT_EQ(ContextClientTrace(plain->context), nullptr);
  EXPECT_TRUE(transport.RoundTrip(*plain));
}

TEST(ClientTraceTest, RefusedConnectionReportsTheLookUpOnly) {
  int port;
  {
    // Borrows a free port: the server is gone after this block, so a connection to that port
    // should be refused.
    LoopbackServer s;
    ASSERT_FALSE(s.Start());
    port = s.Port();
  }
  CurlTransport transport({.resolve = {"gone.test:" + std::to_string(port) + ":127.0.0.1"}});
  Seen seen;
  auto req = NewRequest(WithClientTrace(core::Background(), seen.Hooks()), "GET",
                        "http://gone.test:" + std::to_string(port) + "/");
  ASSERT_TRUE(req);
  EXPECT_FALSE(transport.RoundTrip(*req));
  // The look-up itself succeeds, so dns_done carries no message; wrote_request is absent because
  // no connection was made.
  EXPECT_EQ(seen.events, (std::vector<std::string>{"dns_start gone.test", "dns_done"}));
}

}  // namespace
}  // namespace platform::http
