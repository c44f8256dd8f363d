// The access-log logger of an incoming request: stored in the request's
// context by the server's access-log layer, so that handlers and
// middleware can add fields to the request's one access record.
#pragma once

#include "platform/core/context.h"
#include "platform/log/logger.h"

namespace ambrell::logs {

// The context carrying logger as its access-log logger.
platform::core::Context WithAccessLogger(const platform::core::Context& ctx, platform::log::Logger logger);

// The context's access-log logger, else one that writes nowhere.
platform::log::Logger Ctx(const platform::core::Context& ctx);

}  // namespace ambrell::logs
