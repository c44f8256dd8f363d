// The inbound side of request identifiers: a server handler wrapper that
// gives every incoming request the identifier its client sent (or a fresh
// one), in the request's context, where access records and the handler
// find it.
#pragma once

#include "ambrell/pkg/middleware/request_id.h"
#include "platform/http/server.h"

namespace ambrell::logs {

// Wraps next so that each request reaches it with its context replaced by
// the RequestID's Ctx of that context and the request's header named
// HeaderName. Nothing is added to the response. A fresh identifier that
// cannot be made answers 500 without calling next.
platform::http::Handler RequestIDHandler(const middleware::RequestID& ids, platform::http::Handler next);

}  // namespace ambrell::logs
