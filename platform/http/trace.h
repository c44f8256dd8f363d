// Hooks that follow one request through the transport: the name look-up,
// the TLS handshake and the moment the request has been sent, each with
// the time it happened. Health probes use them to time the stages of an
// exchange.
//
// A caller attaches the hooks to the request's context; the base transport
// calls them on the thread that drives the exchange, in the order the
// stages happen, at most once each. A reused connection has no look-up and
// no handshake, and a host given as an IP address is not looked up.
//
//   auto trace = std::make_shared<ClientTrace>();
//   trace->dns_done = [&](auto at, const auto& addrs, const core::Error& err) { ... };
//   req.context = WithClientTrace(req.context, trace);
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/context.h"
#include "platform/core/error.h"

namespace platform::http {

struct ClientTrace {
  using TimePoint = core::Context::Clock::time_point;

  // The look-up of host (the proxy's host when the request goes through
  // one) began.
  std::function<void(TimePoint at, const std::string& host)> dns_start;
  // The look-up ended with the addresses it gave, or failed with err.
  std::function<void(TimePoint at, const std::vector<std::string>& addrs, const core::Error& err)> dns_done;
  std::function<void(TimePoint at)> tls_handshake_start;
  std::function<void(TimePoint at, const core::Error& err)> tls_handshake_done;
  // The connection is ready and the request has gone out.
  std::function<void(TimePoint at)> wrote_request;
};

// ctx carrying trace for the requests made with it.
core::Context WithClientTrace(const core::Context& ctx, std::shared_ptr<const ClientTrace> trace);
// The hooks ctx carries; null when none.
std::shared_ptr<const ClientTrace> ContextClientTrace(const core::Context& ctx);

}  // namespace platform::http
