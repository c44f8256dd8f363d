/*
 * Runs a LoopbackServer inside the test process and checks what comes back over real loopback
 * connections. Tests of routing and plain answers go through a CurlTransport and Fetch, while
 * tests that need exact bytes, odd timing or broken requests use RawClient, a bare socket that
 * sends what it is given and returns the raw answer. Handlers are registered before Start, and the
 * port is read from the server afterwards, since the default asks for a free one. A core::Status
 * is true when it holds an error, so ASSERT_FALSE(s.Start()) demands success. Where a test shuts
 * down during a request, a promise set by the handler tells it that the request is really running.
 */
#include "platform/http/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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

// Turns a failure at any of the three steps into the caller's error, so has_value() tells whether
// an HTTP answer came back at all. A 404 or 500 is still a value, which the routing test depends
// on.
core::Result<std::pair<int, std::string>> Fetch(Transport& t, const std::string& url) {
  auto req = NewRequest({}, "GET", url);
  if (!req) return core::Fail(req.error());
  auto resp = t.RoundTrip(*req);
  if (!resp) return core::Fail(resp.error());
  auto body = ReadAll(*resp->body);
  if (!body) return core::Fail(body.error());
  return std::pair<int, std::string>(resp->status_code, *body);
}

// A client on a plain socket, for bytes no HTTP library would send.
class RawClient {
 public:
  // Connects over IPv4 only, so the server under test must listen on 127.0.0.1. A failed
  // connection isn't reported here; it is kept in connected_ and comes out as a false result of
  // Send.
  explicit RawClient(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // Bounds each read to 10 seconds, so a server that neither answers nor closes fails the test
    // instead of hanging it.
    timeval limit{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    int yes = 1;  // small writes leave at once, so the server reads requests in pieces
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  }
  ~RawClient() { close(fd_); }
  // The object owns its descriptor and closes it on destruction; a copy would close the same
  // descriptor a second time.
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Loops because send may take only part of the bytes. Returns false on a send error or when the
  // constructor failed to connect; true says that the kernel took the bytes, not that the server
  // read them.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      // Without MSG_NOSIGNAL, writing to a connection the server has already closed could raise
      // SIGPIPE and kill the whole test process; with it, send fails and the caller sees false.
      ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return connected_;
  }
  // Everything up to the server's end of the connection, then "<EOF>"
  // (or "<TIMEOUT>" when it never came).
  std::string ReadToEnd() {
    // Starts with bytes that ReadResponse read but didn't return, so nothing is lost when the two
    // are mixed. The clear is needed because a moved-from string has no specified content.
    std::string out = std::move(buffered_);
    buffered_.clear();
    for (;;) {
      char buf[4096];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n == 0) return out + "<EOF>";
      // The receive limit shows up as EAGAIN or EWOULDBLOCK. Other failures, such as a connection
      // reset, become "<ERROR>", so a test that compares with "<EOF>" also demands an orderly
      // close.
      if (n < 0) return out + (errno == EAGAIN || errno == EWOULDBLOCK ? "<TIMEOUT>" : "<ERROR>");
      out.append(buf, static_cast<size_t>(n));
    }
  }
  // One response delimited by its Content-Length, or what arrived before
  // the connection ended.
  std::string ReadResponse() {
    for (;;) {
      // Looks in the buffer before reading, because one read may have brought several pipelined
      // answers. The loop goes back to the socket only while the header or the body is incomplete.
      size_t end = buffered_.find("\r\n\r\n");
      if (end != std::string::npos) {
        // Stays 0 when the header has no Content-Length, so the header alone is returned: that is
        // how "100 Continue" and the start of a chunked answer are read. An answer to HEAD may
        // announce a body that never comes, so read those with ReadToEnd.
        size_t length = 0;
        // The check against end keeps a "Content-Length: " inside the body from being taken for
        // the header field.
        if (size_t at = buffered_.find("Content-Length: "); at != std::string::npos && at < end) {
          // 16 is the length of "Content-Length: "; stoul then stops at the carriage return after
          // the digits.
          length = std::stoul(buffered_.substr(at + 16));
        }
        // The 4 covers the blank line's "\r\n\r\n". For Ok("/a") the header ends at offset 60, so
        // the answer is complete at 60 + 4 + 2 = 66 bytes, and whatever follows stays buffered for
        // the next call.
        if (buffered_.size() >= end + 4 + length) {
          std::string out = buffered_.substr(0, end + 4 + length);
          buffered_.erase(0, out.size());
          return out;
        }
      }
      char buf[4096];
      ssize_t n = read(fd_, buf, sizeof buf);
      // Read errors and the receive limit end here too and get the same "<EOF>" mark. The exchange
      // empties the buffer, so a later call doesn't return these bytes again.
      if (n <= 0) return std::exchange(buffered_, "") + "<EOF>";
      buffered_.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  // Owned: opened by the constructor and closed by the destructor.
  int fd_;
  bool connected_ = false;
  // Bytes received but not yet returned, such as the start of the next pipelined answer.
  std::string buffered_;
};

// A handler that answers with the request as it was read.
void Echo(const ServerRequest& req, ServerResponse& out) {
  out.body = req.method + " " + req.target + " " + req.proto + " path=" + req.path + " query=" + req.raw_query;
  // Writes one line per value under the name the field is stored with, so fields sent as "X-Two"
  // and "x-two" appear as two "X-Two" lines, in order of arrival.
  for (const auto& field : req.header) {
    for (const std::string& v : field.values) out.body += "\n" + field.name + ": " + v;
  }
  out.body += "\nbody=" + req.body;
}

// Builds the exact bytes expected for a plain 200 answer. The server's fields are expected in
// alphabetical order, so extra, placed first, only suits names that sort before "Content-Length",
// such as "Connection". Each line in extra must bring its own "\r\n".
std::string Ok(std::string_view body, std::string_view extra = "") {
  return "HTTP/1.1 200 OK\r\n" + std::string(extra) + "Content-Length: " + std::to_string(body.size()) +
         "\r\nContent-Type: text/plain\r\n\r\n" + std::string(body);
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

  // Asks for the port that first still holds: the second server must report the clash, neither
  // sharing the port nor moving to another one.
  LoopbackServer clash(ServerOptions{.port = first.Port()});
  core::Status err = clash.Start();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "loopback server: cannot bind 127.0.0.1:" + std::to_string(first.Port()) + ": address already in use");

  int port = first.Port();
  ASSERT_FALSE(first.Shutdown(5s));
  EXPECT_FALSE(first.Running());
  // Takes over the port just released, which proves that Shutdown closed the listening socket. The
  // host is given as "localhost" but Address must show it as 127.0.0.1.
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
  // The condition is true when Start fails, so a machine without ::1 skips the test instead of
  // failing it.
  if (core::Status err = s.Start()) GTEST_SKIP() << "no IPv6 loopback here: " << err.Message();
  EXPECT_EQ(s.Address(), "[::1]:" + std::to_string(s.Port()));
  auto t = DirectTransport();
  auto got = Fetch(*t, s.BaseURL() + "/");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  // Only the prefix is compared, since the client's own port is picked by the system. The brackets
  // keep the address's colons apart from the one before the port.
  EXPECT_TRUE(got->second.starts_with("[::1]:")) << got->second;
}

