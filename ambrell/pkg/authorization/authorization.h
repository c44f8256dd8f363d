// The authorisation middleware of the framework's HTTP servers: every
// incoming request must carry a bearer token signed (RS256) by a key the
// configured issuer publishes, for one of the configured audiences; the
// caller's claims and chosen custom claims then reach the request context
// and the request's log records.
//
//   Authorization authz;          // filled from ISSUER, AUDIENCE, ...
//   if (authz.Enabled()) handler = authz.Handler()(handler);
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ambrell/pkg/authorization/jwks.h"
#include "ambrell/pkg/authorization/jwt.h"
#include "platform/core/context.h"
#include "platform/http/server.h"
#include "platform/value/record.h"
#include "platform/value/value.h"

namespace ambrell::authorization {

using Middleware = std::function<platform::http::Handler(platform::http::Handler)>;

// A claim beyond the registered ones that the middleware copies into the
// context and the logs, and may require.
struct CustomClaim {
  std::string Name;
  // Further names tried in order when Name is absent.
  std::vector<std::string> Aliases;
  // Empty: not logged.
  std::string LogFieldName;
  // Null: not put into the context.
  const void* ContextKey = nullptr;
  // Called with the value and whether the claim was present; an error
  // rejects the token.
  std::function<platform::core::Status(const platform::core::Context&, const platform::value::Value&, bool)> Validator;
};

using RequestPredicate = std::function<bool(const platform::http::ServerRequest&)>;

struct Authorization {
  // The expected issuer; empty disables the middleware.
  std::string Issuer;
  // The accepted audiences, any one of them.
  std::vector<std::string> Audience;
  // Where the signing keys are; empty: the issuer's discovery document says.
  std::string JWKSURI;
  // How long a fetched key set is used.
  std::chrono::nanoseconds JWKSTimeout = std::chrono::hours(1);
  std::vector<CustomClaim> CustomClaims;
  // When set and true for a request without a token, it is let through
  // with claims of only the issuer and audience.
  RequestPredicate CredentialsOptional;
  // When set and true, the request bypasses the middleware.
  RequestPredicate Ignore;

  bool Enabled() const { return !Issuer.empty(); }

  // The middleware; for enabled settings only. Settings the validator
  // refuses (no issuer, no audience) stop the program after a panic-level
  // log record, as a server that cannot check tokens must not serve.
  Middleware Handler() const;
  // The same, with the refusal returned.
  platform::core::Result<Middleware> NewHandler() const;

  // The key function: made on first use and kept, so that every handler
  // built from these settings shares one cache of the key set.
  authorization::KeyFunc KeyFunc() const;

 private:
  struct Keys {
    std::once_flag once;
    authorization::KeyFunc fn;
  };
  mutable std::shared_ptr<Keys> keys_ = std::make_shared<Keys>();
};

// The configuration keys: ISSUER, AUDIENCE, AUTHORIZATION_JWKS_URI and
// AUTHORIZATION_JWKS_TIMEOUT (default "1h").
const platform::value::RecordType& DescribeRecord(const Authorization*);

}  // namespace ambrell::authorization
