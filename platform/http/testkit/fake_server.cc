/*
 * Answers HTTP requests on loopback from what a test has scripted and keeps a copy of each
 * request. One handler on "/" takes the traffic: under mu_ it records the request and picks a
 * route, or else the head of the queue, then releases the lock and wakes waiters before the answer
 * is made. mu_ guards the routes, queue, records and stopping flag; changed_ signals both a new
 * request and shutdown. With TLS, a front passes decrypted bytes to the same plain server, so
 * routing does not change.
 */
#include "platform/http/testkit/fake_server.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "platform/core/temp_dir.h"

namespace platform::http::testkit {
namespace {

// A pattern ending in "/" is a prefix: "/items/" matches "/items/other" but not "/items".
bool PathMatches(const std::string& pattern, const std::string& path) {
  if (pattern == path) return true;
  return !pattern.empty() && pattern.back() == '/' && path.starts_with(pattern);
}

}  // namespace

FakeServer::FakeServer(ServerOptions options) : server_(std::move(options)) {
  server_.Handle("/", [this](const ServerRequest& req, ServerResponse& resp) { Serve(req, resp); });
}

FakeServer::~FakeServer() {
  (void)Shutdown(std::chrono::seconds(30));
  std::error_code ec;
  if (!tls_dir_.empty()) std::filesystem::remove_all(tls_dir_, ec);
}

core::Status FakeServer::Start() { return server_.Start(); }

core::Status FakeServer::StartTLS() {
  // A Status tests true when it holds an error. The plain server comes first because the front
  // needs its port.
  if (core::Status st = server_.Start()) return st;
  auto dir = core::MakeTempDir(std::filesystem::temp_directory_path().string(), "fake-server-tls-");
  if (!dir) return dir.error();
  tls_dir_ = *dir;
  auto front = std::make_unique<TlsFront>(server_.Port());
  if (core::Status st = front->Start(tls_dir_)) return st;
  // Set only once the front listens, so URL() and Port() never name a front that failed to start.
  tls_ = std::move(front);
  return {};
}

core::Status FakeServer::Shutdown(std::chrono::milliseconds limit) {
  {
    std::lock_guard lock(mu_);
    // Set under mu_ so that a waiter cannot test the flag, miss the notification and sleep out its
    // timeout.
    stopping_ = true;
  }
  changed_.notify_all();
  // The front first: its connections end, so the server's kept-alive ones do.
  if (tls_) tls_->Stop();
  return server_.Shutdown(limit);
}

void FakeServer::On(std::string method, std::string path, ScriptedResponse response) {
  OnFunc(std::move(method), std::move(path),
         [this, response = std::move(response)](const ServerRequest&, ServerResponse& out) { Answer(response, out); });
}

void FakeServer::OnFunc(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(mu_);
  // Leaves at most one route per pair; "" and "GET" on one path are different pairs.
  std::erase_if(routes_, [&](const Route& r) { return r.method == method && r.path == path; });
  routes_.push_back(Route{std::move(method), std::move(path), std::move(handler)});
}

void FakeServer::Enqueue(ScriptedResponse response) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(response));
}

std::vector<RecordedRequest> FakeServer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

size_t FakeServer::RequestCount() const {
  std::lock_guard lock(mu_);
  return requests_.size();
}

bool FakeServer::WaitForRequests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void FakeServer::Reset() {
  std::lock_guard lock(mu_);
  routes_.clear();
  queue_.clear();
  requests_.clear();
}

bool FakeServer::WaitForShutdown(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return stopping_; });
}

void FakeServer::Answer(const ScriptedResponse& scripted, ServerResponse& out) {
  // Runs without mu_ held, since WaitForShutdown locks it. However the wait ends, the scripted
  // answer is still filled in.
  if (scripted.delay.count() > 0) (void)WaitForShutdown(scripted.delay);
  out.status = scripted.status;
  out.header = scripted.header;
  out.body = scripted.body;
}

void FakeServer::Serve(const ServerRequest& req, ServerResponse& resp) {
  Handler handler;
  std::optional<ScriptedResponse> queued;
  {
    std::lock_guard lock(mu_);
    requests_.push_back(req);
    // The most specific route wins: an exact path over a subtree, a longer
    // subtree over a shorter one.
    const Route* best = nullptr;
    for (const Route& r : routes_) {
      if (!r.method.empty() && r.method != req.method) continue;
      if (!PathMatches(r.path, req.path)) continue;
      bool exact = r.path == req.path;
      bool best_exact = best && best->path == req.path;
      // For /items/other, "/items/" (7 characters) beats "/". On a full tie, such as "" and "GET"
      // on one path, the route added first stays.
      if (!best || (exact && !best_exact) || (exact == best_exact && r.path.size() > best->path.size())) best = &r;
    }
    if (best) {
      // Copied because best points into routes_, which On or Reset may change once the lock is
      // released.
      handler = best->handler;
    } else if (!queue_.empty()) {
      queued = std::move(queue_.front());
      queue_.pop_front();
    }
  }
  changed_.notify_all();
  if (handler) {
    handler(req, resp);
  } else if (queued) {
    Answer(*queued, resp);
  } else {
    resp.status = 404;
    resp.header.Set("Content-Type", "text/plain; charset=utf-8");
    resp.body = fmt::format("fake server: nothing scripted for {} {}\n", req.method, req.target);
  }
}

}  // namespace platform::http::testkit
