#include "platform/http/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/core/ascii.h"
#include "platform/core/strings.h"
#include "platform/http/proxy.h"
#include "platform/http/request.h"

namespace platform::http {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How much one read asks of the socket.
constexpr size_t kReadChunk = 64 << 10;
// How long a worker waits on a connection for its next request before
// handing it to the poller.
constexpr milliseconds kLinger{3};
// The longest chunk-size line of a chunked body.
constexpr size_t kMaxChunkLine = 4096;

struct Route {
  std::string pattern;
  Handler handler;
};

// The route for path: an exact pattern, or else the longest subtree pattern
// (one ending in "/") that prefixes it.
const Route* Match(const std::vector<Route>& routes, std::string_view path) {
  const Route* best = nullptr;
  for (const Route& r : routes) {
    if (r.pattern == path) return &r;
    if (!r.pattern.empty() && r.pattern.back() == '/' && path.starts_with(r.pattern) &&
        (best == nullptr || r.pattern.size() > best->pattern.size())) {
      best = &r;
    }
  }
  return best;
}

std::string PeerKey(const sockaddr_storage& addr) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    return fmt::format("{}:{}", text, ntohs(a->sin_port));
  }
  const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
  inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
  return fmt::format("[{}]:{}", text, ntohs(a->sin6_port));
}

// Whether one of the comma-separated lists in values holds token.
bool HasToken(std::span<const std::string> values, std::string_view token) {
  for (std::string_view list : values) {
    while (!list.empty()) {
      size_t comma = list.find(',');
      if (core::EqualFoldAscii(core::TrimBlanks(list.substr(0, comma)), token)) return true;
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  }
  return false;
}

// A request refused before it reaches a handler.
struct Refusal {
  int status = 400;
  std::string detail;
};

// Reads the request line, without its line end, into req.
std::optional<Refusal> ParseRequestLine(std::string_view line, ServerRequest& req) {
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return Refusal{400, "malformed request line"};
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view proto = line.substr(sp2 + 1);
  if (!ValidHeaderFieldName(method)) return Refusal{400, "malformed request method"};
  if (proto.size() != 8 || !proto.starts_with("HTTP/") || proto[6] != '.' || proto[5] < '0' || proto[5] > '9' ||
      proto[7] < '0' || proto[7] > '9') {
    return Refusal{400, "malformed protocol version"};
  }
  if (proto[5] != '1') return Refusal{505, "unsupported protocol version"};
  if (target.empty() || std::any_of(target.begin(), target.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
      })) {
    return Refusal{400, "malformed request target"};
  }

  req.method = std::string(method);
  req.target = std::string(target);
  req.proto = std::string(proto);
  size_t q = target.find('?');
  std::string_view path = target.substr(0, q);
  if (q != std::string_view::npos) req.raw_query = std::string(target.substr(q + 1));
  if (path.starts_with('/') || target == "*") {
    // origin form, or the server as a whole
  } else if (size_t colon = path.find("://");
             colon != std::string_view::npos && (core::EqualFoldAscii(path.substr(0, colon), "http") ||
                                                 core::EqualFoldAscii(path.substr(0, colon), "https"))) {
    // An absolute-form target (a request to a proxy) routes by its path.
    size_t slash = path.find('/', colon + 3);
    path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
  } else if (method == "CONNECT") {
    path = {};  // an authority: no path to route by
  } else {
    return Refusal{400, "malformed request target"};
  }
  req.path = std::string(path);
  return std::nullopt;
}

