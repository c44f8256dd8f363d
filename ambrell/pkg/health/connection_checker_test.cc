/*
 * Runs the checker against local servers and compares the records it returns. The cases cover a
 * matching status with its timings, a name look-up, four ways to fail, and the callback port that
 * the checker binds itself. The last test needs no network: it builds a request from a probe and
 * renders a probe and a result through templates.
 */
#include "ambrell/pkg/health/connection_checker.h"

#include <gtest/gtest.h>

#include "platform/http/curl_transport.h"
#include "platform/http/server.h"
#include "platform/http/testkit/fake_server.h"
#include "platform/template/template.h"

namespace ambrell::health {
namespace {

using platform::http::testkit::FakeServer;
using std::chrono::milliseconds;

ServerInfo Probe(std::string method, const std::string& url, int status) {
  ServerInfo probe;
  probe.method = std::move(method);
  // Dereferenced unchecked, so the url given must parse.
  probe.url = *platform::url::Parse(url);
  probe.status_code = status;
  return probe;
}

bool WholeMilliseconds(std::chrono::nanoseconds d) { return d.count() % 1000000 == 0; }

void ExpectWholeMilliseconds(const Details& d) {
  EXPECT_TRUE(WholeMilliseconds(d.wall_elapsed));
  EXPECT_TRUE(WholeMilliseconds(d.dns_elapsed));
  EXPECT_TRUE(WholeMilliseconds(d.tls_elapsed));
  EXPECT_TRUE(WholeMilliseconds(d.response_elapsed));
}

// A port nothing listens on: bound once, then released.
int FreePort() {
  platform::http::LoopbackServer s;
  // A Status tests true when it holds an error, so EXPECT_FALSE asserts success here and in the
  // tests below.
  EXPECT_FALSE(s.Start());
  int port = s.Port();
  EXPECT_FALSE(s.Shutdown(std::chrono::seconds(1)));
  return port;
}

TEST(ConnectionCheckerTest, WorkingServerWithItsTimings) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  // The probe below expects this 404, which shows that a match makes a probe OK, not a 2xx status.
  // The 30 ms delay gives the timing checks a lower bound.
  fake.On("", "/", {.status = 404, .body = "{\"error\":\"not here\"}", .delay = milliseconds(30)});
  ConnectionChecker checker = NewConnectionChecker({WithConnectionCheckerUserAgent("veltrane", "5.1.13")});

  ServerInfo probe = Probe("HEAD", fake.URL() + "/", 404);
  probe.header.Set("X-Request-ID", "01ARZ3NDEKTSV4RRFFQ69G5FAV");
  Details by_ip = checker.CheckConnection(platform::core::Background(), probe);
  EXPECT_EQ(by_ip.Status(), "OK");
  EXPECT_FALSE(by_ip.Err());
  EXPECT_GE(by_ip.wall_elapsed, milliseconds(30));
  EXPECT_GE(by_ip.response_elapsed, milliseconds(30));
  // The response span lies inside the wall span, and rounding keeps that order: 30.4 and 30.6 ms
  // become 30 and 31, never the reverse.
  EXPECT_LE(by_ip.response_elapsed, by_ip.wall_elapsed);
  EXPECT_EQ(by_ip.host, "");  // an address is not looked up
  EXPECT_EQ(by_ip.tls_elapsed.count(), 0);
  ExpectWholeMilliseconds(by_ip);