TEST(LoopbackServer, RoutesLikeAServeMux) {
  LoopbackServer s;
  // Makes a handler that names the pattern it was registered for, so the body shows which one won.
  // The name is captured by value because the handler outlives this call.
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
  // "/api/items/7" matches both "/api/" and "/api/items/", and the longer one wins; the query
  // plays no part in the choice. "/api" without the slash is a plain 404, where Go's mux would
  // redirect to "/api/". An exception leaving a handler becomes a 500 that carries its what()
  // text.
  const Case cases[] = {
      {"/api/items", 200, "exact /api/items"},   {"/api/items/7?x=1", 200, "deeper /api/items/7"},
      {"/api/other", 200, "subtree /api/other"}, {"/api", 404, "404 page not found\n"},
      {"/nothing", 404, "404 page not found\n"}, {"/boom", 500, "internal error: bad handler\n"},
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
    // A promise can be set only once, so this handler must run for a single request; a second call
    // would throw.
    entered.set_value();
    std::this_thread::sleep_for(300ms);
    out.body = "finished";
  });
  ASSERT_FALSE(s.Start());
  auto t = DirectTransport();
  std::string url = s.BaseURL() + "/slow";
  // The async policy matters: a deferred call would not start before pending.get(), and the wait
  // for entered below would never end.
  auto pending = std::async(std::launch::async, [&] { return Fetch(*t, url); });
  entered.get_future().wait();
  // Called only after the handler has reported in, so there is surely a request in progress. The 5
  // s limit leaves ample room for the handler's 300 ms.
  ASSERT_FALSE(s.Shutdown(5s));
  auto got = pending.get();
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->second, "finished");
  EXPECT_FALSE(Fetch(*t, url).has_value());  // no longer listening
}