// Reads the header fields of block (the lines after the request line, up
// to the blank one) into req.
std::optional<Refusal> ParseFields(std::string_view block, const ServerOptions& options, ServerRequest& req) {
  int fields = 0;
  while (!block.empty()) {
    size_t nl = block.find('\n');
    std::string_view line = block.substr(0, nl);
    block.remove_prefix(nl == std::string_view::npos ? block.size() : nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;  // only the end of the block can be empty
    if (line.front() == ' ' || line.front() == '\t') return Refusal{400, "folded header line"};
    if (++fields > options.max_header_fields) return Refusal{431, "too many header fields"};
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Refusal{400, "malformed header line"};
    std::string_view name = line.substr(0, colon);
    std::string_view value = core::TrimBlanks(line.substr(colon + 1));
    if (!ValidHeaderFieldName(name)) return Refusal{400, "invalid header field name"};
    if (!ValidHeaderFieldValue(value)) return Refusal{400, "invalid header field value"};
    req.header.Add(name, std::string(value));
  }
  return std::nullopt;
}

// A chunk-size line's size: hexadecimal digits, then perhaps extensions.
std::optional<uint64_t> ParseChunkSize(std::string_view line) {
  line = core::TrimBlanks(line.substr(0, line.find(';')));
  if (line.empty() || line.size() > 15) return std::nullopt;
  uint64_t size = 0;
  for (char c : line) {
    int digit = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    size = size * 16 + static_cast<uint64_t>(digit);
  }
  return size;
}

// A Content-Length value: decimal digits.
std::optional<int64_t> ParseLength(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

enum class Io { kOk, kEof, kTimeout, kError, kTooLong };

// Waits until fd is ready for events or deadline passes.
Io Wait(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Io::kTimeout;
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
    if (n < 0 && errno != EINTR) return Io::kError;
    if (n > 0) return Io::kOk;  // hang-ups and errors show in the next read or write
  }
}

// Sends every byte of iov, waiting at most timeout each time the socket
// takes nothing.
bool SendAll(int fd, std::span<iovec> iov, milliseconds timeout) {
  size_t i = 0;
  while (i < iov.size()) {
    if (iov[i].iov_len == 0) {
      ++i;
      continue;
    }
    msghdr msg{};
    msg.msg_iov = &iov[i];
    msg.msg_iovlen = iov.size() - i;
    ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (Wait(fd, POLLOUT, Clock::now() + timeout) != Io::kOk) return false;
      continue;
    }
    auto left = static_cast<size_t>(n);
    while (i < iov.size() && left >= iov[i].iov_len) left -= iov[i++].iov_len;
    if (left > 0) {
      iov[i].iov_base = static_cast<char*>(iov[i].iov_base) + left;
      iov[i].iov_len -= left;
    }
  }
  return true;
}

bool SendAll(int fd, std::string_view bytes, milliseconds timeout) {
  iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
  return SendAll(fd, std::span(&iov, 1), timeout);
}

// One accepted connection and the bytes read from it but not yet used.
struct Conn {
  int fd = -1;
  std::string remote;
  std::string in;
  size_t used = 0;
  // While it waits for its next request: when it is closed.
  Clock::time_point deadline;

