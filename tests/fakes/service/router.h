// The routes of the fake service: method and path pattern ("{name}" for a
// path segment) to a handler that sees the decoded path parameters and the
// query. Each service area adds its routes in a file of its own.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/http/server.h"
#include "platform/url/values.h"
#include "platform/value/value.h"

namespace tests::fakes::service {

using platform::http::ServerRequest;
using platform::http::ServerResponse;
using platform::value::Value;

// One request as a route sees it.
struct Call {
  const ServerRequest& request;
  std::map<std::string, std::string, std::less<>> params;  // decoded path parameters
  platform::url::Values query;
  // "https" when the fake serves TLS.
  std::string_view scheme = "http";

  // The origin the request came to: "http://127.0.0.1:PORT".
  std::string Base() const;
  const std::string& Param(std::string_view name) const;
  // The body as JSON; an empty body reads as null.
  platform::core::Result<Value> Body() const;
  bool WantsNDJSON() const;
};

using RouteHandler = std::function<void(const Call&, ServerResponse&)>;

class Router {
 public:
  void Add(std::string method, std::string pattern, RouteHandler handler);
  // Answers req from the first matching route; false when none matches.
  bool Dispatch(const ServerRequest& req, ServerResponse& resp, std::string_view scheme = "http") const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    RouteHandler handler;
  };
  std::vector<Route> routes_;
};

// Answers.
void WriteJSON(ServerResponse& resp, int status, const Value& body);
void WriteError(ServerResponse& resp, int status, std::string_view message);
void WriteNoContent(ServerResponse& resp);

// A member of a map value, or null.
const Value& Member(const Value& v, std::string_view key);
std::string Text(const Value& v, std::string_view key);

}  // namespace tests::fakes::service
