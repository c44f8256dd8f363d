/*
 * Drives CurlTransport through real HTTP exchanges with servers that run inside the test process,
 * and checks both what reaches the server and what comes back to the caller. Two kinds of server
 * take part: RawCapture keeps the request's exact bytes, for checks on the wire format, while
 * FakeServer hands over parsed requests and plays back scripted answers, slow, cut short or
 * stalled ones included. A test starts its server, builds a request for the server's URL, calls
 * RoundTrip and then reads the body, which is what moves the transfer forward once the header is
 * in. The server is declared before the transport, so it outlives the transport and its responses.
 */
#include "platform/http/curl_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/http/testkit/fake_server.h"
#include "platform/testutil/env.h"

namespace platform::http {
namespace {

using namespace std::chrono_literals;
using testkit::FakeServer;

// An empty proxy function makes RoundTrip skip the proxy choice and hand curl an empty proxy. The
// default would be ProxyFromEnvironment, and proxy variables set on the machine could then divert
// the loopback requests.
CurlOptions Direct() {
  CurlOptions o;
  o.proxy = nullptr;
  return o;
}

// A request that cannot be built is reported with the error's own message. The context defaults to
// an empty one; the cancellation and deadline tests pass their own.
Request Make(std::string_view method, const std::string& url, core::Context ctx = {}) {
  auto r = NewRequest(ctx, method, url);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return *r;
}

// Accepts one connection on loopback, keeps the request bytes exactly as
// they arrived and answers a fixed response.
class RawCapture {
 public:
  // The port is left at zero, so the kernel picks a free one and getsockname reads it back.
  // Listening starts before the thread does, so a client may connect before accept is reached: the
  // connection waits in the backlog.
  RawCapture() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 1);
    thread_ = std::thread([this] {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      while (true) {
        // The check comes before each read because the client keeps the connection open while it
        // waits for the answer; one more read after a complete request would block both sides.
        size_t head_end = data_.find("\r\n\r\n");
        if (head_end != std::string::npos) {
          size_t cl = data_.find("Content-Length: ");
          // The size of the whole request: the header, its four closing bytes and the declared
          // body. With Content-Length: 5 and the blank line found at offset 60, want is 60 + 4 + 5
          // = 69.
          size_t want = head_end + 4;
          // 16 is the length of "Content-Length: ", and stoul stops at the line end after the
          // digits. The comparison with head_end keeps the same words inside a body from being
          // taken for the field.
          if (cl != std::string::npos && cl < head_end) want += std::stoul(data_.substr(cl + 16));
          if (data_.size() >= want) break;
        }
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        data_.append(buf, static_cast<size_t>(n));
      }
      // One is taken off the array's size to leave out the string's terminating zero, which would
      // otherwise follow the two bytes of body.
      const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      (void)!write(c, reply, sizeof reply - 1);
      close(c);
    });
  }
  // The shutdown has to come before the join: on Linux it wakes a thread still waiting in accept,
  // which then gets a negative descriptor and returns. Without it, a test that fails before
  // connecting would hang here. After Wait the thread is no longer joinable and the join is
  // skipped.
  ~RawCapture() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The join is what makes reading data_ sound, since the thread appends to it without a lock. It
  // blocks until a client has connected and been answered, and it can be called once: joining a
  // second time throws.
  std::string Wait() {
    thread_.join();
    return data_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::string data_;
  std::thread thread_;
};

TEST(CurlTransport, SendsOnlyTheCallersFieldsInNameOrderWithThePathAsGiven) {
  RawCapture raw;
  CurlTransport t(Direct());
  Request req = Make("GET", raw.URL() + "/a/../b/./c//d?q=%20x&y");
  // The names go in unsorted and in mixed case, while the expected bytes have them capitalised and
  // sorted. The two spellings of X-Multi count as one field, whose values keep the order in which
  // they were added.
  req.header.Add("x-zulu", "z");
  req.header.Add("authorization", "Bearer t");
  req.header.Add("X-Multi", "1");
  req.header.Add("x-multi", "2");
  req.header.Add("X-Empty", "");
  auto resp = t.RoundTrip(req);
  ASSERT_TRUE(resp.has_value()) << resp.error().Message();
  EXPECT_EQ(*ReadAll(*resp->body), "ok");
  std::string port = raw.URL().substr(raw.URL().rfind(':') + 1);
  // Comparing the full text also catches fields that curl adds by itself, such as its default
  // Accept. The dot segments and the double slash survive because RoundTrip sets
  // CURLOPT_PATH_AS_IS, and X-Empty arrives with no value because it was handed to curl in the
  // "X-Empty;" form.
  EXPECT_EQ(raw.Wait(),
            "GET /a/../b/./c//d?q=%20x&y HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                port +
                "\r\n"
                "Authorization: Bearer t\r\n"
                "X-Empty:\r\n"
                "X-Multi: 1\r\n"
                "X-Multi: 2\r\n"
                "X-Zulu: z\r\n"
                "\r\n");
}

// curl gives a POST a form Content-Type unless told otherwise, and RoundTrip suppresses it by
// listing the name with no value. Content-Length is the one field expected beyond Host.
TEST(CurlTransport, PostAnnouncesLengthWithoutAddingTypeOrExpect) {
  RawCapture raw;
  CurlTransport t(Direct());
  auto req = NewRequest({}, "POST", raw.URL() + "/p", std::string("hello"));
  ASSERT_TRUE(req);
  auto resp = t.RoundTrip(*req);
  ASSERT_TRUE(resp.has_value()) << resp.error().Message();
  std::string port = raw.URL().substr(raw.URL().rfind(':') + 1);
  EXPECT_EQ(raw.Wait(), "POST /p HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nContent-Length: 5\r\n\r\nhello");
}

TEST(CurlTransport, MethodsAndBodiesReachTheServer) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.On("", "/", {.status = 200, .body = "answer"});
  CurlTransport t(Direct());
  struct Case {
    std::string method;
    std::optional<std::string> body;
    std::string want_length;  // Content-Length the server saw, "" for none
  };
  const std::string big(3 << 20, 'x');  // large enough for curl to want Expect: 100-continue
  // Without a body, POST and PUT must still announce a length of 0, while GET, DELETE and OPTIONS
  // announce none. With a body the length is sent whatever the method, as the DELETE with one byte
  // shows.
  const Case cases[] = {
      {"GET", std::nullopt, ""},         {"DELETE", std::nullopt, ""},      {"OPTIONS", std::nullopt, ""},
      {"POST", std::nullopt, "0"},       {"PUT", std::nullopt, "0"},        {"PATCH", std::string("{}"), "2"},
      {"PUT", std::string("data"), "4"}, {"DELETE", std::string("d"), "1"}, {"POST", big, std::to_string(big.size())},
  };
  for (const Case& c : cases) {
    // Each case starts from a clean record, so the count of one below belongs to this request
    // alone; the route is then set again.
    fake.Reset();
    fake.On("", "/", {.status = 200, .body = "answer"});
    Request req = Make(c.method, fake.URL() + "/m");
    if (c.body) req.SetBody(*c.body);
    auto resp = t.RoundTrip(req);
    ASSERT_TRUE(resp.has_value()) << c.method << ": " << resp.error().Message();
    EXPECT_EQ(*ReadAll(*resp->body), "answer") << c.method;
    ASSERT_EQ(fake.RequestCount(), 1u);
    const auto got = fake.Requests()[0];
    EXPECT_EQ(got.method, c.method);
    EXPECT_EQ(got.body, c.body.value_or("")) << c.method;
    EXPECT_EQ(got.header.Get("Content-Length"), c.want_length) << c.method;
    EXPECT_FALSE(got.header.Has("Expect")) << c.method;
    EXPECT_FALSE(got.header.Has("Content-Type")) << c.method;
    EXPECT_FALSE(got.header.Has("Accept")) << c.method;
    EXPECT_FALSE(got.header.Has("User-Agent")) << c.method;
  }
}