TEST(LoopbackServer, ShutdownReportsRequestsThatOutliveTheLimit) {
  // Held by pointer so that the test chooses the moment of destruction and can look at the
  // client's result after it.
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
  // 100 ms is far less than the handler's 1500 ms, so the limit must run out. Shutdown then
  // returns an error but doesn't cut the request off.
  core::Status err = s->Shutdown(100ms);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "loopback server: requests still running after 100 ms");
  s.reset();  // waits for the handler
  // The client still gets its answer, although Shutdown had given up waiting: the destructor let
  // the handler finish.
  EXPECT_TRUE(pending.get().has_value());
}

TEST(LoopbackServer, TimeOutsEndStalledAndIdleConnections) {
  // Both time-outs are far below their defaults of 10 s and 60 s, so the connection can end within
  // the 5 s this test allows.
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
  // The - 1 leaves out the literal's terminating zero byte, which would otherwise be sent as part
  // of the header.
  ASSERT_GT(write(fd, partial, sizeof partial - 1), 0);
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  auto start = std::chrono::steady_clock::now();
  std::string answer;
  char buf[512];
  // Declared outside the loop because its last value is checked below: 0 means that the server
  // closed the connection, while -1 would mean the receive limit or a reset.
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) answer.append(buf, static_cast<size_t>(n));
  // The stalled request is refused once the read time-out passes, and the
  // connection is closed once it has been idle for the idle time-out.
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << answer;
  EXPECT_EQ(n, 0) << "the server should have closed the connection";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  close(fd);
}

