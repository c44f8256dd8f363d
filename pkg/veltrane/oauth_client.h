// The HTTP client of the OAuth and discovery requests, carried by the root
// context: a 5-second limit over a response cache whose first tier is the
// built-in discovery documents and whose second lives in memory. Misses go
// to next, the invocation's transport chain, so its layers apply to them
// too.
#pragma once

#include <chrono>
#include <memory>

#include "platform/http/client.h"
#include "platform/http/transport.h"

namespace veltrane {

inline constexpr std::chrono::seconds kOAuthClientTimeout{5};

// Its transport is an ambrell::oauth2::LayeredTransport, so that trace mode
// can log around the cache. The invocation context builds the program's
// one (CLI::OAuthClient).
std::shared_ptr<platform::http::Client> NewOAuthHTTPClient(std::shared_ptr<platform::http::Transport> next);

}  // namespace veltrane