// The length of 10 comes from the Content-Length field, although no body follows. CURLOPT_NOBODY
// is what keeps curl from waiting for those ten bytes.
TEST(CurlTransport, HeadGetsTheHeaderAndNoBody) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.On("", "/h", {.status = 200, .body = "0123456789"});
  CurlTransport t(Direct());
  auto resp = t.RoundTrip(Make("HEAD", fake.URL() + "/h"));
  ASSERT_TRUE(resp.has_value()) << resp.error().Message();
  EXPECT_EQ(resp->content_length, 10);
  EXPECT_EQ(*ReadAll(*resp->body), "");
}

// Yields total bytes, at most chunk of them per call, then 0 for the end. The text depends on the
// total and not on the chunk size, so a second reader with the same total can serve as the
// expected value.
class CountingReader final : public Reader {
 public:
  CountingReader(size_t total, size_t chunk) : left_(total), chunk_(chunk) {}
  core::Result<size_t> Read(std::span<char> buffer) override {
    size_t n = std::min({buffer.size(), left_, chunk_});
    // The letter follows from how many bytes are left at that position. With 200000 in total the
    // first is 'i' (200000 % 26 = 8), and byte 777 is 'l' (199223 % 26 = 11) whether it opens a
    // second read or falls inside a larger one.
    for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<char>('a' + (left_ - i) % 26);
    left_ -= n;
    return n;
  }