TEST(LoopbackServer, KeepsConnectionsAliveAsTheProtocolSays) {
  LoopbackServer s;
  s.Handle("/", [](const ServerRequest& req, ServerResponse& out) { out.body = req.path; });
  ASSERT_FALSE(s.Start());
  // requests and answers are matched by index and must be equally long. One entry may hold several
  // pipelined requests, in which case its answer holds all their responses joined together.
  struct Case {
    std::string name;
    std::vector<std::string> requests;  // sent one after another on one connection
    std::vector<std::string> answers;   // read after each
  };
  // HTTP/1.1 keeps the connection without saying so, while HTTP/1.0 closes it unless the client
  // sends keep-alive, and the answer then confirms that. When both options are listed, close wins.
  // Each case must end with a request that closes the connection, or the final ReadToEnd would run
  // into its time limit.
  const Case cases[] = {
      {"HTTP/1.1 keeps the connection",
       {"GET /a HTTP/1.1\r\nHost: x\r\n\r\n", "GET /b HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /c HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"},
       {Ok("/a"), Ok("/b"), Ok("/c", "Connection: close\r\n")}},
      {"pipelined requests are answered in order",
       {"GET /a HTTP/1.1\r\nHost: x\r\n\r\nPOST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nxyz"
        "GET /c HTTP/1.1\r\nHost: x\r\nConnection: Keep-Alive, close\r\n\r\n"},
       {Ok("/a") + Ok("/b") + Ok("/c", "Connection: close\r\n")}},
      {"HTTP/1.0 closes unless asked", {"GET /a HTTP/1.0\r\n\r\n"}, {Ok("/a", "Connection: close\r\n")}},
      {"HTTP/1.0 keep-alive",
       {"GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "GET /b HTTP/1.0\r\n\r\n"},
       {Ok("/a", "Connection: keep-alive\r\n"), Ok("/b", "Connection: close\r\n")}},
      {"blank lines before a request are passed over",
       {"\r\n\r\nGET /a HTTP/1.1\nHost: x\n\n", "\nGET /b HTTP/1.1\r\nConnection: close\r\n\r\n"},
       {Ok("/a"), Ok("/b", "Connection: close\r\n")}},
  };
  for (const Case& c : cases) {
    RawClient client(s.Port());
    std::string got;
    for (size_t i = 0; i < c.requests.size(); ++i) {
      ASSERT_TRUE(client.Send(c.requests[i])) << c.name;
      std::string want = c.answers[i];
      // ReadResponse returns one response at a time, so this repeats until as many bytes as
      // expected have come; the pipelined case takes three rounds.
      while (got.size() < want.size()) {
        std::string one = client.ReadResponse();
        got += one;
        // Once the connection has ended, more calls would only add further "<EOF>" marks, so stop
        // and let the comparison show what was received.
        if (one.ends_with("<EOF>")) break;
      }
      EXPECT_EQ(got, want) << c.name << ", request " << i;
      got.clear();
    }
    // The last answer said whether the connection closes.
    EXPECT_EQ(client.ReadToEnd(), "<EOF>") << c.name;
  }
}

TEST(LoopbackServer, HandsTheRequestOverAsSent) {
  LoopbackServer s;
  s.Handle("/", Echo);
  ASSERT_FALSE(s.Start());
  struct Case {
    std::string request;
    std::string seen;
  };
  // The path keeps its "%2F" undecoded, and blanks around field values are trimmed. A later
  // "x-two" joins the first field under its spelling. An absolute target is passed on unchanged,
  // but path holds only its path part, or "/" when it has none.
  const Case cases[] = {
      {"GET /a/b%2F?x=1&y HTTP/1.1\r\nHost: h\r\nX-Two:  first \r\nx-two:\tsecond\r\nEmpty:\r\n\r\n",
       "GET /a/b%2F?x=1&y HTTP/1.1 path=/a/b%2F query=x=1&y\nHost: h\nX-Two: first\nX-Two: second\nEmpty: \nbody="},
      {"GET http://example.com/p?q HTTP/1.1\r\n\r\n", "GET http://example.com/p?q HTTP/1.1 path=/p query=q\nbody="},
      {"GET HTTPS://example.com HTTP/1.0\r\n\r\n", "GET HTTPS://example.com HTTP/1.0 path=/ query=\nbody="},
      {"PROPFIND /dav HTTP/1.1\r\nContent-Length: 2\r\n\r\nab",
       "PROPFIND /dav HTTP/1.1 path=/dav query=\nContent-Length: 2\nbody=ab"},
  };
  for (const Case& c : cases) {
    RawClient client(s.Port());
    ASSERT_TRUE(client.Send(c.request));
    std::string got = client.ReadResponse();
    // Drops the response's own header and compares just the body that Echo wrote.
    EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), c.seen) << c.request;
  }
  // Targets that name no path reach no handler.
  RawClient client(s.Port());
  ASSERT_TRUE(client.Send("OPTIONS * HTTP/1.1\r\n\r\n"));
  EXPECT_TRUE(client.ReadResponse().starts_with("HTTP/1.1 404 Not Found\r\n"));
}

