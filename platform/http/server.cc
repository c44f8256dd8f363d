#include "platform/http/server.h"

#include <httplib.h>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace platform::http {
namespace {

struct Route {
  std::string pattern;
  Handler handler;
};

std::string BracketHost(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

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

ServerRequest Convert(const httplib::Request& in) {
  ServerRequest out;
  out.method = in.method;
  out.target = in.target;
  std::string_view target = in.target;
  size_t q = target.find('?');
  std::string_view path = target.substr(0, q);
  if (q != std::string_view::npos) out.raw_query = std::string(target.substr(q + 1));
  // An absolute-form target (a request to a proxy) routes by its path.
  for (std::string_view scheme : {"http://", "https://"}) {
    if (path.starts_with(scheme)) {
      size_t slash = path.find('/', scheme.size());
      path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
      break;
    }
  }
  out.path = std::string(path);
  out.proto = in.version;
  for (const auto& [name, value] : in.headers) {
    // The library adds the peer's and its own address as pseudo-headers.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") {
      continue;
    }
    out.header.Add(name, value);
  }
  out.body = in.body;
  out.remote_address = fmt::format("{}:{}", BracketHost(in.remote_addr), in.remote_port);
  return out;
}

void Reply(const ServerResponse& in, httplib::Response& out) {
  out.status = in.status;
  for (const auto& field : in.header) {
    if (in.stream && field.name == "Content-Type") continue;
    for (const std::string& v : field.values) out.headers.emplace(field.name, v);
  }
  if (!in.stream) {
    out.body = in.body;
    return;
  }
  std::string type(in.header.Get("Content-Type"));
  if (type.empty()) type = "application/octet-stream";
  auto stream = in.stream;
  auto run = [stream](httplib::DataSink& sink) {
    return stream([&sink](std::string_view bytes) { return sink.write(bytes.data(), bytes.size()); });
  };
  if (in.stream_length >= 0) {
    out.set_content_provider(static_cast<size_t>(in.stream_length), type,
                             [run](size_t, size_t, httplib::DataSink& sink) { return run(sink); });
  } else {
    out.set_chunked_content_provider(type, [run](size_t, httplib::DataSink& sink) {
      if (!run(sink)) return false;
      sink.done();
      return true;
    });
  }
}

int LocalPort(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return -1;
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

// Ends the reading side of the connections accepted on port for which
// skip(peer) is false. A connection waiting idle for its next request then
// closes at once, as Go's Shutdown closes idle connections. The library
// keeps no list of its connections, so they are found among the process's
// descriptors: accepted sockets are the connected ones whose local port is
// the listening port.
template <class Skip>
void EndReading(int port, Skip skip) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  int self = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    int fd = std::atoi(e->d_name);
    if (fd == self) continue;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
    if (LocalPort(fd) == port && !skip(PeerKey(peer))) shutdown(fd, SHUT_RD);
  }
  closedir(dir);
}

}  // namespace

bool IsLoopbackHost(std::string_view host) {
  return host == "127.0.0.1" || host == "::1" || host == "[::1]" || host == "localhost";
}

struct LoopbackServer::State {
  ServerOptions options;
  std::vector<Route> routes;
  httplib::Server server;
  std::string bound_host;
  int port = 0;
  std::thread thread;
  std::shared_future<void> finished;
  std::mutex mu;
  bool started = false;
  // Peers whose request is being handled or answered; shutting down leaves
  // their connections alone until the answer is out.
  std::mutex active_mu;
  std::set<std::string> active;
  std::atomic<bool> stopping{false};

  static std::string Peer(const httplib::Request& req) {
    return fmt::format("{}:{}", BracketHost(req.remote_addr), req.remote_port);
  }

  void Serve(const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(active_mu);
      active.insert(Peer(req));
    }
    ServerRequest request = Convert(req);
    ServerResponse response;
    const Route* route = Match(routes, request.path);
    try {
      if (route) {
        route->handler(request, response);
      } else {
        response.status = 404;
        response.header.Set("Content-Type", "text/plain; charset=utf-8");
        response.header.Set("X-Content-Type-Options", "nosniff");
        response.body = "404 page not found\n";
      }
    } catch (const std::exception& e) {
      response = ServerResponse{};
      response.status = 500;
      response.body = fmt::format("internal error: {}\n", e.what());
    } catch (...) {
      response = ServerResponse{};
      response.status = 500;
      response.body = "internal error\n";
    }
    Reply(response, res);
    if (stopping) res.set_header("Connection", "close");
  }
};

