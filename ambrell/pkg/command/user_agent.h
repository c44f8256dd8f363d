// The outermost layer of the program's transport chain: every request
// leaves with the program's product tokens as its User-Agent, and a request
// made without a context of its own is sent with the invocation's root
// context, so that it is cancelled by an interrupt too.
#pragma once

#include <memory>
#include <string>

#include "platform/core/context.h"
#include "platform/http/transport.h"

namespace ambrell::command {

class UserAgentTransport final : public platform::http::Transport {
 public:
  // user_agent: the program's product tokens as text (ht::Products);
  // root: the context that replaces the plain background context.
  UserAgentTransport(std::string user_agent, platform::core::Context root,
                     std::shared_ptr<platform::http::Transport> base)
      : user_agent_(std::move(user_agent)), root_(std::move(root)), base_(std::move(base)) {}
  // The User-Agent is the product tokens of the request's context (the root
  // context for a background request); a background request whose root
  // context holds none gets user_agent. A caller's own context without
  // product tokens keeps the caller's header.
  platform::core::Result<platform::http::Response> RoundTrip(const platform::http::Request& req) override;

 private:
  std::string user_agent_;
  platform::core::Context root_;
  std::shared_ptr<platform::http::Transport> base_;
};

}  // namespace ambrell::command