TEST(LoopbackServer, ReadsBodiesByLengthAndChunked) {
  LoopbackServer s;
  s.Handle("/", [](const ServerRequest& req, ServerResponse& out) { out.body = req.body; });
  ASSERT_FALSE(s.Start());
  struct Case {
    std::string name;
    std::string request;  // up to the body, which the server must read whole
    std::string body;
  };
  const std::string big(300000, 'b');
  // Chunk sizes are hexadecimal: "A" announces the ten bytes "0123456789", which with "abc" make
  // 13, and "10000" announces 65536, the 0x10000 bytes cut from big. Chunk extensions and trailer
  // fields are read past and must not show up in the body.
  const Case cases[] = {
      {"length", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "hello"},
      {"repeated equal lengths", "PUT / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nhi", "hi"},
      {"large", "POST / HTTP/1.1\r\nContent-Length: 300000\r\n\r\n" + big, big},
      {"chunked",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nA;name=value\r\n0123456789\r\n0\r\n\r\n",
       "abc0123456789"},
      {"chunked with trailer and bare line feeds",
       "POST / HTTP/1.1\nTransfer-Encoding: Chunked\n\n2\nde\n0\nX-Sum: 1\nX-Other: 2\n\n", "de"},
      {"chunked in pieces",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string("10000\r\n") + big.substr(0, 0x10000) +
           "\r\n1\r\nz\r\n0\r\n\r\n",
       big.substr(0, 0x10000) + "z"},
  };
  for (const Case& c : cases) {
    RawClient client(s.Port());
    // A byte at a time at first, so that no read sees the request whole.
    for (size_t i = 0; i < c.request.size() && i < 40; ++i) {
      ASSERT_TRUE(client.Send(c.request.substr(i, 1)));
    }
    if (c.request.size() > 40) {
      // The view lets the rest be sent without first copying the 300000-byte body.
      ASSERT_TRUE(client.Send(std::string_view(c.request).substr(40)));
    }
    EXPECT_EQ(client.ReadResponse(), Ok(c.body)) << c.name;
  }
}

