// The one operation every HTTP request goes through, and the process-wide
// transport that start-up may replace.
//
// Layers (User-Agent, request identifiers, authorisation, access log, the
// response cache) are Transports that wrap another one; each copies the
// request it was given (Request::Clone) before changing it.
#pragma once

#include <functional>
#include <memory>

#include "platform/core/result.h"
#include "platform/http/request.h"

namespace platform::http {

class Transport {
 public:
  virtual ~Transport() = default;
  // Sends one request and returns the response once its header is in; the
  // body is then read from the response. Must be safe to call from several
  // threads at once. Does not follow redirects.
  virtual core::Result<Response> RoundTrip(const Request& req) = 0;
};

// A Transport from a function, for small layers and tests.
class TransportFunc final : public Transport {
 public:
  using Fn = std::function<core::Result<Response>(const Request&)>;
  explicit TransportFunc(Fn fn) : fn_(std::move(fn)) {}
  core::Result<Response> RoundTrip(const Request& req) override { return fn_(req); }

 private:
  Fn fn_;
};

// The process-wide transport: a CurlTransport with default options until
// SetDefaultTransport replaces it. Meant to be set during start-up; reading
// it from any thread at any time is safe.
std::shared_ptr<Transport> DefaultTransport();
void SetDefaultTransport(std::shared_ptr<Transport> transport);

// A Transport that forwards to whatever DefaultTransport() is at the time of
// each request, so layers installed later still apply.
std::shared_ptr<Transport> CurrentDefaultTransport();

}  // namespace platform::http