LoopbackServer::LoopbackServer(ServerOptions options) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
}

LoopbackServer::~LoopbackServer() {
  (void)Shutdown(std::chrono::hours(1));
  if (state_->thread.joinable()) state_->thread.join();
}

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

  using std::chrono::duration_cast;
  using std::chrono::microseconds;
  auto usec = [](std::chrono::milliseconds d) { return duration_cast<microseconds>(d).count(); };
  s.server.set_read_timeout(usec(s.options.read_timeout) / 1000000, usec(s.options.read_timeout) % 1000000);
  s.server.set_write_timeout(usec(s.options.write_timeout) / 1000000, usec(s.options.write_timeout) % 1000000);
  s.server.set_keep_alive_timeout(std::max<time_t>(1, (s.options.idle_timeout.count() + 999) / 1000));
  s.server.set_keep_alive_max_count(1000000);
  const size_t workers = static_cast<size_t>(std::max(1, s.options.workers));
  s.server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  s.server.set_payload_max_length(static_cast<size_t>(1) << 31);
  s.server.set_tcp_nodelay(true);
  // Called once a response has been written.
  s.server.set_logger([&s](const httplib::Request& req, const httplib::Response&) {
    std::lock_guard lock(s.active_mu);
    s.active.erase(State::Peer(req));
  });
  // Address reuse only: with port reuse a second listener, another
  // program's included, could share the port and take requests.
  s.server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  auto serve = [&s](const httplib::Request& req, httplib::Response& res) { s.Serve(req, res); };
  s.server.Get(".*", serve);
  s.server.Post(".*", serve);
  s.server.Put(".*", serve);
  s.server.Patch(".*", serve);
  s.server.Delete(".*", serve);
  s.server.Options(".*", serve);

  try {
    if (s.options.port == 0) {
      s.port = s.server.bind_to_any_port(s.bound_host);
      if (s.port <= 0) return core::New(fmt::format("loopback server: cannot bind {}", BracketHost(s.bound_host)));
    } else {
      if (!s.server.bind_to_port(s.bound_host, s.options.port)) {
        return core::New(fmt::format("loopback server: cannot bind {}:{}", BracketHost(s.bound_host), s.options.port));
      }
      s.port = s.options.port;
    }
  } catch (const std::exception& e) {
    return core::New(fmt::format("loopback server: {}", e.what()));
  }
  std::promise<void> done;
  s.finished = done.get_future().share();
  s.thread = std::thread([&s, done = std::move(done)]() mutable {
    try {
      s.server.listen_after_bind();
    } catch (...) {
    }
    done.set_value();
  });
  s.started = true;
  // Stopping before the accept loop runs would be lost, so wait for it.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!s.server.is_running()) {
    if (s.finished.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready) {
      return core::New(fmt::format("loopback server: cannot listen on {}:{}", BracketHost(s.bound_host), s.port));
    }
    if (std::chrono::steady_clock::now() > give_up) {
      return core::New("loopback server: did not start listening");
    }
  }
  return {};
}

core::Status LoopbackServer::Shutdown(std::chrono::milliseconds limit) {
  State& s = *state_;
  std::lock_guard lock(s.mu);
  if (!s.started) return {};
  s.stopping = true;
  s.server.stop();
  // Idle connections are ended now and again until all are gone, since a
  // connection whose answer was being written becomes idle later.
  auto give_up = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      std::lock_guard active_lock(s.active_mu);
      EndReading(s.port, [&s](const std::string& peer) { return s.active.contains(peer); });
    }
    if (s.finished.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) break;
    if (std::chrono::steady_clock::now() >= give_up) {
      return core::New(fmt::format("loopback server: requests still running after {} ms", limit.count()));
    }
  }
  if (s.thread.joinable()) s.thread.join();
  return {};
}

bool LoopbackServer::Running() const {
  std::lock_guard lock(state_->mu);
  return state_->started && state_->finished.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

std::string LoopbackServer::Address() const {
  return fmt::format("{}:{}", BracketHost(state_->bound_host), state_->port);
}

int LoopbackServer::Port() const { return state_->port; }

}  // namespace platform::http
