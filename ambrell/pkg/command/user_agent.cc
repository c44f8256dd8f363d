#include "ambrell/pkg/command/user_agent.h"

#include "ambrell/pkg/ht/products.h"

namespace ambrell::command {

platform::core::Result<platform::http::Response> UserAgentTransport::RoundTrip(const platform::http::Request& req) {
  platform::http::Request copy = req.Clone();
  // Only the plain background context is swapped: a context of the
  // caller's own keeps its values, even without tokens.
  const bool background = req.context.IsBackground();
  if (background) copy.context = root_;
  std::string ua = ht::UserAgent(copy.context);
  if (ua.empty() && background) ua = user_agent_;
  if (!ua.empty()) copy.header.Set("User-Agent", ua);
  return base_->RoundTrip(copy);
}

}  // namespace ambrell::command
