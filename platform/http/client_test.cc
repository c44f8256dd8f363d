#include "platform/http/client.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/http/curl_transport.h"
#include "platform/http/testkit/fake_server.h"

namespace platform::http {
namespace {

using namespace std::chrono_literals;
using testkit::FakeServer;
using testkit::ScriptedResponse;

// A client whose transport resolves the given names to loopback.
Client ClientFor(std::vector<std::string> resolve = {}) {
  CurlOptions o;
  o.proxy = nullptr;
  o.resolve = std::move(resolve);
  Client c;
  c.transport = std::make_shared<CurlTransport>(o);
  return c;
}

ScriptedResponse Redirect(int status, std::string location) {
  ScriptedResponse r;
  r.status = status;
  r.header.Set("Location", std::move(location));
  return r;
}

class OneShot final : public Reader {
 public:
  explicit OneShot(std::string data) : inner_(std::move(data)) {}
  core::Result<size_t> Read(std::span<char> b) override { return inner_.Read(b); }

 private:
  BytesReader inner_;
};

TEST(Client, RedirectsChangeMethodAndBodyAsGoDoes) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  Client client = ClientFor();
  struct Case {
    int status;
    std::string method;
    bool one_shot_body;
    std::string want_method;  // at /to; "" when the redirect is not followed
    std::string want_body;
  };
  const Case cases[] = {
      {301, "POST", false, "GET", ""},      {302, "POST", false, "GET", ""},
      {303, "PUT", false, "GET", ""},       {302, "HEAD", false, "HEAD", ""},
      {303, "GET", false, "GET", ""},       {302, "DELETE", false, "GET", ""},
      {307, "POST", false, "POST", "data"}, {308, "PUT", false, "PUT", "data"},
      {307, "POST", true, "", ""},  // the body cannot be sent again: the 307 itself is the answer
  };
  for (const Case& c : cases) {
    fake.Reset();
    fake.On("", "/from", Redirect(c.status, "/to"));
    fake.On("", "/to", {.status = 200, .body = "landed"});
    auto req = NewRequest({}, c.method, fake.URL() + "/from");
    ASSERT_TRUE(req);
    if (c.method != "GET" && c.method != "HEAD" && c.method != "DELETE") {
      if (c.one_shot_body) {
        req->SetBody(std::make_unique<OneShot>("data"), 4);
      } else {
        req->SetBody("data");
      }
    }
    auto resp = client.Do(*req);
    std::string label = std::to_string(c.status) + " " + c.method;
    ASSERT_TRUE(resp.has_value()) << label << ": " << resp.error().Message();
    auto reqs = fake.Requests();
    if (c.want_method.empty()) {
      EXPECT_EQ(resp->status_code, c.status) << label;
      EXPECT_EQ(reqs.size(), 1u) << label;
      continue;
    }
    EXPECT_EQ(resp->status_code, 200) << label;
    ASSERT_EQ(reqs.size(), 2u) << label;
    EXPECT_EQ(reqs[1].path, "/to");
    EXPECT_EQ(reqs[1].method, c.want_method) << label;
    EXPECT_EQ(reqs[1].body, c.want_body) << label;
    EXPECT_EQ(resp->request.url.String(), fake.URL() + "/to") << label;
    EXPECT_EQ(resp->request.method, c.want_method) << label;
  }
}

TEST(Client, SensitiveHeadersStayWithTheOriginalHostAndItsSubdomains) {
  FakeServer a;
  FakeServer b;
  ASSERT_FALSE(a.Start());
  ASSERT_FALSE(b.Start());
  std::string pa = std::to_string(a.Port());
  std::string pb = std::to_string(b.Port());
  Client client = ClientFor({"api.test:" + pa + ":127.0.0.1", "sub.api.test:" + pa + ":127.0.0.1",
                             "other.test:" + pa + ":127.0.0.1", "api.test:" + pb + ":127.0.0.1"});
  struct Case {
    std::string location;
    bool keeps_secrets;
  };
  const Case cases[] = {
      {"/same", true},
      {"http://api.test:" + pa + "/same-host", true},
      {"http://sub.api.test:" + pa + "/subdomain", true},
      {"http://other.test:" + pa + "/other-host", false},
      {"http://api.test:" + pb + "/other-port", false},
  };
  for (const Case& c : cases) {
    a.Reset();
    b.Reset();
    a.On("GET", "/start", Redirect(302, c.location));
    a.On("", "/", {.status = 200, .body = "ok"});
    b.On("", "/", {.status = 200, .body = "ok"});
    auto req = NewRequest({}, "GET", "http://api.test:" + pa + "/start");
    ASSERT_TRUE(req);
    req->header.Set("Authorization", "Bearer secret");
    req->header.Set("Cookie", "session=1");
    req->header.Set("X-Trace", "kept");
    auto resp = client.Do(*req);
    ASSERT_TRUE(resp.has_value()) << c.location << ": " << resp.error().Message();
    auto landed = a.RequestCount() == 2 ? a.Requests()[1] : b.Requests().at(0);
    EXPECT_EQ(landed.header.Has("Authorization"), c.keeps_secrets) << c.location;
    EXPECT_EQ(landed.header.Has("Cookie"), c.keeps_secrets) << c.location;
    EXPECT_EQ(landed.header.Get("X-Trace"), "kept") << c.location;
    EXPECT_EQ(landed.header.Get("Referer"), "http://api.test:" + pa + "/start") << c.location;
  }
}

TEST(Client, SecretsDroppedOnceAreNotRecoveredByALaterHop) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  std::string p = std::to_string(fake.Port());
  Client client = ClientFor({"api.test:" + p + ":127.0.0.1", "evil.test:" + p + ":127.0.0.1"});
  fake.On("GET", "/start", Redirect(302, "http://evil.test:" + p + "/one"));
  fake.On("GET", "/one", Redirect(302, "/two"));  // evil.test to evil.test
  fake.On("GET", "/two", Redirect(302, "http://api.test:" + p + "/home"));
  fake.On("GET", "/home", {.status = 200});
  auto req = NewRequest({}, "GET", "http://api.test:" + p + "/start");
  ASSERT_TRUE(req);
  req->header.Set("Authorization", "Bearer secret");
  auto resp = client.Do(*req);
  ASSERT_TRUE(resp.has_value()) << resp.error().Message();
  auto reqs = fake.Requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_FALSE(reqs[1].header.Has("Authorization"));
  EXPECT_FALSE(reqs[2].header.Has("Authorization"));
  EXPECT_EQ(reqs[3].header.Get("Authorization"), "Bearer secret");  // back on the original host
}