 private:
  size_t left_;
  size_t chunk_;
};

TEST(CurlTransport, StreamsABodyOfUnknownLengthChunked) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.On("PUT", "/up", {.status = 204});
  CurlTransport t(Direct());
  Request req = Make("PUT", fake.URL() + "/up");
  // A length of -1 means it is unknown, so curl has to frame the body in chunks. The odd chunk
  // size of 777 makes ReadCallback return far less than it was asked for.
  req.SetBody(std::make_unique<CountingReader>(200000, 777), -1);
  auto resp = t.RoundTrip(req);
  ASSERT_TRUE(resp.has_value()) << resp.error().Message();
  EXPECT_EQ(resp->status_code, 204);
  ASSERT_EQ(fake.RequestCount(), 1u);
  const auto got = fake.Requests()[0];
  EXPECT_EQ(got.body.size(), 200000u);
  EXPECT_EQ(got.header.Get("Transfer-Encoding"), "chunked");
  CountingReader again(200000, 1 << 20);
  EXPECT_EQ(got.body, *ReadAll(again));
}

// ReadCallback gets 5 bytes, then a read of 0 while 5 of the 10 are still owed; it records this
// error and aborts the transfer. MapError prefers the recorded error to curl's own text for the
// abort.
TEST(CurlTransport, ABodyShorterThanItsLengthFails) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  CurlTransport t(Direct());
  Request req = Make("POST", fake.URL() + "/short");
  req.SetBody(std::make_unique<CountingReader>(5, 5), 10);
  auto resp = t.RoundTrip(req);
  ASSERT_FALSE(resp.has_value());
  EXPECT_EQ(resp.error().Message(), "http: ContentLength=10 with Body length 5");
}

TEST(CurlTransport, ReportsStatusHeaderAndBody) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.OnFunc("GET", "/r", [](const ServerRequest&, ServerResponse& out) {
    out.status = 201;
    out.header.Add("x-lower-case", "v");
    out.header.Add("Set-Cookie", "a=1");
    out.header.Add("Set-Cookie", "b=2");
    out.header.Add("Content-Type", "application/json");
    out.body = "{\"ok\":true}";
  });
  CurlTransport t(Direct());
  Request req = Make("GET", fake.URL() + "/r");
  auto resp = t.RoundTrip(req);
  ASSERT_TRUE(resp.has_value()) << resp.error().Message();
  EXPECT_EQ(resp->status_code, 201);
  EXPECT_EQ(resp->status, "201 Created");
  EXPECT_EQ(resp->proto, "HTTP/1.1");
  EXPECT_EQ(resp->header.Get("X-Lower-Case"), "v");
  ASSERT_EQ(resp->header.Values("Set-Cookie").size(), 2u);
  EXPECT_EQ(resp->header.Values("Set-Cookie")[1], "b=2");
  // The 11 bytes of the JSON text above, as the server declared them.
  EXPECT_EQ(resp->content_length, 11);
  EXPECT_EQ(resp->request.url.String(), fake.URL() + "/r");
  EXPECT_EQ(*ReadAll(*resp->body), "{\"ok\":true}");
}

TEST(CurlTransport, ReusesTheConnectionForSequentialRequests) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.On("GET", "/k", {.status = 200, .body = "k"});
  CurlTransport t(Direct());
  for (int i = 0; i < 5; ++i) {
    auto resp = t.RoundTrip(Make("GET", fake.URL() + "/k"));
    ASSERT_TRUE(resp.has_value()) << resp.error().Message();
    // Reading to the end matters: curl cannot reuse an HTTP/1.1 connection whose response was left
    // unfinished. When resp goes out of scope its handle returns to the pool, and the next request
    // takes that handle with the connection still open in it.
    EXPECT_EQ(*ReadAll(*resp->body), "k");
  }
  auto reqs = fake.Requests();
  ASSERT_EQ(reqs.size(), 5u);
  for (const auto& r : reqs) EXPECT_EQ(r.remote_address, reqs[0].remote_address);
}