  explicit Conn(int f) : fd(f) {}
  ~Conn() { close(fd); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  std::string_view Pending() const { return std::string_view(in).substr(used); }
  void Consume(size_t n) {
    used += n;
    if (used == in.size()) {
      in.clear();
      used = 0;
    }
  }

  // Appends what arrives next to the pending bytes, waiting until deadline
  // for something to arrive.
  Io Fill(Clock::time_point deadline) {
    if (used > 0) {
      in.erase(0, used);
      used = 0;
    }
    for (;;) {
      ssize_t n = 0;
      size_t old = in.size();
      in.resize_and_overwrite(old + kReadChunk, [&](char* p, size_t) {
        n = recv(fd, p + old, kReadChunk, 0);
        return old + static_cast<size_t>(std::max<ssize_t>(n, 0));
      });
      if (n > 0) return Io::kOk;
      if (n == 0) return Io::kEof;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return Io::kError;
      if (Io w = Wait(fd, POLLIN, deadline); w != Io::kOk) return w;
    }
  }

  // The next line, without its line end, of at most limit bytes.
  Io ReadLine(size_t limit, milliseconds timeout, std::string& line) {
    for (;;) {
      std::string_view p = Pending();
      size_t nl = p.find('\n');
      if (nl != std::string_view::npos) {
        if (nl > limit) return Io::kTooLong;
        line.assign(p.substr(0, nl > 0 && p[nl - 1] == '\r' ? nl - 1 : nl));
        Consume(nl + 1);
        return Io::kOk;
      }
      if (p.size() > limit) return Io::kTooLong;
      if (Io io = Fill(Clock::now() + timeout); io != Io::kOk) return io;
    }
  }

  // Appends the next n bytes to out.
  Io ReadBytes(size_t n, milliseconds timeout, std::string& out) {
    while (n > 0) {
      std::string_view p = Pending();
      if (!p.empty()) {
        size_t take = std::min(n, p.size());
        out.append(p.substr(0, take));
        Consume(take);
        n -= take;
        continue;
      }
      // Straight into out: a large body is not copied twice.
      ssize_t got = 0;
      size_t old = out.size();
      size_t want = std::min(n, kReadChunk * 4);
      out.resize_and_overwrite(old + want, [&](char* b, size_t) {
        got = recv(fd, b + old, want, 0);
        return old + static_cast<size_t>(std::max<ssize_t>(got, 0));
      });
      if (got > 0) {
        n -= static_cast<size_t>(got);
        continue;
      }
      if (got == 0) return Io::kEof;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return Io::kError;
      if (Io w = Wait(fd, POLLIN, Clock::now() + timeout); w != Io::kOk) return w;
    }
    return Io::kOk;
  }

  // Closes the sending side and reads what the client still sends for a
  // moment, so that the answer just written is not lost to the reset a
  // close with unread bytes causes.
  void Linger() {
    shutdown(fd, SHUT_WR);
    auto until = Clock::now() + milliseconds(500);
    size_t dropped = 0;
    char buf[16 << 10];
    while (dropped < (4u << 20)) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n > 0) {
        dropped += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (Wait(fd, POLLIN, until) != Io::kOk) return;
      } else {
        return;
      }
    }
  }
};

// What reading a request came to.
enum class Read { kRequest, kGone, kRefused };

}  // namespace

bool IsLoopbackHost(std::string_view host) {
  return host == "127.0.0.1" || host == "::1" || host == "[::1]" || host == "localhost";
}

struct LoopbackServer::State {
  ServerOptions options;
  std::vector<Route> routes;
  std::string bound_host;
  int port = 0;
  int listen_fd = -1;
  // Wakes the poller: a connection came back from a worker, or shutdown.
  int wake_fd = -1;
  std::thread poller;

  std::mutex shutdown_mu;  // one Shutdown at a time
  mutable std::mutex mu;
  std::condition_variable work_cv;  // a connection is ready, or workers may exit
  std::condition_variable idle_cv;  // a request ended, or the poller did
  // Connections with bytes to read, for the workers.
  std::deque<std::unique_ptr<Conn>> ready;
  // Connections a worker is done with for now, for the poller to watch.
  std::vector<std::unique_ptr<Conn>> returned;
  std::vector<std::thread> workers;
  size_t idle_workers = 0;
  int busy = 0;
  bool started = false;
  bool stopping = false;
  bool poller_done = false;
  bool exiting = false;

  ~State() {
    if (listen_fd >= 0) close(listen_fd);
    if (wake_fd >= 0) close(wake_fd);
  }

  void Wake() const {
    uint64_t one = 1;
    (void)!write(wake_fd, &one, sizeof one);
  }

  // Hands ready connections to the workers, starting more of them while
  // there are fewer idle than connections waiting. Called with mu held.
  void Dispatch(std::vector<std::unique_ptr<Conn>>& conns) {
    for (auto& c : conns) ready.push_back(std::move(c));
    conns.clear();
    size_t limit = static_cast<size_t>(std::max(1, options.workers));
    while (idle_workers < ready.size() && workers.size() < limit) {
      try {
        workers.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;
      }
      ++idle_workers;
    }
    if (workers.empty()) ready.clear();  // no thread to serve them: closed
    work_cv.notify_all();
  }

