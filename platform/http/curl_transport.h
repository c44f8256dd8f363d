// The base transport: HTTP/1.1 and, when enabled, HTTP/2 over libcurl,
// which is loaded on the first request rather than at start-up.
//
// It sends exactly the header fields the request carries (plus Host and the
// body framing), the path as given with its dot segments, verifies TLS
// peers (against the system's authorities, or those of the file that
// SSL_CERT_FILE names), reuses connections across requests, takes proxies from a
// ProxyFunc, and stops a transfer as soon as the request's context is done.
// Response bodies are pulled by the reader: the transfer advances only as
// the body is read, so memory stays bounded for any size.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/proxy.h"
#include "platform/http/transport.h"

namespace platform::http {

// The file SSL_CERT_FILE names, "" when it is unset or empty: the setting
// through which OpenSSL's tools and Go's programs take the authorities to
// trust (a private authority, a test's own certificate).
std::string CAFileFromEnvironment();

struct CurlOptions {
  // The proxy for each request; empty for direct connections always.
  ProxyFunc proxy = ProxyFromEnvironment;
  // Offer HTTP/2 through ALPN on https; otherwise HTTP/1.1 is used always.
  bool enable_http2 = false;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // Fixed name resolutions in curl's "host:port:address" form, for tests
  // that give loopback servers ordinary-looking names.
  std::vector<std::string> resolve;
  // A PEM file of the authorities that TLS peers (servers and https
  // proxies) are verified against, in place of the system's bundle file;
  // the system's folder of certificates is still read. "" for the system's
  // bundle. A file that cannot be read fails every https request, naming it.
  std::string ca_file = CAFileFromEnvironment();
  // Transfer handles kept for reuse (each keeps its idle connections).
  size_t max_idle_handles = 16;
  // The libcurl opened on the first request; a missing one fails every
  // request with an error saying so.
  std::string library = "libcurl.so.4";
};

class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(CurlOptions options = {});
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  core::Result<Response> RoundTrip(const Request& req) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::http
