/*
 * Keeps the process-wide transport in one atomic slot, filled on first use, and hands out a
 * forwarder that looks the slot up again for each request.
 */
#include "platform/http/transport.h"

#include <atomic>

#include "platform/http/curl_transport.h"

namespace platform::http {
namespace {

std::atomic<std::shared_ptr<Transport>>& Slot() {
  static std::atomic<std::shared_ptr<Transport>> slot;
  return slot;
}

class ForwardToDefault final : public Transport {
 public:
  core::Result<Response> RoundTrip(const Request& req) override { return DefaultTransport()->RoundTrip(req); }
};

}  // namespace

std::shared_ptr<Transport> DefaultTransport() {
  auto& slot = Slot();
  std::shared_ptr<Transport> t = slot.load();
  if (t) return t;
  std::shared_ptr<Transport> fresh = std::make_shared<CurlTransport>();
  // On failure the exchange loads the transport already in the slot into t, so the losing thread
  // returns that one and drops its own.
  if (slot.compare_exchange_strong(t, fresh)) return fresh;
  return t;  // another thread installed one first
}

void SetDefaultTransport(std::shared_ptr<Transport> transport) { Slot().store(std::move(transport)); }

std::shared_ptr<Transport> CurrentDefaultTransport() {
  static const std::shared_ptr<Transport> forward = std::make_shared<ForwardToDefault>();
  return forward;
}

}  // namespace platform::http
