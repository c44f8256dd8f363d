// The caller's claims as the authorisation middleware validated them, and
// how handlers find them (and the caller's token, to pass it on) in the
// request context.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ambrell/pkg/authorization/scope.h"
#include "platform/core/context.h"
#include "platform/core/result.h"
#include "platform/http/request.h"
#include "platform/value/value.h"

namespace ambrell::authorization {

// The registered JWT claims and the granted scope.
struct Claims {
  std::string issuer;                 // iss
  std::string subject;                // sub
  std::vector<std::string> audience;  // aud: one text or a list
  std::optional<int64_t> expiry;      // exp, Unix seconds
  std::optional<int64_t> not_before;  // nbf
  std::optional<int64_t> issued_at;   // iat
  std::string id;                     // jti
  Scope scope;                        // scope, left out when empty
};

// Reads the claims from a token's payload object; a registered claim of the
// wrong type is an error.
platform::core::Result<Claims> ClaimsFromPayload(const platform::value::Value& payload);

// Decorates an outgoing request with the caller's credentials.
using Propagation = std::function<void(platform::http::Request&)>;

// A context carrying a copy of the claims (none: no claims) and the
// propagation function (none: nothing to pass on).
platform::core::Context NewContext(const platform::core::Context& ctx, const Claims* claims, Propagation propagation);

// The claims of the context, or null.
const Claims* ClaimsFromContext(const platform::core::Context& ctx);
// The propagation function of the context, or null.
const Propagation* PropagationFromContext(const platform::core::Context& ctx);

}  // namespace ambrell::authorization