  // The second request the checker builds for the proxy question is never sent, so the server sees
  // just one.
  ASSERT_EQ(fake.RequestCount(), 1u);
  auto sent = fake.Requests().at(0);
  EXPECT_EQ(sent.method, "HEAD");
  EXPECT_EQ(sent.header.Get("User-Agent"), "veltrane/5.1.13 (check connect)");
  EXPECT_EQ(sent.header.Get("X-Request-ID"), "01ARZ3NDEKTSV4RRFFQ69G5FAV");
}

TEST(ConnectionCheckerTest, NamedHostIsLookedUp) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.On("GET", "/v2/", {.status = 404});
  const std::string port = std::to_string(fake.Port());
  // A fixed name resolution stands in for the name service.
  auto client = std::make_shared<platform::http::Client>(*NewConnectionChecker().client);
  // Only the transport of the copied client is swapped; its overall time-out and redirect rule
  // stay those of the factory. The entry maps host and port to an address.
  client->transport = std::make_shared<platform::http::CurlTransport>(
      platform::http::CurlOptions{.resolve = {"api.probe.test:" + port + ":127.0.0.1"}});
  ConnectionChecker checker = NewConnectionChecker({WithConnectionCheckerClient(client)});
  Details d = checker.CheckConnection(platform::core::Background(),
                                      Probe("GET", "http://api.probe.test:" + port + "/v2/", 404));
  EXPECT_EQ(d.Status(), "OK");
  EXPECT_EQ(d.host, "api.probe.test");
  EXPECT_EQ(d.addrs, std::vector<std::string>{"127.0.0.1"});
  EXPECT_FALSE(d.dns_err);
  // Holds only where the environment names no proxy for this host, because the checker asks the
  // environment and not the client.
  EXPECT_EQ(d.proxy_url, "");
  ExpectWholeMilliseconds(d);
}

TEST(ConnectionCheckerTest, FailuresAndTheirStatusWords) {
  FakeServer redirecting;
  ASSERT_FALSE(redirecting.Start());
  redirecting.On("", "/", {.status = 302, .header = {{"Location", "/elsewhere"}}});
  redirecting.On("", "/elsewhere", {.status = 200});

  FakeServer slow;
  ASSERT_FALSE(slow.Start());
  slow.OnFunc("", "/", [&slow](const platform::http::ServerRequest&, platform::http::ServerResponse& resp) {
    // Keeps the handler waiting for up to 3 s, ten times the 300 ms budget below, so the client
    // gives up first.
    slow.WaitForShutdown(milliseconds(3000));
    resp.status = 200;
  });

  // Only the time-out probe runs on a short budget: the others load the
  // trusted certificates, which can take longer than that on a busy machine.
  ConnectionChecker checker = NewConnectionChecker();
  // Copied because the checker exposes its client as const; the copy keeps the other settings and
  // shares the transport.
  auto quick = std::make_shared<platform::http::Client>(*NewConnectionChecker().client);
  quick->timeout = milliseconds(300);
  ConnectionChecker impatient = NewConnectionChecker({WithConnectionCheckerClient(quick)});

  // A redirect is the answer: not followed, and a different status.
  Details moved = checker.CheckConnection(platform::core::Background(), Probe("GET", redirecting.URL() + "/", 200));
  EXPECT_EQ(moved.Status(), "Bad Response");
  ASSERT_TRUE(moved.Err());
  EXPECT_EQ(moved.Err().Message(), "expected status 200 but got 302: Found");
  // The code carried by the error is the one received, 302, not the expected 200.
  EXPECT_EQ(platform::core::StatusCode(moved.Err()), 302);
  EXPECT_EQ(redirecting.RequestCount(), 1u);

  // Nothing listening.
  Details closed = checker.CheckConnection(platform::core::Background(),
                                           Probe("HEAD", "http://127.0.0.1:" + std::to_string(FreePort()) + "/", 200));
  EXPECT_EQ(closed.Status(), "Failed");
  ASSERT_TRUE(closed.err);
  EXPECT_NE(closed.err.Message().find("connection refused"), std::string::npos) << closed.err.Message();
  // err holds the refused connection, while Err() returns check_err, which stays empty because no
  // response was checked.
  EXPECT_FALSE(closed.Err());

  // TLS spoken to a plain HTTP server: the handshake fails.
  Details plain = checker.CheckConnection(platform::core::Background(),
                                          Probe("GET", "https://" + redirecting.Address() + "/", 302));
  // 302 is what this server answers over plain HTTP, so a status mismatch cannot be what fails
  // here.
  EXPECT_EQ(plain.Status(), "Failed");
  // The handshake hook fills tls_err and the failed send fills err, so one fault shows up in both.
  ASSERT_TRUE(plain.tls_err);
  EXPECT_TRUE(plain.err);
  EXPECT_NE(plain.tls_start, Details::TimePoint{});
  EXPECT_TRUE(WholeMilliseconds(plain.tls_elapsed));

  // The time-out ends the exchange before any response.
  auto begun = std::chrono::steady_clock::now();
  Details late = impatient.CheckConnection(platform::core::Background(), Probe("GET", slow.URL() + "/", 200));
  // The bound lies between the 300 ms budget and the 3000 ms handler wait, so meeting it shows
  // that the time-out ended the call.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, milliseconds(2500));
  EXPECT_EQ(late.Status(), "Failed");
  ASSERT_TRUE(late.err);
  EXPECT_NE(late.err.Message().find("Client.Timeout"), std::string::npos) << late.err.Message();
  // Both durations are written only once a response is in, so the time spent waiting is not
  // reported.
  EXPECT_EQ(late.wall_elapsed.count(), 0);
  EXPECT_EQ(late.response_elapsed.count(), 0);
  EXPECT_FALSE(late.Err());
}