TEST(LoopbackServer, AsksForTheBodyOnlyWhenTheClientExpectsIt) {
  // The limit of 100 bytes lets the 4-byte body through and refuses the announced 101.
  LoopbackServer s(ServerOptions{.max_body_bytes = 100});
  s.Handle("/", [](const ServerRequest& req, ServerResponse& out) { out.body = req.body; });
  ASSERT_FALSE(s.Start());
  RawClient client(s.Port());
  ASSERT_TRUE(client.Send("PUT / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
  // The interim answer must arrive while the body is still unsent; a server that waited for the
  // body first would leave both sides waiting.
  EXPECT_EQ(client.ReadResponse(), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(client.Send("data"));
  EXPECT_EQ(client.ReadResponse(), Ok("data"));
  // Too large: refused before the client sends it.
  ASSERT_TRUE(client.Send("PUT / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 101\r\n\r\n"));
  // The text must begin with the 413, so no "100 Continue" may come before it. This request uses
  // the same connection as the first one, which therefore has to have been kept open.
  EXPECT_TRUE(client.ReadToEnd().starts_with("HTTP/1.1 413 Request Entity Too Large\r\n"));
}

TEST(LoopbackServer, RefusesMalformedRequestsAndServesOn) {
  // The limits are small so that short requests can break them one at a time.
  LoopbackServer s(ServerOptions{.max_header_bytes = 512, .max_header_fields = 8, .max_body_bytes = 100});
  bool reached = false;
  s.Handle("/", [&](const ServerRequest& req, ServerResponse& out) {
    reached = req.path != "/ok";
    out.body = "ok";
  });
  ASSERT_FALSE(s.Start());
  std::string fields;
  // Nine fields exceed the limit of 8, yet at 8 bytes each they take only 72 bytes, well under
  // 512, so it is the count that causes the 431. The same text also serves as an oversized
  // trailer.
  for (int i = 0; i < 9; ++i) fields += "X-" + std::to_string(i) + ": v\r\n";
  struct Case {
    std::string request;
    int status;
  };
  // Requests containing a zero byte are built with an explicit length, since a string made from
  // the bare literal would stop at that byte. In the chunked 413 case, 0x60 = 96 bytes still fit
  // the limit of 100, and the next size, 0x10 = 16, would make 112; the refusal must come from
  // that size line, as its data is never sent. Equal repeated Content-Length fields are accepted
  // elsewhere, but differing ones, a comma list, or a length next to chunked coding are not.
  const Case cases[] = {
      {"GARBAGE\r\n\r\n", 400},
      // A TLS handshake, and a request line with no header after it: refused
      // at once, without waiting for the read time-out.
      {std::string("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03", 11), 400},
      {"GET / HTTP/9.9\r\n", 505},
      {"GET /\r\n\r\n", 400},
      {"GET  / HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/1.1 extra\r\n\r\n", 400},
      {"G(T / HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/2.0\r\n\r\n", 505},
      {"GET / HTTQ/1.1\r\n\r\n", 400},
      {"GET nowhere HTTP/1.1\r\n\r\n", 400},
      {"GET /a\x01 HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nNo colon\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nBad Name: v\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nName : v\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nX: a\r\n folded\r\n\r\n", 400},
      {std::string("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 27), 400},
      {"GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nX: " + std::string(600, 'a') + "\r\n\r\n", 431},
      {"GET /" + std::string(600, 'a') + " HTTP/1.1\r\n", 431},  // the line alone is too long
      {"GET / HTTP/1.1\r\n" + fields + "\r\n", 431},
      {"POST / HTTP/1.1\r\nContent-Length: x\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 1, 1\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 101\r\n\r\n", 413},
      {"POST / HTTP/1.1\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n60\r\n" + std::string(96, 'a') + "\r\n10\r\n", 413},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n" + fields + "\r\n", 431},
      {"POST / HTTP/1.1\r\nExpect: something\r\n\r\n", 417},
  };
  for (const Case& c : cases) {
    RawClient client(s.Port());
    ASSERT_TRUE(client.Send(c.request));
    auto start = std::chrono::steady_clock::now();
    std::string got = client.ReadToEnd();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.request;  // the read time-out is 10 s
    // The answer names the status and the fault; the connection then closes.
    EXPECT_TRUE(got.starts_with("HTTP/1.1 " + std::to_string(c.status) + " ")) << c.request << "\n" << got;
    EXPECT_NE(got.find("Connection: close\r\n"), std::string::npos) << c.request;
    // The answer's text ends in a newline, and the close must arrive as an orderly end: a reset
    // would give "<ERROR>" and could cost the client the answer.
    EXPECT_TRUE(got.ends_with("\n<EOF>")) << c.request << "\n" << got;
    // A fresh connection after each refusal shows that the damage stays with the connection that
    // sent the bad request.
    RawClient next(s.Port());
    ASSERT_TRUE(next.Send("GET /ok HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(next.ReadResponse(), Ok("ok")) << "after " << c.request;
  }
  EXPECT_FALSE(reached) << "a handler saw a refused request";
}

TEST(LoopbackServer, WritesStreamedAndHeadAnswers) {
  LoopbackServer s;
  // Makes a handler that streams parts under the given length, with -1 for an unknown one.
  // Captures are by value, since parts is gone by the time a request comes in.
  auto pieces = [](int64_t length, std::vector<std::string> parts) {
    return [=](const ServerRequest&, ServerResponse& out) {
      out.stream_length = length;
      // The stream has its own copy of parts because it may outlive the handler that set it:
      // "/length" below calls a temporary handler that is destroyed before the server runs the
      // stream.
      out.stream = [parts](const std::function<bool(std::string_view)>& write) {
        for (const std::string& p : parts) {
          if (!write(p)) return false;
        }
        return true;
      };
    };
  };
  // The empty piece is deliberate. In chunked coding a chunk of size 0 ends the body, so the
  // server must not send one for it; the expected answer goes straight from the 3-byte chunk to
  // "10", which is 16 in hexadecimal.
  s.Handle("/chunked", pieces(-1, {"abc", "", "0123456789abcdef"}));
  s.Handle("/length", [&](const ServerRequest& req, ServerResponse& out) {
    pieces(6, {"abc", "def"})(req, out);
    out.header.Set("Content-Type", "text/csv");
  });
  s.Handle("/short", pieces(10, {"abc"}));
  // The single 3-byte piece already overruns the length of 2, and none of it may be sent: the
  // expected body is empty, not "ab".
  s.Handle("/long", pieces(2, {"abc"}));
  s.Handle("/plain", [](const ServerRequest&, ServerResponse& out) {
    out.header.Set("X-Z", "last");
    out.header.Set("Content-Length", "999");  // the server frames bodies itself
    out.header.Set("Transfer-Encoding", "gzip");
    out.body = "body";
  });
  s.Handle("/none", [](const ServerRequest&, ServerResponse& out) {
    // A 204 answer has no body, so the text set here must be left out, and no Content-Length is
    // sent either.
    out.status = 204;
    out.body = "dropped";
  });
  s.Handle("/bye", [](const ServerRequest&, ServerResponse& out) { out.header.Set("Connection", "close"); });
  // For HEAD the handler gives no body, and its own length of 42 is kept in the answer. For GET
  // the real size, 5, replaces it.
  s.Handle("/sized", [](const ServerRequest& req, ServerResponse& out) {
    out.header.Set("Content-Length", "42");
    if (req.method != "HEAD") out.body = "short";
  });
  ASSERT_FALSE(s.Start());
  struct Case {
    std::string request;
    std::string answer;  // up to the end of the connection
  };
  const std::string close = "Connection: close\r\n";
  const std::string octets = "Content-Type: application/octet-stream\r\n";
  // Answers are compared byte by byte up to the end of the connection, so each request must lead
  // to a close: by asking for it, by speaking HTTP/1.0 to an unsized stream, by a wrong stream
  // length, or through "/bye". The HTTP/1.0 client asks for keep-alive but gets a close, because
  // without chunks only the end of the connection can mark the end of the body.
  const Case cases[] = {
      {"GET /chunked HTTP/1.1\r\n" + close + "\r\n",
       "HTTP/1.1 200 OK\r\n" + close + octets +
           "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n10\r\n0123456789abcdef\r\n0\r\n\r\n<EOF>"},
      {"GET /chunked HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       "HTTP/1.1 200 OK\r\n" + close + octets + "\r\nabc0123456789abcdef<EOF>"},
      {"GET /length HTTP/1.1\r\n" + close + "\r\n",
       "HTTP/1.1 200 OK\r\n" + close + "Content-Length: 6\r\nContent-Type: text/csv\r\n\r\nabcdef<EOF>"},
      // A stream that falls short of its length, or runs past it, cuts the
      // connection: the client sees the body end early.
      {"GET /short HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n" + octets + "\r\nabc<EOF>"},
      {"GET /long HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n" + octets + "\r\n<EOF>"},
      {"GET /plain HTTP/1.1\r\n" + close + "\r\n",
       "HTTP/1.1 200 OK\r\n" + close + "Content-Length: 4\r\nContent-Type: text/plain\r\nX-Z: last\r\n\r\nbody<EOF>"},
      {"HEAD /plain HTTP/1.1\r\n" + close + "\r\n",
       "HTTP/1.1 200 OK\r\n" + close + "Content-Length: 4\r\nContent-Type: text/plain\r\nX-Z: last\r\n\r\n<EOF>"},
      {"HEAD /length HTTP/1.1\r\n" + close + "\r\n",
       "HTTP/1.1 200 OK\r\n" + close + "Content-Length: 6\r\nContent-Type: text/csv\r\n\r\n<EOF>"},
      {"HEAD /chunked HTTP/1.1\r\n" + close + "\r\n", "HTTP/1.1 200 OK\r\n" + close + octets + "\r\n<EOF>"},
      {"HEAD /sized HTTP/1.1\r\n" + close + "\r\n", "HTTP/1.1 200 OK\r\n" + close + "Content-Length: 42\r\n\r\n<EOF>"},
      {"GET /sized HTTP/1.1\r\n" + close + "\r\n",
       "HTTP/1.1 200 OK\r\n" + close + "Content-Length: 5\r\nContent-Type: text/plain\r\n\r\nshort<EOF>"},
      {"GET /none HTTP/1.1\r\n" + close + "\r\n", "HTTP/1.1 204 No Content\r\n" + close + "\r\n<EOF>"},
      {"GET /bye HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n" + close + "Content-Length: 0\r\n\r\n<EOF>"},
  };
  for (const Case& c : cases) {
    RawClient client(s.Port());
    ASSERT_TRUE(client.Send(c.request));
    EXPECT_EQ(client.ReadToEnd(), c.answer) << c.request;
  }
}

TEST(LoopbackServer, AStreamEndsWhenItsClientGoesAway) {
  // With a single worker, a stream that never ended would also block "/after", so the second half
  // of the test proves that the worker came back.
  LoopbackServer s(ServerOptions{.workers = 1});
  std::promise<int64_t> ended;
  s.Handle("/forever", [&](const ServerRequest&, ServerResponse& out) {
    out.stream = [&](const std::function<bool(std::string_view)>& write) {
      const std::string block(16 << 10, 'f');
      int64_t sent = 0;
      while (write(block)) sent += static_cast<int64_t>(block.size());
      // Reached only once write has returned false; the value is the number of bytes accepted
      // before that.
      ended.set_value(sent);
      return false;
    };
  });
  s.Handle("/after", [](const ServerRequest&, ServerResponse& out) { out.body = "after"; });
  ASSERT_FALSE(s.Start());
  {
    // The inner scope closes the client's socket at its end, with the stream still running.
    // ReadResponse returns just the header here, as a chunked answer has no Content-Length.
    RawClient client(s.Port());
    ASSERT_TRUE(client.Send("GET /forever HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(client.ReadResponse().starts_with("HTTP/1.1 200 OK\r\n"));
  }
  auto result = ended.get_future();
  // A bounded wait, so a stream that is never stopped gives a failure with a message.
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready) << "the stream was never told";
  EXPECT_GT(result.get(), 0);
  // The only worker is free again.
  RawClient next(s.Port());
  ASSERT_TRUE(next.Send("GET /after HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(next.ReadResponse(), Ok("after"));
}

TEST(LoopbackServer, IdleConnectionsHoldNoWorkerAndCloseOnTime) {
  LoopbackServer s(ServerOptions{.idle_timeout = 300ms, .workers = 1});
  s.Handle("/", [](const ServerRequest& req, ServerResponse& out) { out.body = req.path; });
  ASSERT_FALSE(s.Start());
  RawClient first(s.Port());
  RawClient second(s.Port());
  // With one worker, two kept-alive connections take turns.
  for (const char* path : {"/1", "/2", "/3"}) {
    // Both connections stay open between rounds. If a waiting connection kept the only worker, the
    // other one's request would go unanswered until the first was closed for idleness.
    for (RawClient* c : {&first, &second}) {
      ASSERT_TRUE(c->Send(std::string("GET ") + path + " HTTP/1.1\r\n\r\n"));
      EXPECT_EQ(c->ReadResponse(), Ok(path));
    }
  }
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(first.ReadToEnd(), "<EOF>");
  auto waited = std::chrono::steady_clock::now() - start;
  // Below the 300 ms time-out on purpose: first has been idle since its own last answer, while the
  // clock started only after second was served.
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 5s);
}

TEST(LoopbackServer, ShutdownClosesIdleConnectionsAtOnce) {
  LoopbackServer s;  // idle connections would otherwise wait a minute
  s.Handle("/", [](const ServerRequest&, ServerResponse& out) { out.body = "x"; });
  ASSERT_FALSE(s.Start());
  RawClient idle(s.Port());
  ASSERT_TRUE(idle.Send("GET / HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(idle.ReadResponse(), Ok("x"));
  // This connection falls under the 10 s wait for a first request, not under the 60 s idle
  // time-out; Shutdown has to end both kinds.
  RawClient silent(s.Port());  // connected, never sent anything
  auto start = std::chrono::steady_clock::now();
  ASSERT_FALSE(s.Shutdown(5s));
  // One second is well under both waits and under Shutdown's own 5 s limit, so the connections
  // must have been closed actively.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(idle.ReadToEnd(), "<EOF>");
  EXPECT_EQ(silent.ReadToEnd(), "<EOF>");
  EXPECT_FALSE(s.Running());
}

TEST(LoopbackServer, ShutdownEndsTheConnectionOfTheRequestItWaitedFor) {
  LoopbackServer s;
  std::promise<void> entered;
  s.Handle("/slow", [&](const ServerRequest&, ServerResponse& out) {
    entered.set_value();
    // Keeps the request running long enough for Shutdown to begin before the answer is written.
    std::this_thread::sleep_for(200ms);
    out.body = "done";
  });
  ASSERT_FALSE(s.Start());
  RawClient client(s.Port());
  ASSERT_TRUE(client.Send("GET /slow HTTP/1.1\r\n\r\n"));
  entered.get_future().wait();
  ASSERT_FALSE(s.Shutdown(5s));
  // The client spoke HTTP/1.1 and didn't ask for a close, so the "Connection: close" in the answer
  // comes from the shutdown that began while the handler ran.
  EXPECT_EQ(client.ReadToEnd(), Ok("done", "Connection: close\r\n") + "<EOF>");
}

}  // namespace
}  // namespace platform::http
