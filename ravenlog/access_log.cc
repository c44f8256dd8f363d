/*
 * Turns one HTTP exchange into a log event with a request object, a response object and a summary
 * message. The callback from HTTPClientAccessLog fills both structs when an exchange ends, lets
 * the picker choose the event and has each struct add its own fields. Request identifiers come
 * through one process-wide lookup, which must be installed before requests run because nothing
 * locks it.
 */
#include "ravenlog/access_log.h"

#include <mutex>

#include "platform/core/format.h"

namespace ravenlog {
namespace {

RequestIDLookup& Lookup() {
  static RequestIDLookup lookup;
  return lookup;
}

}  // namespace

// The outgoing side: remote_ip stays empty, and the identifier may come from the installed lookup.
HTTPRequest HTTPRequest::From(const http::Request& req) {
  HTTPRequest r;
  r.proto = "HTTP/1.1";
  r.method = req.method;
  r.path = req.url.path;
  r.url = req.url.String();
  r.user_agent = std::string(req.header.Get("User-Agent"));
  r.request_id = IDFromRequest(req);
  return r;
}

// The incoming side reads the identifier from the header alone, since the lookup takes only an
// http::Request.
HTTPRequest HTTPRequest::From(const http::ServerRequest& req) {
  HTTPRequest r;
  r.proto = req.proto;
  r.remote_ip = req.remote_address;
  r.method = req.method;
  r.path = req.target;
  r.url = req.target;
  r.user_agent = std::string(req.header.Get("User-Agent"));
  r.request_id = std::string(req.header.Get("X-Request-Id"));
  return r;
}

void HTTPRequest::AddTo(log::Fields& f) const {
  f.Str("proto", proto)
      .Str("remoteIP", remote_ip)
      .Str("requestMethod", method)
      .Str("requestPath", path)
      .Str("requestURL", url)
      .Str("userAgent", user_agent)
      .Str("requestID", request_id);
}

void HTTPResponse::AddTo(log::Fields& f) const {
  // Status 0 means no response arrived, so bytes and status would be meaningless and only the time
  // is logged.
  if (status == 0) {
    f.Dur("elapsed", elapsed);
    return;
  }
  f.Int("bytes", bytes).Dur("elapsed", elapsed).Int("status", status);
  if (from_cache) f.Bool("cached", true);
}

std::string HTTPResponse::String() const {
  if (status == 0) return "Response: error";
  // 1xx counts as success, so 101 gives "Response: 101 Success"; 1 to 99 give "Unknown", and 600
  // still gives "Server Error".
  const char* cls = status >= 100 && status < 300   ? "Success"
                    : status >= 300 && status < 400 ? "Redirect"
                    : status >= 400 && status < 500 ? "Client Error"
                    : status >= 500                 ? "Server Error"
                                                    : "Unknown";
  return platform::core::Sprintf("Response: %d %s", status, cls);
}

void SetRequestIDLookup(RequestIDLookup lookup) { Lookup() = std::move(lookup); }

std::string IDFromRequest(const http::Request& req) {
  // An unset std::function tests false, and an empty answer from the lookup also falls through to
  // the header.
  if (const RequestIDLookup& lookup = Lookup()) {
    std::string id = lookup(req);
    if (!id.empty()) return id;
  }
  return std::string(req.header.Get("X-Request-Id"));
}

AccessLogCallback HTTPClientAccessLog(EventPicker pick) {
  return [pick = std::move(pick)](const http::Request& req, const http::Response* resp, const core::Error& err,
                                  std::chrono::nanoseconds elapsed) {
    HTTPResponse r;
    r.elapsed = elapsed;
    // With an error or a null response r keeps status 0, which AddTo and String both treat as
    // failure.
    if (!err && resp) {
      r.status = resp->status_code;
      r.bytes = resp->content_length;
      r.from_cache = !resp->header.Get("X-From-Cache").empty();
    }
    HTTPRequest request = HTTPRequest::From(req);
    pick(err)
        .Object("httpRequest", [&](log::Fields& f) { request.AddTo(f); })
        .Object("httpResponse", [&](log::Fields& f) { r.AddTo(f); })
        .Msg(r.String());
  };
}

}  // namespace ravenlog