TEST(Client, StopsAfterTenRedirects) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  for (int i = 0; i < 12; ++i) fake.On("GET", "/r" + std::to_string(i), Redirect(302, "/r" + std::to_string(i + 1)));
  Client client = ClientFor();
  auto resp = client.Get({}, fake.URL() + "/r0");
  ASSERT_FALSE(resp.has_value());
  EXPECT_EQ(resp.error().Message(), "Get \"/r10\": stopped after 10 redirects");
  EXPECT_EQ(fake.RequestCount(), 10u);
}

TEST(Client, CheckRedirectCanStopOrHandBackTheRedirect) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.On("GET", "/from", {.status = 302, .header = {{"Location", "/to"}}, .body = "moved"});
  fake.On("GET", "/to", {.status = 200});
  Client client = ClientFor();

  client.check_redirect = [](Request&, std::span<const Request>) { return kErrUseLastResponse; };
  auto last = client.Get({}, fake.URL() + "/from");
  ASSERT_TRUE(last.has_value()) << last.error().Message();
  EXPECT_EQ(last->status_code, 302);
  EXPECT_EQ(*ReadAll(*last->body), "moved");

  const core::Error refused = core::New("no redirects please");
  std::vector<std::string> seen;
  client.check_redirect = [&](Request& next, std::span<const Request> via) {
    seen.push_back(next.url.String() + " via " + std::to_string(via.size()));
    return refused;
  };
  auto err = client.Get({}, fake.URL() + "/from");
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error().Message(), "Get \"/to\": no redirects please");
  EXPECT_TRUE(core::Is(err.error(), refused));
  EXPECT_EQ(seen, std::vector<std::string>{fake.URL() + "/to via 1"});
  EXPECT_EQ(fake.RequestCount(), 2u);
}

