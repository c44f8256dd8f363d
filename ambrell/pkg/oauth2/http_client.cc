/*
 * Carries the OAuth HTTP client in a context under a private key, and lets a shared transport gain
 * layers later. RoundTrip copies the inner pointer under the lock and sends outside it, so a slow
 * request does not hold up others.
 */
#include "ambrell/pkg/oauth2/http_client.h"

namespace ambrell::oauth2 {

namespace {
const int kHTTPClientKey = 0;
}

platform::core::Context WithHTTPClient(const platform::core::Context& ctx,
                                       std::shared_ptr<const platform::http::Client> client) {
  return platform::core::WithValue(ctx, &kHTTPClientKey, std::move(client));
}

std::shared_ptr<const platform::http::Client> HTTPClientFrom(const platform::core::Context& ctx) {
  auto* client = ctx.ValueAs<std::shared_ptr<const platform::http::Client>>(&kHTTPClientKey);
  return client ? *client : nullptr;
}

// The layer runs under the lock, so it must not call back into this object.
void LayeredTransport::Wrap(const Layer& layer) {
  std::lock_guard lock(mu_);
  inner_ = layer(inner_);
}

platform::core::Result<platform::http::Response> LayeredTransport::RoundTrip(const platform::http::Request& req) {
  std::shared_ptr<platform::http::Transport> inner;
  {
    std::lock_guard lock(mu_);
    inner = inner_;
  }
  if (!inner) inner = platform::http::DefaultTransport();
  return inner->RoundTrip(req);
}

}  // namespace ambrell::oauth2