TEST(ConnectionCheckerTest, CallbackPortIsBoundAndServed) {
  ConnectionChecker checker = NewConnectionChecker();
  int port = FreePort();
  Details free_port = checker.CheckConnection(platform::core::Background(),
                                              Probe("HEAD", "http://localhost:" + std::to_string(port) + "/", 200));
  // The port was free beforehand, so the 200 has to come from the server the checker started for
  // this probe.
  EXPECT_EQ(free_port.Status(), "OK") << (free_port.err ? free_port.err.Message() : "");
  EXPECT_EQ(free_port.host, "localhost");
  EXPECT_FALSE(free_port.addrs.empty());

  // Once the probe is over the port is free again.
  platform::http::LoopbackServer taken({.host = "127.0.0.1", .port = port});
  // This server keeps the port until the test ends, which forces the checker's own bind to fail
  // below.
  ASSERT_FALSE(taken.Start());
  Details busy = checker.CheckConnection(platform::core::Background(),
                                         Probe("HEAD", "http://localhost:" + std::to_string(port) + "/", 200));
  EXPECT_EQ(busy.Status(), "Failed");
  ASSERT_TRUE(busy.err);
  EXPECT_NE(busy.err.Message().find("cannot bind"), std::string::npos) << busy.err.Message();
  // The bind fails before the clock is started, so there is no wall time.
  EXPECT_EQ(busy.wall_elapsed.count(), 0);
}

TEST(ServerInfoTest, RequestAndTemplateView) {
  ServerInfo probe = Probe("POST", "https://auth.example.com:8443/oauth/token", 200);
  probe.header.Set("Content-Type", "application/x-www-form-urlencoded");
  probe.body = "grant_type=client_credentials";
  auto req = probe.NewRequest();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->method, "POST");
  EXPECT_EQ(req->url.String(), "https://auth.example.com:8443/oauth/token");
  EXPECT_EQ(req->header.Get("Content-Type"), "application/x-www-form-urlencoded");
  // The length of the body text: 10 for "grant_type", 1 for "=", 18 for "client_credentials".
  EXPECT_EQ(req->content_length, 29);

  platform::tmpl::Template t("ping");
  // Inside the with block the dot is the request view. Hostname drops the port 8443, and Proto is
  // the view's fixed text.
  ASSERT_FALSE(t.Parse("PING {{ with .NewRequest }}{{ .URL.Hostname }} ({{ .Proto }}){{ end }}\n"));
  std::string out;
  ASSERT_FALSE(t.Execute(out, platform::value::Ref(probe)));
  EXPECT_EQ(out, "PING auth.example.com (HTTP/1.1)\n");

  Details d;
  // 1204 ms prints as 1.204s. No error field is set, so Status gives "OK".
  d.wall_elapsed = milliseconds(1204);
  platform::tmpl::Template pong("pong");
  ASSERT_FALSE(pong.Parse("PONG time={{ .WallElapsed }} {{ .Status }}\n"));
  out.clear();
  ASSERT_FALSE(pong.Execute(out, platform::value::Ref(d)));
  EXPECT_EQ(out, "PONG time=1.204s OK\n");
}

}  // namespace
}  // namespace ambrell::health
