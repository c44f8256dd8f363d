#include "platform/http/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "platform/http/curl_transport.h"

namespace platform::http {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<CurlTransport> DirectTransport() {
  CurlOptions o;
  o.proxy = nullptr;
  return std::make_shared<CurlTransport>(o);
}

core::Result<std::pair<int, std::string>> Fetch(Transport& t, const std::string& url) {
  auto req = NewRequest({}, "GET", url);
  if (!req) return core::Fail(req.error());
  auto resp = t.RoundTrip(*req);
  if (!resp) return core::Fail(resp.error());
  auto body = ReadAll(*resp->body);
  if (!body) return core::Fail(body.error());
  return std::pair<int, std::string>(resp->status_code, *body);
}

TEST(LoopbackServer, RefusesHostsBeyondLoopback) {
  for (std::string host : {"0.0.0.0", "", "::", "10.1.2.3", "192.168.0.1", "example.com", "127.0.0.2"}) {
    LoopbackServer s(ServerOptions{.host = host});
    core::Status err = s.Start();
    ASSERT_TRUE(err) << host;
    EXPECT_EQ(err.Message(), "loopback server: host \"" + host + "\" is not a loopback address");
    EXPECT_FALSE(s.Running());
  }
}

TEST(LoopbackServer, BindsTheFirstFreePortOrTheOneGiven) {
  LoopbackServer first;
  ASSERT_FALSE(first.Start());
  EXPECT_GT(first.Port(), 0);
  EXPECT_EQ(first.Address(), "127.0.0.1:" + std::to_string(first.Port()));
  EXPECT_TRUE(first.Running());

  LoopbackServer clash(ServerOptions{.port = first.Port()});
  core::Status err = clash.Start();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "loopback server: cannot bind 127.0.0.1:" + std::to_string(first.Port()));

  int port = first.Port();
  ASSERT_FALSE(first.Shutdown(5s));
  EXPECT_FALSE(first.Running());
  LoopbackServer again(ServerOptions{.host = "localhost", .port = port});
  again.Handle("/", [](const ServerRequest&, ServerResponse& out) { out.body = "again"; });
  ASSERT_FALSE(again.Start());
  EXPECT_EQ(again.Address(), "127.0.0.1:" + std::to_string(port));
  auto t = DirectTransport();
  auto got = Fetch(*t, again.BaseURL() + "/");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->second, "again");
}

TEST(LoopbackServer, ServesIpv6Loopback) {
  LoopbackServer s(ServerOptions{.host = "::1"});
  s.Handle("/", [](const ServerRequest& req, ServerResponse& out) { out.body = req.remote_address; });
  if (core::Status err = s.Start()) GTEST_SKIP() << "no IPv6 loopback here: " << err.Message();
  EXPECT_EQ(s.Address(), "[::1]:" + std::to_string(s.Port()));
  auto t = DirectTransport();
  auto got = Fetch(*t, s.BaseURL() + "/");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(got->second.starts_with("[::1]:")) << got->second;
}

TEST(LoopbackServer, RoutesLikeAServeMux) {
  LoopbackServer s;
  auto answer = [](std::string name) {
    return [name](const ServerRequest& req, ServerResponse& out) { out.body = name + " " + req.path; };
  };
  s.Handle("/api/", answer("subtree"));
  s.Handle("/api/items", answer("exact"));
  s.Handle("/api/items/", answer("deeper"));
  s.Handle("/boom", [](const ServerRequest&, ServerResponse&) { throw std::runtime_error("bad handler"); });
  ASSERT_FALSE(s.Start());
  auto t = DirectTransport();
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"/api/items", 200, "exact /api/items"},
      {"/api/items/7?x=1", 200, "deeper /api/items/7"},
      {"/api/other", 200, "subtree /api/other"},
      {"/api", 404, "404 page not found\n"},
      {"/nothing", 404, "404 page not found\n"},
      {"/boom", 500, "internal error: bad handler\n"},
  };
  for (const Case& c : cases) {
    auto got = Fetch(*t, s.BaseURL() + c.path);
    ASSERT_TRUE(got.has_value()) << c.path << ": " << got.error().Message();
    EXPECT_EQ(got->first, c.status) << c.path;
    EXPECT_EQ(got->second, c.body) << c.path;
  }
}

TEST(LoopbackServer, ShutdownLetsARequestInProgressFinish) {
  LoopbackServer s;
  std::promise<void> entered;
  s.Handle("/slow", [&](const ServerRequest&, ServerResponse& out) {
    entered.set_value();
    std::this_thread::sleep_for(300ms);
    out.body = "finished";
  });
  ASSERT_FALSE(s.Start());
  auto t = DirectTransport();
  std::string url = s.BaseURL() + "/slow";
  auto pending = std::async(std::launch::async, [&] { return Fetch(*t, url); });
  entered.get_future().wait();
  ASSERT_FALSE(s.Shutdown(5s));
  auto got = pending.get();
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->second, "finished");
  EXPECT_FALSE(Fetch(*t, url).has_value());  // no longer listening
}

TEST(LoopbackServer, ShutdownReportsRequestsThatOutliveTheLimit) {
  auto s = std::make_unique<LoopbackServer>();
  std::promise<void> entered;
  s->Handle("/stuck", [&](const ServerRequest&, ServerResponse& out) {
    entered.set_value();
    std::this_thread::sleep_for(1500ms);
  });
  ASSERT_FALSE(s->Start());
  auto t = DirectTransport();
  std::string url = s->BaseURL() + "/stuck";
  auto pending = std::async(std::launch::async, [&] { return Fetch(*t, url); });
  entered.get_future().wait();
  core::Status err = s->Shutdown(100ms);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "loopback server: requests still running after 100 ms");
  s.reset();  // waits for the handler
  EXPECT_TRUE(pending.get().has_value());
}

TEST(LoopbackServer, TimeOutsEndStalledAndIdleConnections) {
  LoopbackServer s(ServerOptions{.read_timeout = 200ms, .idle_timeout = 1s});
  s.Handle("/", [](const ServerRequest&, ServerResponse&) {});
  ASSERT_FALSE(s.Start());
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(s.Port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const char partial[] = "GET / HTTP/1.1\r\nHost: x\r\n";  // the header never ends
  ASSERT_GT(write(fd, partial, sizeof partial - 1), 0);
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  auto start = std::chrono::steady_clock::now();
  std::string answer;
  char buf[512];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) answer.append(buf, static_cast<size_t>(n));
  // The stalled request is refused once the read time-out passes, and the
  // connection is closed once it has been idle for the idle time-out.
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << answer;
  EXPECT_EQ(n, 0) << "the server should have closed the connection";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  close(fd);
}

}  // namespace
}  // namespace platform::http
