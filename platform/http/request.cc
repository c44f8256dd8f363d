/*
 * Builds outgoing requests, gives them bodies and supplies the texts of status codes. NewRequest
 * checks the method and parses the URL; its overload with a body adds the bytes through SetBody.
 * The SetBody forms each set body, content_length and get_body together, and OutgoingLength relies
 * on the first two to tell an absent body from one of unknown length.
 */
#include "platform/http/request.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/core/quote.h"

namespace platform::http {
namespace {

bool IsTokenMethod(std::string_view method) {
  return ValidHeaderFieldName(method);  // both are RFC 7230 tokens
}

}  // namespace

void Request::SetBody(std::string bytes) {
  if (bytes.empty()) {
    // A null body makes OutgoingLength return 0 rather than -1. get_body is still set, so an empty
    // body counts as one that can be sent again.
    body.reset();
    content_length = 0;
    get_body = [] { return core::Result<std::unique_ptr<Reader>>(std::make_unique<BytesReader>(std::string())); };
    return;
  }
  // One buffer backs the body and each reader get_body opens, and the lambda's share keeps it
  // alive. Every BytesReader has its own offset, so a new one starts at byte 0 however far body
  // has been read.
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  content_length = static_cast<int64_t>(shared->size());
  body = std::make_shared<BytesReader>(shared);
  get_body = [shared] { return core::Result<std::unique_ptr<Reader>>(std::make_unique<BytesReader>(shared)); };
}

void Request::SetBody(std::unique_ptr<Reader> stream, int64_t length) {
  body = std::move(stream);
  // Tests body, since stream has been moved from and is null by now. A null stream means no body,
  // and its length is 0 whatever the caller passed.
  content_length = body ? length : 0;
  // An opener left from an earlier body would send that body's bytes on a redirect or retry.
  get_body = nullptr;
}

core::Status Request::SetBody(BodyOpener opener, int64_t length) {
  // The opener runs before any field changes, so when it fails the request keeps its former body,
  // length and get_body. This first stream becomes the body; later calls of get_body open further
  // ones.
  auto first = opener();
  if (!first) return first.error();
  body = std::shared_ptr<Reader>(std::move(*first));
  content_length = length;
  get_body = std::move(opener);
  return {};
}

int64_t Request::OutgoingLength() const {
  // Without a body the stored length is ignored. With one, a stored 12 gives 12, a stored -1
  // passes through as it is, and 0 becomes -1, so a stream set with length 0 is still announced as
  // unknown.
  if (!body) return 0;
  if (content_length != 0) return content_length;
  return -1;
}

core::Result<Request> NewRequest(const core::Context& ctx, std::string_view method, std::string_view url_text) {
  // The default goes in before the check, so the token test sees "GET" and not an empty name.
  if (method.empty()) method = "GET";
  if (!IsTokenMethod(method)) return core::Fail("net/http: invalid method " + core::Quote(method));
  auto u = url::Parse(url_text);
  if (!u) return core::Fail(u.error());
  Request req;
  req.method = std::string(method);
  req.url = std::move(*u);
  // An empty port ("host:") is dropped, as Go does.
  if (req.url.host.ends_with(':')) req.url.host.pop_back();
  req.context = ctx;
  return req;
}

core::Result<Request> NewRequest(const core::Context& ctx, std::string_view method, std::string_view url_text,
                                 std::string body) {
  auto req = NewRequest(ctx, method, url_text);
  // Runs only on success; a failed result is returned as it is. An empty string leaves the request
  // without a body.
  if (req) req->SetBody(std::move(body));
  return req;
}

// The views point at string literals, so they stay valid for the whole run. Codes not listed, such
// as 306, fall to the empty text.
std::string_view StatusText(int code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

std::string StatusLine(int code) { return fmt::format("{} {}", code, StatusText(code)); }

}  // namespace platform::http
