// A fake HTTP server on loopback for tests: it records every request and
// answers from scripted responses or handler functions.
//
// In-process tests point a client at URL(); tests of the built program pass
// URL() to it on its command line or in its environment, run it, and then
// inspect Requests(). Routes answer their path every time; queued responses
// answer any other request once each, in order; anything left over gets a
// 404 that names the request.
//
//   FakeServer fake;
//   ASSERT_FALSE(fake.Start());
//   fake.On("GET", "/v1/items", {.status = 200, .body = "[]"});
//   ... run the client against fake.URL() ...
//   EXPECT_EQ(fake.Requests().at(0).header.Get("Authorization"), "Bearer t");
//
// StartTLS serves the same over https instead (tls_front.h): the program
// under test is given CertificateFile() as SSL_CERT_FILE.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/result.h"
#include "platform/http/header.h"
#include "platform/http/server.h"
#include "platform/http/testkit/tls_front.h"

namespace platform::http::testkit {

using RecordedRequest = ServerRequest;

struct ScriptedResponse {
  int status = 200;
  Header header;
  std::string body;
  // Waited before answering (cut short when the server shuts down).
  std::chrono::milliseconds delay{0};
};

class FakeServer {
 public:
  // Tests drive it from many threads at once, each with a connection of its
  // own, so it serves more connections at once than a plain server.
  explicit FakeServer(ServerOptions options = {.workers = 32});
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  core::Status Start();
  // Starts it behind TLS: URL() and Port() are then the https ones, with a
  // certificate made for this server.
  core::Status StartTLS();
  core::Status Shutdown(std::chrono::milliseconds limit = std::chrono::seconds(5));

  // "http://127.0.0.1:PORT", or "https://127.0.0.1:PORT" after StartTLS.
  std::string URL() const { return tls_ ? tls_->URL() : server_.BaseURL(); }
  std::string Address() const { return tls_ ? "127.0.0.1:" + std::to_string(tls_->Port()) : server_.Address(); }
  int Port() const { return tls_ ? tls_->Port() : server_.Port(); }
  bool TLS() const { return tls_ != nullptr; }
  // The PEM file of the certificate to trust; "" without TLS.
  std::string CertificateFile() const { return tls_ ? tls_->CertificateFile() : std::string(); }

  // Answers method and path (method "" for any; path exact, or a subtree
  // when it ends in "/") with response, every time. Later routes for the
  // same method and path replace earlier ones.
  void On(std::string method, std::string path, ScriptedResponse response);
  void OnFunc(std::string method, std::string path, Handler handler);
  // Queues a response for the next request no route answers.
  void Enqueue(ScriptedResponse response);

  // The requests received so far, oldest first.
  std::vector<RecordedRequest> Requests() const;
  size_t RequestCount() const;
  // Waits until at least n requests have arrived; returns whether they did.
  bool WaitForRequests(size_t n, std::chrono::milliseconds timeout) const;
  // Forgets recorded requests, routes and queued responses.
  void Reset();

  // For handlers that stall on purpose: waits up to timeout and returns
  // true as soon as the server is shutting down.
  bool WaitForShutdown(std::chrono::milliseconds timeout) const;

 private:
  struct Route {
    std::string method;
    std::string path;
    Handler handler;
  };
  void Serve(const ServerRequest& req, ServerResponse& resp);
  void Answer(const ScriptedResponse& scripted, ServerResponse& resp);

  LoopbackServer server_;
  std::string tls_dir_;
  std::unique_ptr<TlsFront> tls_;
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::vector<Route> routes_;
  std::deque<ScriptedResponse> queue_;
  std::vector<RecordedRequest> requests_;
  bool stopping_ = false;
};

}  // namespace platform::http::testkit
