// The HTTP client of the OAuth and discovery requests, carried by the root
// context: a 5-second limit over a response cache whose first tier is the
// built-in discovery documents and whose second lives in memory. Misses go
// to the process-wide default transport as it is at the time of the
// request, so the layers start-up installs apply to them too.
#pragma once

#include <chrono>
#include <memory>

#include "platform/http/client.h"

namespace veltrane {

inline constexpr std::chrono::seconds kOAuthClientTimeout{5};

// Its transport is an ambrell::oauth2::LayeredTransport, so that trace mode
// can log around the cache.
std::shared_ptr<platform::http::Client> NewOAuthHTTPClient();

}  // namespace veltrane
