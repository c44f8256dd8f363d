// An HTTP server bound to a loopback address, for the program's own local
// endpoints and for the fakes that tests run.
//
// It never listens beyond this machine: the host must be 127.0.0.1, ::1 or
// localhost. Handlers are chosen like Go's ServeMux: an exact path, or the
// longest pattern ending in "/" that prefixes the path.
//
// It speaks HTTP/1.1 and 1.0 on plain sockets: kept-alive and pipelined
// requests, bodies by Content-Length or chunked, "Expect: 100-continue".
// A HEAD request reaches its handler with method "HEAD" and is answered
// with the header alone. Malformed requests get a 4xx (or 501, 505) answer
// and their connection closes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/context.h"
#include "platform/core/result.h"
#include "platform/http/header.h"

namespace platform::http {

struct ServerRequest {
  std::string method;
  std::string target;     // the request target as sent: path and query
  std::string path;       // the target's path, not decoded (also for absolute-form targets)
  std::string raw_query;  // the target after "?", not decoded
  std::string proto;      // "HTTP/1.1"
  Header header;          // as received, Host included
  std::string body;
  std::string remote_address;  // "127.0.0.1:54321"
  // The request's context: the background context as the server hands the
  // request over; middleware passes a derived one on (request identifiers).
  core::Context context;
};

struct ServerResponse {
  int status = 200;
  Header header;
  std::string body;
  // Set to send a body produced while it is written instead of body: called
  // once with a sink that returns false when the client has gone. Return
  // false to abort the response.
  std::function<bool(const std::function<bool(std::string_view)>& write)> stream;
  // The length of a streamed body; -1 sends it chunked (to an HTTP/1.0
  // client: up to the end of the connection). A stream that writes less
  // or more than its length ends the connection, so the client sees the
  // body cut short.
  int64_t stream_length = -1;
};

using Handler = std::function<void(const ServerRequest&, ServerResponse&)>;

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: the first free port
  // How long a request's line and header may take to arrive, and how long
  // reading its body may go without progress; also how long a new
  // connection may wait for its first request.
  std::chrono::milliseconds read_timeout{std::chrono::seconds(10)};
  // How long writing a response may go without progress.
  std::chrono::milliseconds write_timeout{std::chrono::seconds(10)};
  // How long a kept-alive connection may wait for its next request.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(60)};
  // Requests served at once. A kept-alive connection waiting for its next
  // request holds no worker.
  int workers = 8;
  // Limits on one request: the request line and header fields together
  // (beyond: 431), the number of header fields (431) and the body (413).
  // A refused request gets its answer and its connection closes.
  size_t max_header_bytes = 64 << 10;
  int max_header_fields = 256;
  int64_t max_body_bytes = int64_t{256} << 20;
};

class LoopbackServer {
 public:
  explicit LoopbackServer(ServerOptions options = {});
  ~LoopbackServer();  // shuts down, waiting for requests in progress
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Registers a handler; only before Start. Unmatched paths get 404.
  void Handle(std::string pattern, Handler handler);

  // Binds and starts serving on a thread of its own.
  core::Status Start();

  // Stops accepting, lets requests in progress finish, and waits for that
  // up to limit; fails when they are still running then.
  core::Status Shutdown(std::chrono::milliseconds limit);

  bool Running() const;
  // The bound address, "127.0.0.1:PORT" or "[::1]:PORT".
  std::string Address() const;
  int Port() const;
  // "http://" + Address().
  std::string BaseURL() const { return "http://" + Address(); }

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether host names a loopback address a LoopbackServer accepts.
bool IsLoopbackHost(std::string_view host);

}  // namespace platform::http