  // The poller: accepts connections and watches those waiting for their
  // next request, handing each to the workers once it has bytes to read
  // and closing it when it has waited too long.
  void Poll() {
    std::vector<std::unique_ptr<Conn>> parked;
    std::vector<std::unique_ptr<Conn>> readable;
    std::vector<pollfd> fds;
    for (;;) {
      {
        std::lock_guard lock(mu);
        if (stopping) break;
        for (auto& c : returned) parked.push_back(std::move(c));
        returned.clear();
      }
      fds.clear();
      fds.push_back({wake_fd, POLLIN, 0});
      fds.push_back({listen_fd, POLLIN, 0});
      auto now = Clock::now();
      auto first = Clock::time_point::max();
      for (const auto& c : parked) {
        fds.push_back({c->fd, POLLIN, 0});
        first = std::min(first, c->deadline);
      }
      int timeout = -1;
      if (first != Clock::time_point::max()) {
        auto ms = std::chrono::ceil<milliseconds>(first - now).count();
        timeout = static_cast<int>(std::clamp<int64_t>(ms, 0, INT_MAX));
      }
      if (poll(fds.data(), fds.size(), timeout) < 0) {
        if (errno != EINTR) std::this_thread::sleep_for(milliseconds(10));
        continue;
      }
      if (fds[0].revents != 0) {
        uint64_t count;
        (void)!read(wake_fd, &count, sizeof count);
      }
      now = Clock::now();
      for (size_t i = 0; i < parked.size(); ++i) {
        if (fds[i + 2].revents != 0) {
          readable.push_back(std::move(parked[i]));
        } else if (parked[i]->deadline <= now) {
          parked[i].reset();
        }
      }
      std::erase(parked, nullptr);
      if (fds[1].revents != 0) Accept(readable, parked, now);
      if (!readable.empty()) {
        std::lock_guard lock(mu);
        Dispatch(readable);
      }
    }
    // Shutting down: no more connections, and those waiting idle end now.
    close(listen_fd);
    listen_fd = -1;
    parked.clear();
    std::lock_guard lock(mu);
    returned.clear();
    poller_done = true;
    idle_cv.notify_all();
  }

