// The HTTP client OAuth exchanges use, carried by the context so that the
// program's start-up can give sign-in its own client (time-outs, transport
// chain) without every call passing it along.
#pragma once

#include <memory>

#include "platform/core/context.h"
#include "platform/http/client.h"

namespace ambrell::oauth2 {

platform::core::Context WithHTTPClient(const platform::core::Context& ctx,
                                       std::shared_ptr<const platform::http::Client> client);

// The client the context carries, or null for the process default.
std::shared_ptr<const platform::http::Client> HTTPClientFrom(const platform::core::Context& ctx);

}  // namespace ambrell::oauth2
