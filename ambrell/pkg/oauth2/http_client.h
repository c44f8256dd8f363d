// The HTTP client OAuth exchanges use, carried by the context so that the
// program's start-up can give sign-in its own client (time-outs, transport
// chain) without every call passing it along.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/core/context.h"
#include "platform/http/client.h"

namespace ambrell::oauth2 {

platform::core::Context WithHTTPClient(const platform::core::Context& ctx,
                                       std::shared_ptr<const platform::http::Client> client);

// The client the context carries, or null for the process default.
std::shared_ptr<const platform::http::Client> HTTPClientFrom(const platform::core::Context& ctx);

// A transport that more layers can be put around after the client holding
// it has been shared, as the invocation context does once it knows the run
// mode.
class LayeredTransport final : public platform::http::Transport {
 public:
  using Layer = std::function<std::shared_ptr<platform::http::Transport>(std::shared_ptr<platform::http::Transport>)>;
  explicit LayeredTransport(std::shared_ptr<platform::http::Transport> inner) : inner_(std::move(inner)) {}
  // Replaces the inner transport by layer(inner).
  void Wrap(const Layer& layer);
  platform::core::Result<platform::http::Response> RoundTrip(const platform::http::Request& req) override;

 private:
  std::mutex mu_;
  std::shared_ptr<platform::http::Transport> inner_;
};

}  // namespace ambrell::oauth2