TEST(CurlTransport, ServesManyThreadsAtOnce) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.OnFunc("GET", "/echo", [](const ServerRequest& req, ServerResponse& out) { out.body = req.raw_query; });
  CurlTransport t(Direct());
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int j = 0; j < 20; ++j) {
        // Each query is distinct, such as "3-17", so an answer delivered to the wrong thread would
        // not match. Failures are simply not counted, and the total must reach 8 * 20 = 160.
        std::string q = std::to_string(i) + "-" + std::to_string(j);
        auto resp = t.RoundTrip(Make("GET", fake.URL() + "/echo?" + q));
        if (resp && ReadAll(*resp->body).value_or("") == q) ++ok;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), 160);
}

TEST(CurlTransport, PullsALargeBodyInPieces) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  constexpr size_t kTotal = 32 << 20;
  fake.OnFunc("GET", "/big", [](const ServerRequest&, ServerResponse& out) {
    out.stream_length = kTotal;
    out.stream = [](const std::function<bool(std::string_view)>& write) {
      std::string block(64 << 10, '\0');
      for (size_t sent = 0; sent < kTotal; sent += block.size()) {
        // Marks the first byte of each 4096-byte page with the page's number modulo 251. A block
        // covers 16 pages, so the second block starts with mark 16, and a lost or repeated block
        // puts later marks in the wrong place.
        for (size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<char>((sent + i) / 4096 % 251);
        if (!write(block)) return false;
      }
      return true;
    };
  });
  CurlTransport t(Direct());
  auto resp = t.RoundTrip(Make("GET", fake.URL() + "/big"));
  ASSERT_TRUE(resp.has_value()) << resp.error().Message();
  EXPECT_EQ(resp->content_length, static_cast<int64_t>(kTotal));
  // 10000 is not a multiple of 4096, so the marks fall at changing offsets in the buffer and must
  // be checked by their position in the whole body.
  std::vector<char> buf(10000);
  size_t total = 0;
  bool intact = true;
  for (;;) {
    auto n = resp->body->Read(buf);
    ASSERT_TRUE(n.has_value()) << n.error().Message();
    if (*n == 0) break;
    for (size_t i = 0; i < *n; ++i) {
      size_t at = total + i;
      if (at % 4096 == 0 && buf[i] != static_cast<char>(at / 4096 % 251)) intact = false;
    }
    total += *n;
  }
  EXPECT_EQ(total, kTotal);
  EXPECT_TRUE(intact);
}

// Bodies read whole, of sizes around what the transfer holds before the
// reader asks (256 KB, and one receive buffer more), with their length
// declared or sent chunked: every byte arrives once and in order.
TEST(CurlTransport, ReadsBodiesWholeAroundItsBufferBound) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  auto pattern = [](size_t n) {
    std::string s(n, '\0');
    // The first term alone repeats every 26 bytes; the second shifts the sequence by one letter
    // every 977 bytes. Byte 977 is thus 'c' ((6839 + 1) % 26 = 2) rather than 'b', which helps to
    // expose bytes lost in multiples of 26.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 977) % 26);
    return s;
  };
  // 262144 is kMaxPending, and 364544 is that plus the 102400 of kReceiveBuffer, the most that
  // ReserveBody sets aside for a declared length. The neighbours 262143 and 364545 lie just below
  // and just above these bounds.
  const std::vector<size_t> sizes = {1, 16384, 262143, 262144, 364544, 364545, 3 << 20};
  for (size_t size : sizes) {
    const std::string body = pattern(size);
    fake.On("GET", "/sized", {.status = 200, .body = body});
    // The handler refers to this iteration's body, so its requests must be over before the
    // iteration ends.
    fake.OnFunc("GET", "/chunked", [&body](const ServerRequest&, ServerResponse& out) {
      out.stream = [&body](const std::function<bool(std::string_view)>& write) {
        for (size_t at = 0; at < body.size(); at += 50000) {
          if (!write(std::string_view(body).substr(at, 50000))) return false;
        }
        return true;
      };
    });
    CurlTransport t(Direct());
    for (const char* path : {"/sized", "/chunked"}) {
      auto resp = t.RoundTrip(Make("GET", fake.URL() + path));
      ASSERT_TRUE(resp.has_value()) << resp.error().Message();
      auto all = ReadAll(*resp->body, SIZE_MAX, resp->content_length);
      ASSERT_TRUE(all.has_value()) << all.error().Message();
      EXPECT_EQ(all->size(), size) << path;
      // Comparing inside EXPECT_TRUE makes a mismatch print the path and size instead of up to 3
      // MB of text.
      EXPECT_TRUE(*all == body) << path << " " << size;
    }
  }
}

