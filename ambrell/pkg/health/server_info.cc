/*
 * Turns a probe into an HTTP request, judges the response by its status code alone, and describes
 * probes to templates. A mismatch becomes an error that carries both codes and, as its cause,
 * whatever could be read from the response body. Templates do not get the real URL and request
 * types but small views, built on demand from copies.
 */
#include "ambrell/pkg/health/server_info.h"

#include <fmt/format.h>

#include "ambrell/pkg/ht/error.h"

namespace ambrell::health {

namespace core = platform::core;
namespace http = platform::http;
namespace value = platform::value;

// Expected 200, received 302 and a cause reading "Found" give "expected status 200 but got 302:
// Found"; without a cause the text ends after the code.
std::string IncorrectStatusCodeError::Message() const {
  std::string text = fmt::format("expected status {} but got {}", expected_, actual_);
  if (cause_) text += ": " + cause_.Message();
  return text;
}

// Returns an empty list when there is no cause, so code walking the chain never meets an empty
// error.
std::vector<core::Error> IncorrectStatusCodeError::Unwrap() const {
  if (!cause_) return {};
  return {cause_};
}

core::Result<http::Request> ServerInfo::NewRequest() const { return NewRequestWithContext(core::Background()); }

core::Result<http::Request> ServerInfo::NewRequestWithContext(const core::Context& ctx) const {
  // An empty body selects the overload without one, so no zero-length payload is passed.
  auto req =
      body.empty() ? http::NewRequest(ctx, method, url.String()) : http::NewRequest(ctx, method, url.String(), body);
  if (!req) return req;
  // Clears all the names before adding anything, so the probe's values replace those NewRequest
  // may have set. Deleting inside the second loop could drop values just added under the same
  // name.
  for (const auto& field : header) req->header.Del(field.name);
  for (const auto& field : header) {
    for (const std::string& v : field.values) req->header.Add(field.name, v);
  }
  return req;
}

// The caller passes the bytes it has read because the response stream is already used up by then.
// They matter only for the error; on a match they are ignored.
core::Status ServerInfo::CheckResponse(const http::Response& resp, std::string_view body_read) const {
  if (resp.status_code == status_code) return {};
  return core::MakeError<IncorrectStatusCodeError>(status_code, resp.status_code,
                                                   ht::UnmarshalErrorBuffered(resp, body_read));
}

namespace {

// What templates see of a URL and of a request built from a probe.
struct URLView {
  // A copy, so the view does not depend on the probe it came from.
  platform::url::URL url;
  std::string Hostname() const { return url.Hostname(); }
  std::string Port() const { return url.Port(); }
  std::string String() const { return url.String(); }
  std::string Scheme() const { return url.scheme; }
  std::string Host() const { return url.host; }
  std::string Path() const { return url.path; }
};

struct RequestView {
  std::string method;
  URLView url;
  // Go's requests are made as HTTP/1.1; the transport may speak HTTP/2.
  std::string proto = "HTTP/1.1";
};

// The pointer only selects the overload by type; its value is never read.
const value::RecordType& DescribeRecord(const URLView*) {
  static const value::RecordType type = value::RecordBuilder<URLView>("url.URL")
                                            .Method("Hostname", &URLView::Hostname)
                                            .Method("Port", &URLView::Port)
                                            .Method("String", &URLView::String)
                                            .Method("Scheme", &URLView::Scheme)
                                            .Method("Host", &URLView::Host)
                                            .Method("Path", &URLView::Path)
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RequestView*) {
  static const value::RecordType type = value::RecordBuilder<RequestView>("http.Request")
                                            .Field("Method", &RequestView::method)
                                            .Field("URL", &RequestView::url)
                                            .Field("Proto", &RequestView::proto)
                                            .Build();
  return type;
}

}  // namespace

const value::RecordType& DescribeRecord(const ServerInfo*) {
  static const value::RecordType type =
      value::RecordBuilder<ServerInfo>("health.ServerInfo")
          .Field("Method", &ServerInfo::method)
          .Method("URL", 0,
                  [](const ServerInfo& s, std::span<const value::Value>) -> core::Result<value::Value> {
                    // The view is a temporary, so the value has to own it rather than refer to it.
                    return value::Own(URLView{s.url});
                  })
          .Field("Body", &ServerInfo::body)
          .Field("StatusCode", &ServerInfo::status_code)
          .Method(
              "NewRequest", 0,
              [](const ServerInfo& s, std::span<const value::Value>) -> core::Result<value::Value> {
                // Builds the full request, so a probe that cannot form one fails the template
                // call. Only the method and URL reach the view; headers and body do not.
                auto req = s.NewRequest();
                if (!req) return core::Fail(req.error());
                return value::Own(RequestView{req->method, URLView{req->url}});
              },
              true)
          .Build();
  return type;
}

}  // namespace ambrell::health
