#include "ambrell/pkg/command/user_agent.h"

namespace ambrell::command {
namespace {
const char kUserAgentKey = 0;
}  // namespace

platform::core::Context WithUserAgent(const platform::core::Context& parent, std::string products) {
  return platform::core::WithValue(parent, &kUserAgentKey, std::move(products));
}

std::optional<std::string> UserAgent(const platform::core::Context& ctx) {
  if (const auto* s = ctx.ValueAs<std::string>(&kUserAgentKey)) return *s;
  return std::nullopt;
}

platform::core::Result<platform::http::Response> UserAgentTransport::RoundTrip(const platform::http::Request& req) {
  platform::http::Request copy = req.Clone();
  // A request made with the plain background context takes the root's, so
  // that it carries the product tokens and is cancelled by an interrupt; a
  // context of the caller's own keeps its values, even without tokens.
  if (req.context.IsBackground() && root_ != nullptr) copy.context = root_->Context();
  if (auto ua = UserAgent(copy.context)) copy.header.Set("User-Agent", *ua);
  return base_->RoundTrip(copy);
}

}  // namespace ambrell::command