TEST(CurlTransport, CancellingInTheMiddleOfABodyStopsTheRead) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.OnFunc("GET", "/stall", [&fake](const ServerRequest&, ServerResponse& out) {
    out.stream_length = 1 << 20;
    out.stream = [&fake](const std::function<bool(std::string_view)>& write) {
      if (!write(std::string(1000, 'p'))) return false;
      fake.WaitForShutdown(30s);  // the rest never comes
      return false;
    };
  });
  CurlTransport t(Direct());
  auto [ctx, cancel] = core::WithCancel(core::Background());
  auto resp = t.RoundTrip(Make("GET", fake.URL() + "/stall", ctx));
  ASSERT_TRUE(resp.has_value()) << resp.error().Message();
  char buf[4096];
  size_t got = 0;
  // The first 1000 bytes may come in several pieces. They must be used up first, because Read
  // hands out what is buffered before it looks at the context.
  while (got < 1000) {
    auto n = resp->body->Read(buf);
    ASSERT_TRUE(n.has_value() && *n > 0);
    got += *n;
  }
  // The pause gives the Read below time to settle into its wait. Cancelling then wakes curl's poll
  // through the AfterFunc callback, and Pump finds the context done and aborts with its error.
  std::thread canceller([&, cancel = cancel] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto n = resp->body->Read(buf);
  canceller.join();
  ASSERT_FALSE(n.has_value());
  EXPECT_TRUE(core::Is(n.error(), core::kErrCanceled)) << n.error().Message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // Destroys the transfer after an abort. Abort has already taken the easy handle out of the multi
  // handle, so the destructor only returns the pair to the pool.
  resp->body.reset();
}

TEST(CurlTransport, ATruncatedBodyIsAnErrorNotAnEnd) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.OnFunc("GET", "/cut", [](const ServerRequest&, ServerResponse& out) {
    out.stream_length = 1 << 20;
    out.stream = [](const std::function<bool(std::string_view)>& write) {
      write(std::string(1000, 'c'));
      return false;  // the server gives up: the connection closes early
    };
  });
  CurlTransport t(Direct());
  // This succeeds, because RoundTrip returns as soon as the header is in; the early close shows
  // only when the body is read. curl reports it as a partial file, having got 1000 of the 1048576
  // declared bytes.
  auto resp = t.RoundTrip(Make("GET", fake.URL() + "/cut"));
  ASSERT_TRUE(resp.has_value()) << resp.error().Message();
  auto all = ReadAll(*resp->body);
  ASSERT_FALSE(all.has_value());
  EXPECT_EQ(all.error().Message(), "unexpected EOF");
}

TEST(CurlTransport, DeadlineWhileAwaitingTheHeader) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.On("GET", "/slow", {.status = 200, .delay = 10s});
  CurlTransport t(Direct());
  auto [ctx, cancel] = core::WithTimeout(core::Background(), 200ms);
  auto start = std::chrono::steady_clock::now();
  auto resp = t.RoundTrip(Make("GET", fake.URL() + "/slow", ctx));
  ASSERT_FALSE(resp.has_value());
  // The error is the context's own, set by Abort inside RoundTrip, and not a curl timeout. The
  // bound below lies well under the server's delay of 10 seconds, so waiting for the answer would
  // fail the test.
  EXPECT_TRUE(core::Is(resp.error(), core::kErrDeadlineExceeded)) << resp.error().Message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  cancel();
}