  void Accept(std::vector<std::unique_ptr<Conn>>& readable, std::vector<std::unique_ptr<Conn>>& parked,
              Clock::time_point now) {
    for (;;) {
      sockaddr_storage addr{};
      socklen_t len = sizeof addr;
      int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // Out of descriptors: the pending connections stay queued, and
        // the pause keeps their readiness from spinning this loop.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          std::this_thread::sleep_for(milliseconds(10));
        }
        return;
      }
      int yes = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      auto c = std::make_unique<Conn>(fd);
      c->remote = PeerKey(addr);
      c->deadline = now + options.read_timeout;
      // Most clients send at once; the request is then read without a
      // round through the poll.
      int pending = 0;
      if (ioctl(fd, FIONREAD, &pending) == 0 && pending > 0) {
        readable.push_back(std::move(c));
      } else {
        parked.push_back(std::move(c));
      }
    }
  }

  void Work() {
    std::unique_lock lock(mu);
    for (;;) {
      work_cv.wait(lock, [this] { return exiting || !ready.empty(); });
      if (ready.empty()) {
        --idle_workers;
        return;
      }
      std::unique_ptr<Conn> c = std::move(ready.front());
      ready.pop_front();
      --idle_workers;
      ++busy;
      lock.unlock();
      try {
        Serve(std::move(c));
      } catch (...) {
        // The connection is gone with c; the worker carries on.
      }
      lock.lock();
      --busy;
      ++idle_workers;
      if (stopping) idle_cv.notify_all();
    }
  }

  bool NoneWaiting() const {
    std::lock_guard lock(mu);
    return ready.empty() && !stopping;
  }

  bool Stopping() const {
    std::lock_guard lock(mu);
    return stopping;
  }

  // Gives c back to the poller to wait for its next request, or closes it
  // when the server is shutting down.
  void Park(std::unique_ptr<Conn> c) {
    c->deadline = Clock::now() + options.idle_timeout;
    {
      std::lock_guard lock(mu);
      if (stopping) return;
      returned.push_back(std::move(c));
    }
    Wake();
  }

  // Serves the requests of c while it has any to read.
  void Serve(std::unique_ptr<Conn> c) {
    for (;;) {
      ServerRequest req;
      Refusal refusal;
      switch (ReadRequest(*c, req, refusal)) {
        case Read::kGone: return;
        case Read::kRefused: Refuse(*c, refusal); return;
        case Read::kRequest: break;
      }
      if (!Respond(*c, req)) return;
      // A client making requests one after another sends the next at once:
      // waiting a moment for it spares the round through the poller, unless
      // other connections wait for this worker.
      if (c->Pending().empty() && (!NoneWaiting() || Wait(c->fd, POLLIN, Clock::now() + kLinger) != Io::kOk)) {
        Park(std::move(c));
        return;
      }
      if (Stopping()) return;
    }
  }

  Read ReadRequest(Conn& c, ServerRequest& req, Refusal& refusal) {
    const milliseconds timeout = options.read_timeout;
    const auto header_deadline = Clock::now() + timeout;
    // Find the blank line that ends the header block, scanning each byte
    // once however the block arrives.
    size_t scan = 0, line_start = 0, fields_start = 0, end = 0;
    for (;;) {
      std::string_view p = c.Pending();
      if (line_start == 0) {
        // Blank lines before a request (after a body, say) are passed over.
        size_t skip = 0;
        while (skip < p.size() &&
               (p[skip] == '\n' || (p[skip] == '\r' && skip + 1 < p.size() && p[skip + 1] == '\n'))) {
          skip += p[skip] == '\r' ? 2 : 1;
        }
        if (skip > 0) {
          c.Consume(skip);
          p = c.Pending();
          scan = 0;
        }
      }
      // A request starts with a method: anything else (a TLS handshake,
      // say) is refused at once instead of waiting for lines that never come.
      if (!p.empty() && !ValidHeaderFieldName(p.substr(0, 1))) {
        refusal = {400, "malformed request line"};
        return Read::kRefused;
      }
      while (end == 0) {
        size_t nl = p.find('\n', scan);
        if (nl == std::string_view::npos) {
          scan = p.size();
          break;
        }
        std::string_view line = p.substr(line_start, nl - line_start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line_start == 0) {
          if (auto bad = ParseRequestLine(line, req)) {
            refusal = std::move(*bad);
            return Read::kRefused;
          }
          fields_start = nl + 1;
        } else if (line.empty()) {
          end = nl + 1;
          break;
        }
        line_start = scan = nl + 1;
      }
      if ((end == 0 ? p.size() : end) > options.max_header_bytes) {
        refusal = {431, "request header too large"};
        return Read::kRefused;
      }
      if (end != 0) break;
      switch (c.Fill(header_deadline)) {
        case Io::kOk: continue;
        case Io::kTimeout:
          if (c.Pending().empty()) return Read::kGone;
          refusal = {400, "request header not received in time"};
          return Read::kRefused;
        default: return Read::kGone;
      }
    }
    if (auto bad = ParseFields(c.Pending().substr(fields_start, end - fields_start), options, req)) {
      refusal = std::move(*bad);
      return Read::kRefused;
    }
    c.Consume(end);
    req.remote_address = c.remote;

    // The body's framing.
    auto te = req.header.Values("Transfer-Encoding");
    auto cl = req.header.Values("Content-Length");
    bool chunked = false;
    int64_t length = 0;
    if (!te.empty()) {
      if (!cl.empty()) {
        refusal = {400, "both Transfer-Encoding and Content-Length"};
        return Read::kRefused;
      }
      if (te.size() != 1 || !core::EqualFoldAscii(core::TrimBlanks(te[0]), "chunked")) {
        refusal = {501, "unsupported transfer encoding"};
        return Read::kRefused;
      }
      chunked = true;
    } else if (!cl.empty()) {
      // Repeated fields must agree, or the body's end is in doubt.
      auto first = ParseLength(cl[0]);
      if (!first || std::any_of(cl.begin() + 1, cl.end(), [&](const std::string& v) { return v != cl[0]; })) {
        refusal = {400, "invalid Content-Length"};
        return Read::kRefused;
      }
      length = *first;
    }
    if (length > options.max_body_bytes) {
      refusal = {413, "request body too large"};
      return Read::kRefused;
    }
    if (auto expect = req.header.Values("Expect"); !expect.empty()) {
      if (expect.size() != 1 || !core::EqualFoldAscii(expect[0], "100-continue") || req.proto == "HTTP/1.0") {
        refusal = {417, "unsupported expectation"};
        return Read::kRefused;
      }
      // The client waits for leave before it sends the body.
      bool body_to_come = chunked ? c.Pending().empty() : static_cast<int64_t>(c.Pending().size()) < length;
      if (body_to_come && !SendAll(c.fd, "HTTP/1.1 100 Continue\r\n\r\n", options.write_timeout)) {
        return Read::kGone;
      }
    }

    auto failed = [&](Io io) {
      if (io == Io::kTimeout) {
        refusal = {400, "request body not received in time"};
        return Read::kRefused;
      }
      return Read::kGone;
    };
    if (!chunked) {
      req.body.reserve(static_cast<size_t>(std::min<int64_t>(length, 4 << 20)));
      if (Io io = c.ReadBytes(static_cast<size_t>(length), timeout, req.body); io != Io::kOk) return failed(io);
      return Read::kRequest;
    }
    std::string line;
    for (;;) {
      Io io = c.ReadLine(kMaxChunkLine, timeout, line);
      if (io == Io::kTooLong) {
        refusal = {400, "malformed chunked body"};
        return Read::kRefused;
      }
      if (io != Io::kOk) return failed(io);
      auto size = ParseChunkSize(line);
      if (!size) {
        refusal = {400, "malformed chunked body"};
        return Read::kRefused;
      }
      if (*size == 0) break;
      if (*size > static_cast<uint64_t>(options.max_body_bytes) - req.body.size()) {
        refusal = {413, "request body too large"};
        return Read::kRefused;
      }
      if (io = c.ReadBytes(static_cast<size_t>(*size), timeout, req.body); io != Io::kOk) return failed(io);
      if (io = c.ReadLine(2, timeout, line); io != Io::kOk || !line.empty()) {
        if (io == Io::kOk || io == Io::kTooLong) {
          refusal = {400, "malformed chunked body"};
          return Read::kRefused;
        }
        return failed(io);
      }
    }
    // Trailer fields are read past; they count towards the header's limits.
    size_t trailer_bytes = 0;
    int trailers = 0;
    for (;;) {
      Io io = c.ReadLine(options.max_header_bytes - trailer_bytes, timeout, line);
      if (io == Io::kTooLong) {
        refusal = {431, "request trailer too large"};
        return Read::kRefused;
      }
      if (io != Io::kOk) return failed(io);
      if (line.empty()) return Read::kRequest;
      trailer_bytes += std::min(line.size() + 2, options.max_header_bytes - trailer_bytes);
      if (++trailers > options.max_header_fields) {
        refusal = {431, "too many trailer fields"};
        return Read::kRefused;
      }
    }
  }

  // Answers a request refused before it reached a handler and closes the
  // connection.
  void Refuse(Conn& c, const Refusal& r) {
    std::string body = fmt::format("{} {}: {}\n", r.status, StatusText(r.status), r.detail);
    std::string out = fmt::format(
        "HTTP/1.1 {} {}\r\nConnection: close\r\nContent-Length: {}\r\nContent-Type: text/plain; "
        "charset=utf-8\r\n\r\n{}",
        r.status, StatusText(r.status), body.size(), body);
    if (SendAll(c.fd, out, options.write_timeout)) c.Linger();
  }

  // Runs the handler for req and writes its answer; returns whether the
  // connection stays open for another request.
  bool Respond(Conn& c, ServerRequest& req) {
    const bool http10 = req.proto == "HTTP/1.0";
    auto connection = req.header.Values("Connection");
    bool close = http10 ? !HasToken(connection, "keep-alive") : HasToken(connection, "close");

    ServerResponse resp;
    try {
      if (const Route* route = Match(routes, req.path)) {
        route->handler(req, resp);
      } else {
        resp.status = 404;
        resp.header.Set("Content-Type", "text/plain; charset=utf-8");
        resp.header.Set("X-Content-Type-Options", "nosniff");
        resp.body = "404 page not found\n";
      }
      if (resp.status < 100 || resp.status > 999) {
        throw std::runtime_error(fmt::format("invalid status code {}", resp.status));
      }
    } catch (const std::exception& e) {
      resp = ServerResponse{};
      resp.status = 500;
      resp.body = fmt::format("internal error: {}\n", e.what());
    } catch (...) {
      resp = ServerResponse{};
      resp.status = 500;
      resp.body = "internal error\n";
    }

    const bool head = req.method == "HEAD";
    const bool body_allowed = resp.status >= 200 && resp.status != 204 && resp.status != 304;
    Header& h = resp.header;
    if (HasToken(h.Values("Connection"), "close") || resp.status < 200) close = true;
    // A HEAD handler may announce the length a GET would have.
    std::optional<int64_t> announced;
    if (head && !resp.stream && resp.body.empty()) announced = ParseLength(h.Get("Content-Length"));
    h.Del("Connection");
    h.Del("Content-Length");
    h.Del("Transfer-Encoding");
    enum { kNone, kFixed, kChunked, kToClose } framing = kNone;
    int64_t length = 0;
    if (!body_allowed) {
      resp.body.clear();
      resp.stream = nullptr;
    } else if (!resp.stream) {
      framing = kFixed;
      length = announced.value_or(static_cast<int64_t>(resp.body.size()));
      if (!resp.body.empty() && !h.Has("Content-Type")) h.Set("Content-Type", "text/plain");
    } else {
      if (!h.Has("Content-Type")) h.Set("Content-Type", "application/octet-stream");
      if (resp.stream_length >= 0) {
        framing = kFixed;
        length = resp.stream_length;
      } else if (head) {
        framing = kNone;
      } else if (!http10) {
        framing = kChunked;
      } else {
        framing = kToClose;
        close = true;
      }
    }
    if (Stopping()) close = true;
    if (framing == kFixed) h.Set("Content-Length", std::to_string(length));
    if (framing == kChunked) h.Set("Transfer-Encoding", "chunked");
    if (close) {
      h.Set("Connection", "close");
    } else if (http10) {
      h.Set("Connection", "keep-alive");
    }
    std::string out = fmt::format("HTTP/1.1 {} {}\r\n", resp.status, StatusText(resp.status));
    h.Write(out);
    out += "\r\n";

    const milliseconds timeout = options.write_timeout;
    if (head || !resp.stream) {
      std::string_view body = head ? std::string_view() : std::string_view(resp.body);
      iovec iov[2] = {{out.data(), out.size()}, {const_cast<char*>(body.data()), body.size()}};
      return SendAll(c.fd, iov, timeout) && !close;
    }
    if (!SendAll(c.fd, out, timeout)) return false;
    int64_t sent = 0;
    bool failed = false;
    std::function<bool(std::string_view)> write = [&](std::string_view bytes) {
      if (failed) return false;
      if (bytes.empty()) return true;
      auto size = static_cast<int64_t>(bytes.size());
      if (framing == kFixed && size > length - sent) {
        failed = true;  // more than the length announced
        return false;
      }
      char prefix[24];
      size_t prefix_len = 0;
      if (framing == kChunked) {
        prefix_len = static_cast<size_t>(fmt::format_to_n(prefix, sizeof prefix, "{:x}\r\n", bytes.size()).size);
      }
      iovec iov[3] = {{prefix, prefix_len},
                      {const_cast<char*>(bytes.data()), bytes.size()},
                      {const_cast<char*>("\r\n"), framing == kChunked ? size_t{2} : size_t{0}}};
      if (!SendAll(c.fd, iov, timeout)) {
        failed = true;
        return false;
      }
      sent += size;
      return true;
    };
    bool finished = false;
    try {
      finished = resp.stream(write);
    } catch (...) {
      finished = false;
    }
    // A stream that gave up or fell short of its length ends the
    // connection: the client sees the body cut short, not a whole one.
    if (!finished || failed || (framing == kFixed && sent != length)) return false;
    if (framing == kChunked && !SendAll(c.fd, "0\r\n\r\n", timeout)) return false;
    return !close;
  }
};

