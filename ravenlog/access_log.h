// The access-log record of one HTTP exchange.
//
// The record names the request and the response and how long the exchange
// took; it holds no headers beyond the User-Agent, so credentials in
// Authorization or cookies never reach a log.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/http/request.h"
#include "platform/http/server.h"
#include "platform/log/logger.h"

namespace ravenlog {

namespace core = platform::core;
namespace http = platform::http;
namespace log = platform::log;

struct HTTPRequest {
  std::string proto;
  std::string remote_ip;
  std::string method;
  std::string path;
  std::string url;
  std::string user_agent;
  std::string request_id;

  static HTTPRequest From(const http::Request& req);
  static HTTPRequest From(const http::ServerRequest& req);
  // The fields of the "httpRequest" object.
  void AddTo(log::Fields& f) const;
};

struct HTTPResponse {
  int64_t bytes = 0;
  std::chrono::nanoseconds elapsed{0};
  int status = 0;
  bool from_cache = false;

  void AddTo(log::Fields& f) const;
  // "Response: 200 Success", or "Response: error" without a status.
  std::string String() const;
};

// The request-identifier lookup; the framework's access-log layer installs
// one that reads the identifier from the request's context. Set before any
// request; read afterwards.
using RequestIDLookup = std::function<std::string(const http::Request&)>;
void SetRequestIDLookup(RequestIDLookup lookup);
// The lookup's answer, else the request's X-Request-ID header, else "".
std::string IDFromRequest(const http::Request& req);

// Picks the event a record is written as, given the exchange's error.
using EventPicker = std::function<log::Event(const core::Error&)>;
using AccessLogCallback =
    std::function<void(const http::Request&, const http::Response*, const core::Error&, std::chrono::nanoseconds)>;
AccessLogCallback HTTPClientAccessLog(EventPicker pick);

}  // namespace ravenlog