TEST(CurlTransport, RefusesBadRequestsBeforeSending) {
  FakeServer fake;
  ASSERT_FALSE(fake.Start());
  CurlTransport t(Direct());
  struct Case {
    std::string name;
    std::function<void(Request&)> spoil;
    std::string want;
  };
  const Case cases[] = {
      {"value with newline", [](Request& r) { r.header.Set("X-Token", "a\r\nInjected: 1"); },
       "net/http: invalid header field value for \"X-Token\""},
      {"name with space", [](Request& r) { r.header.Set("Bad Name", "v"); },
       "net/http: invalid header field name \"Bad Name\""},
      {"method", [](Request& r) { r.method = "GE T"; }, "net/http: invalid method \"GE T\""},
      {"scheme", [](Request& r) { r.url.scheme = "ftp"; }, "unsupported protocol scheme \"ftp\""},
      {"host", [](Request& r) { r.url.host.clear(); }, "http: no Host in request URL"},
  };
  for (const Case& c : cases) {
    Request req = Make("GET", fake.URL() + "/x");
    // The request is spoiled after it has been built, so it is RoundTrip itself that must refuse
    // it. For the bad header value the expected message names the field but not the value.
    c.spoil(req);
    auto resp = t.RoundTrip(req);
    ASSERT_FALSE(resp.has_value()) << c.name;
    EXPECT_EQ(resp.error().Message(), c.want) << c.name;
  }
  EXPECT_EQ(fake.RequestCount(), 0u);
}

TEST(CurlTransport, ConnectionFailuresAreErrors) {
  int port;
  {
    // The server is gone at the end of this block, which leaves a port number that nobody listens
    // on.
    FakeServer gone;
    ASSERT_FALSE(gone.Start());
    port = gone.Port();
  }
  CurlTransport t(Direct());
  auto resp = t.RoundTrip(Make("GET", "http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_FALSE(resp.has_value());
  // The text is put together by MapError: the address, then the system's message for the error
  // number with its first letter in lower case.
  EXPECT_EQ(resp.error().Message(), "dial tcp 127.0.0.1:" + std::to_string(port) + ": connect: connection refused");
}

TEST(CurlTransport, SendsThroughTheChosenProxy) {
  FakeServer proxy;
  ASSERT_FALSE(proxy.Start());
  proxy.On("", "/", {.status = 200, .body = "via proxy"});
  CurlOptions o;
  o.proxy = MakeProxyFunc(ProxyConfig{.http_proxy = proxy.URL(), .no_proxy = "skip.example.test"});
  CurlTransport t(o);
  // The transport's own choice counts, not curl's reading of the variables.
  std::optional<platform::testutil::ScopedEnv> no_proxy(std::in_place, "no_proxy", "api.example.test");
  auto resp = t.RoundTrip(Make("GET", "http://api.example.test/v1/x?y=1"));
  no_proxy.reset();
  ASSERT_TRUE(resp.has_value()) << resp.error().Message();
  EXPECT_EQ(*ReadAll(*resp->body), "via proxy");
  ASSERT_EQ(proxy.RequestCount(), 1u);
  auto got = proxy.Requests()[0];
  // A plain http request goes to a proxy with the full URL as its target, and the proxy looks up
  // the name; the test host needs no address of its own.
  EXPECT_EQ(got.target, "http://api.example.test/v1/x?y=1");
  EXPECT_EQ(got.path, "/v1/x");
  EXPECT_EQ(got.header.Get("Host"), "api.example.test");

  // A host on NO_PROXY is reached directly: here that is a fixed resolution
  // to a second loopback server.
  FakeServer direct;
  ASSERT_FALSE(direct.Start());
  direct.On("", "/", {.status = 200, .body = "direct"});
  // The entry applies to this host and port together, so the URL below must name the same port. A
  // second transport is needed because the first took its own copy of the options.
  o.resolve = {"skip.example.test:" + std::to_string(direct.Port()) + ":127.0.0.1"};
  CurlTransport t2(o);
  auto resp2 = t2.RoundTrip(Make("GET", "http://skip.example.test:" + std::to_string(direct.Port()) + "/z"));
  ASSERT_TRUE(resp2.has_value()) << resp2.error().Message();
  EXPECT_EQ(*ReadAll(*resp2->body), "direct");
  EXPECT_EQ(proxy.RequestCount(), 1u);
}

TEST(CurlTransport, CredentialsInTheUrlAreNotSentByTheTransport) {
  RawCapture raw;
  CurlTransport t(Direct());
  std::string url = raw.URL();
  auto resp = t.RoundTrip(Make("GET", "http://user:secret@" + url.substr(7) + "/"));
  ASSERT_TRUE(resp.has_value()) << resp.error().Message();
  EXPECT_EQ(raw.Wait().find("Authorization"), std::string::npos);
}

}  // namespace
}  // namespace platform::http