LoopbackServer::LoopbackServer(ServerOptions options) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
}

LoopbackServer::~LoopbackServer() { (void)Shutdown(std::chrono::hours(1)); }

void LoopbackServer::Handle(std::string pattern, Handler handler) {
  state_->routes.push_back(Route{std::move(pattern), std::move(handler)});
}

core::Status LoopbackServer::Start() {
  State& s = *state_;
  std::lock_guard lock(s.mu);
  if (s.started) return core::New("loopback server: already started");
  const std::string& host = s.options.host;
  if (!IsLoopbackHost(host)) {
    return core::New(fmt::format("loopback server: host \"{}\" is not a loopback address", host));
  }
  if (s.options.port < 0 || s.options.port > 65535) {
    return core::New(fmt::format("loopback server: invalid port {}", s.options.port));
  }
  s.bound_host = host == "localhost" ? "127.0.0.1" : host == "[::1]" ? "::1" : host;
  auto cannot_bind = [&s] {
    // The system's reason ("address already in use") is what tells the
    // user what to do; it is read before close can change errno.
    const int reason = errno;
    if (s.listen_fd >= 0) close(s.listen_fd);
    s.listen_fd = -1;
    std::string where = JoinHostPort(s.bound_host, std::to_string(s.options.port));
    // Port 0 names no port of its own: the host alone, bracketed as in an address.
    if (s.options.port == 0) where.erase(where.rfind(':'));
    std::string text = "loopback server: cannot bind " + where;
    if (reason != 0) text += ": " + core::LowerFirstAscii(std::strerror(reason));
    return core::New(std::move(text));
  };

  sockaddr_storage addr{};
  socklen_t len = 0;
  bool v6 = s.bound_host == "::1";
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(static_cast<uint16_t>(s.options.port));
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(static_cast<uint16_t>(s.options.port));
    len = sizeof *a;
  }
  s.listen_fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s.listen_fd < 0) return cannot_bind();
  // Address reuse only: with port reuse a second listener, another
  // program's included, could share the port and take requests.
  int yes = 1;
  setsockopt(s.listen_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (v6) setsockopt(s.listen_fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
  if (bind(s.listen_fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(s.listen_fd, SOMAXCONN) != 0) {
    return cannot_bind();
  }
  sockaddr_storage bound{};
  socklen_t bound_len = sizeof bound;
  if (getsockname(s.listen_fd, reinterpret_cast<sockaddr*>(&bound), &bound_len) != 0) return cannot_bind();
  s.port =
      ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  if (s.wake_fd < 0) s.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (s.wake_fd < 0) {
    (void)cannot_bind();
    return core::New(fmt::format("loopback server: {}", std::strerror(errno)));
  }
  try {
    s.poller = std::thread([&s] { s.Poll(); });
  } catch (const std::system_error& e) {
    (void)cannot_bind();
    return core::New(fmt::format("loopback server: {}", e.what()));
  }
  s.started = true;
  return {};
}

core::Status LoopbackServer::Shutdown(std::chrono::milliseconds limit) {
  State& s = *state_;
  std::lock_guard shutdown_lock(s.shutdown_mu);
  std::unique_lock lock(s.mu);
  if (!s.started) return {};
  s.stopping = true;
  s.Wake();
  auto done = [&s] { return s.poller_done && s.busy == 0 && s.ready.empty(); };
  if (!s.idle_cv.wait_for(lock, limit, done)) {
    return core::New(fmt::format("loopback server: requests still running after {} ms", limit.count()));
  }
  s.exiting = true;
  s.work_cv.notify_all();
  std::vector<std::thread> workers = std::move(s.workers);
  s.workers.clear();
  lock.unlock();
  for (std::thread& t : workers) t.join();
  if (s.poller.joinable()) s.poller.join();
  return {};
}

bool LoopbackServer::Running() const {
  std::lock_guard lock(state_->mu);
  return state_->started && !state_->stopping;
}

std::string LoopbackServer::Address() const { return JoinHostPort(state_->bound_host, std::to_string(state_->port)); }

int LoopbackServer::Port() const { return state_->port; }

}  // namespace platform::http