TEST(Client, ARedirectWithoutLocationIsTheAnswer) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.On("GET", "/x", {.status = 302, .body = "nowhere"});
  auto resp = ClientFor().Get({}, fake.URL() + "/x");
  ASSERT_TRUE(resp.has_value());
  EXPECT_EQ(resp->status_code, 302);
  EXPECT_EQ(*ReadAll(*resp->body), "nowhere");
}

TEST(Client, TimeoutWhileAwaitingTheHeader) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.On("GET", "/slow", {.status = 200, .delay = 10s});
  Client client = ClientFor();
  client.timeout = 200ms;
  auto start = std::chrono::steady_clock::now();
  auto resp = client.Get({}, fake.URL() + "/slow");
  ASSERT_FALSE(resp.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(
      resp.error().Message(),
      "Get \"" + fake.URL() + "/slow\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
  EXPECT_TRUE(core::Is(resp.error(), core::kErrDeadlineExceeded));
  EXPECT_TRUE(core::IsTimeout(resp.error()));
}

TEST(Client, TimeoutCoversReadingTheBody) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.OnFunc("GET", "/trickle", [&fake](const ServerRequest&, ServerResponse& out) {
    out.stream = [&fake](const std::function<bool(std::string_view)>& write) {
      if (!write("first")) return false;
      fake.WaitForShutdown(30s);
      return false;
    };
  });
  Client client = ClientFor();
  client.timeout = 300ms;
  auto resp = client.Get({}, fake.URL() + "/trickle");
  ASSERT_TRUE(resp.has_value()) << resp.error().Message();
  auto all = ReadAll(*resp->body);
  ASSERT_FALSE(all.has_value());
  EXPECT_EQ(all.error().Message(),
            "context deadline exceeded (Client.Timeout or context cancellation while reading body)");
  EXPECT_TRUE(core::Is(all.error(), core::kErrDeadlineExceeded));
}

TEST(Client, CallerCancellationIsReported) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.On("GET", "/slow", {.status = 200, .delay = 10s});
  auto [ctx, cancel] = core::WithCancel(core::Background());
  std::thread t([cancel = cancel] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  auto resp = ClientFor().Get(ctx, fake.URL() + "/slow");
  t.join();
  ASSERT_FALSE(resp.has_value());
  EXPECT_EQ(resp.error().Message(), "Get \"" + fake.URL() + "/slow\": context canceled");
}

TEST(Client, UrlCredentialsBecomeBasicAuthAndStayOutOfErrors) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.On("GET", "/", {.status = 200});
  std::string host = fake.Address();
  auto resp = ClientFor().Get({}, "http://user:pass@" + host + "/");
  ASSERT_TRUE(resp.has_value()) << resp.error().Message();
  EXPECT_EQ(fake.Requests().at(0).header.Get("Authorization"), "Basic dXNlcjpwYXNz");

  int port;
  {
    FakeServer gone;
    ASSERT_FALSE(gone.Start());
    port = gone.Port();
  }
  auto err = ClientFor().Get({}, "http://user:pass@127.0.0.1:" + std::to_string(port) + "/x");
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error().Message(), "Get \"http://user:***@127.0.0.1:" + std::to_string(port) +
                                       "/x\": dial tcp 127.0.0.1:" + std::to_string(port) +
                                       ": connect: connection refused");
}

TEST(Client, PostSendsTypeAndBody) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.On("POST", "/submit", {.status = 201});
  auto resp = ClientFor().Post({}, fake.URL() + "/submit", "application/json", "{\"a\":1}");
  ASSERT_TRUE(resp.has_value()) << resp.error().Message();
  EXPECT_EQ(resp->status, "201 Created");
  auto got = fake.Requests().at(0);
  EXPECT_EQ(got.header.Get("Content-Type"), "application/json");
  EXPECT_EQ(got.body, "{\"a\":1}");
}

TEST(Client, BadUrlsFailBeforeSending) {
  auto resp = ClientFor().Get({}, "://nope");
  ASSERT_FALSE(resp.has_value());
  EXPECT_EQ(resp.error().Message(), "parse \"://nope\": missing protocol scheme");
}

}  // namespace
}  // namespace platform::http
