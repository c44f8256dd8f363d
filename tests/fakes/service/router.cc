/*
 * Turns a request into a handler call and gives handlers the means to answer. Router keeps
 * patterns cut into segments. Dispatch cuts the request path the same way, tries the routes in the
 * order they were added, and hands the first that fits in path and method a Call with its
 * parameters and query filled in. Handlers then write through WriteJSON, WriteError or
 * WriteNoContent and pick JSON bodies apart with Member and Text.
 */
#include "tests/fakes/service/router.h"

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/url/escape.h"

namespace tests::fakes::service {

namespace json = platform::json;
namespace url = platform::url;

namespace {

// Leading slashes and one trailing slash leave no segment, so "/a/b/" and "/a/b" both give {a, b}.
// A doubled slash inside does count: "/a//b" gives {a, "", b}.
std::vector<std::string> Split(std::string_view path) {
  std::vector<std::string> out;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty()) {
    size_t slash = path.find('/');
    out.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// Param and Member return references, so their "not found" results need objects that outlive the
// call.
const std::string kEmpty;
const Value kNull;

}  // namespace

std::string Call::Base() const { return std::string(scheme) + "://" + std::string(request.header.Get("Host")); }

const std::string& Call::Param(std::string_view name) const {
  auto it = params.find(name);
  return it == params.end() ? kEmpty : it->second;
}

platform::core::Result<Value> Call::Body() const {
  if (request.body.empty()) return Value();
  return json::Parse(request.body);
}

bool Call::WantsNDJSON() const {
  return request.header.Get("Accept").find("application/x-ndjson") != std::string_view::npos;
}

void Router::Add(std::string method, std::string pattern, RouteHandler handler) {
  routes_.push_back(Route{std::move(method), Split(pattern), std::move(handler)});
}

bool Router::Dispatch(const ServerRequest& req, ServerResponse& resp, std::string_view scheme) const {
  // Segments stay escaped until matched, so that an escaped "/" inside a
  // name never splits it.
  std::vector<std::string> segments = Split(req.path);
  bool path_known = false;
  for (const Route& route : routes_) {
    if (route.segments.size() != segments.size()) continue;
    // Built anew for each route, so parameters captured by a route that failed halfway never reach
    // the next one.
    Call call{req, {}, {}, scheme};
    bool match = true;
    for (size_t i = 0; i < segments.size() && match; ++i) {
      const std::string& want = route.segments[i];
      // A bare "{}" has no name and is compared as literal text.
      if (want.size() > 2 && want.front() == '{' && want.back() == '}') {
        auto decoded = url::PathUnescape(segments[i]);
        if (!decoded) {
          // A segment with a bad escape rules out this route only; the search goes on.
          match = false;
          break;
        }
        call.params[want.substr(1, want.size() - 2)] = *decoded;
      } else {
        // Literals are compared with the escaped text: "%77eb" does not match "web".
        match = want == segments[i];
      }
    }
    if (!match) continue;
    path_known = true;
    // Keeps looking, as a later route may have the same path with this method. Only when none has
    // does path_known turn the result into a 405 rather than false.
    if (route.method != req.method) continue;
    (void)url::ParseQueryInto(req.raw_query, call.query);
    route.handler(call, resp);
    return true;
  }
  if (path_known) {
    WriteError(resp, 405, "method not allowed");
    return true;
  }
  return false;
}

void WriteJSON(ServerResponse& resp, int status, const Value& body) {
  resp.status = status;
  resp.header.Set("Content-Type", "application/json");
  // Append adds to what is there, so an earlier body must go first.
  resp.body.clear();
  (void)json::Append(resp.body, body, {.escape_html = false, .trailing_newline = true});
}

void WriteError(ServerResponse& resp, int status, std::string_view message) {
  WriteJSON(resp, status, Value::MakeMap({{"error", Value::String(message)}}));
}

void WriteNoContent(ServerResponse& resp) {
  resp.status = 204;
  resp.body.clear();
}

// The result may point into v and must not be kept longer than v. As a missing key gives null and
// null has no members, calls nest without checks.
const Value& Member(const Value& v, std::string_view key) {
  if (!v.IsMap()) return kNull;
  const Value* found = v.AsMap().Find(key);
  return found ? *found : kNull;
}

std::string Text(const Value& v, std::string_view key) { return std::string(Member(v, key).AsString()); }

}  // namespace tests::fakes::service
