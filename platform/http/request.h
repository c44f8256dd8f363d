// An HTTP request as a client sends it, and the response it gets back.
//
// A Request is a value: transports and the layers that wrap them copy it
// (Clone) before changing anything, so the caller's request is never
// modified under it. Its body is a shared stream; get_body hands out a fresh
// copy of the same bytes so that a redirect or a retry can send them again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/context.h"
#include "platform/core/result.h"
#include "platform/http/header.h"
#include "platform/http/reader.h"
#include "platform/url/url.h"

namespace platform::http {

using BodyOpener = std::function<core::Result<std::unique_ptr<Reader>>()>;

struct Request {
  std::string method = "GET";
  url::URL url;
  Header header;
  // The body, or null for none. Copies of a request share it.
  std::shared_ptr<Reader> body;
  // Opens a new stream over the same body bytes; empty when the body cannot
  // be read again.
  BodyOpener get_body;
  // The body's length in bytes; -1 when unknown (sent chunked), 0 with a
  // body means unknown too unless the body is empty.
  int64_t content_length = 0;
  // Cancellation, deadline and request-scoped values.
  core::Context context;

  // A copy for a layer to change (Go's Request.Clone); the body is shared.
  Request Clone() const { return *this; }
  Request WithContext(core::Context ctx) const {
    Request r = *this;
    r.context = std::move(ctx);
    return r;
  }

  // Replaces the body by the given bytes: sets the length and get_body.
  void SetBody(std::string bytes);
  // Replaces the body by a stream that can be read once.
  void SetBody(std::unique_ptr<Reader> stream, int64_t length = -1);
  // Replaces the body by a stream that can be opened again.
  core::Status SetBody(BodyOpener opener, int64_t length);

  // The length a transport should announce: content_length, except that a
  // body of length 0 that is present counts as unknown (-1).
  int64_t OutgoingLength() const;
};

// A request for method and the URL text; method "" means GET. Fails on an
// invalid method (net/http: invalid method "X") or URL.
core::Result<Request> NewRequest(const core::Context& ctx, std::string_view method, std::string_view url);
core::Result<Request> NewRequest(const core::Context& ctx, std::string_view method, std::string_view url,
                                 std::string body);

struct Response {
  int status_code = 0;
  std::string status;  // "200 OK"
  std::string proto = "HTTP/1.1";
  int proto_major = 1;
  int proto_minor = 1;
  Header header;
  // The body stream; never null in a response a transport returns. Dropping
  // it closes the stream and releases the connection.
  std::unique_ptr<Reader> body;
  // From Content-Length; -1 when unknown.
  int64_t content_length = -1;
  // The request that produced this response (the last one, after redirects).
  Request request;
};

// The text Go gives a status code ("Not Found"), or "" when unknown.
std::string_view StatusText(int code);

// "200 OK", or "299 " style text for unknown codes.
std::string StatusLine(int code);

}  // namespace platform::http
