// The outermost layer of the process-wide transport: every request leaves
// with the program's product tokens as its User-Agent, and a request made
// without a context of its own gets the root command's context, so that it
// is cancelled by an interrupt too.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/cli/command.h"
#include "platform/core/context.h"
#include "platform/http/transport.h"

namespace ambrell::command {

// The product tokens a context carries ("veltrane/5.1.13").
platform::core::Context WithUserAgent(const platform::core::Context& parent, std::string products);
std::optional<std::string> UserAgent(const platform::core::Context& ctx);

class UserAgentTransport final : public platform::http::Transport {
 public:
  UserAgentTransport(const platform::cli::Command* root, std::shared_ptr<platform::http::Transport> base)
      : root_(root), base_(std::move(base)) {}
  platform::core::Result<platform::http::Response> RoundTrip(const platform::http::Request& req) override;

 private:
  const platform::cli::Command* root_;
  std::shared_ptr<platform::http::Transport> base_;
};

}  // namespace ambrell::command
