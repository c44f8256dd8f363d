/*
 * Builds the HTTP middleware that checks bearer tokens before a handler runs. NewHandler copies
 * the settings and takes the shared key function once; each request then goes through the bypass
 * check, token extraction, parsing, verification of signature and registered claims, and the
 * custom validators, in that order. The first failing step answers through Refuse and the wrapped
 * handler is not called. A request that passes reaches the handler as a copy whose context carries
 * the claims, the propagation function and loggers extended with the chosen claims.
 */
#include "ambrell/pkg/authorization/authorization.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "ambrell/pkg/logs/access_log_context.h"
#include "platform/core/ascii.h"
#include "platform/core/defect.h"
#include "platform/core/format.h"
#include "platform/core/time.h"
#include "platform/json/writer.h"
#include "platform/log/logger.h"

namespace ambrell::authorization {

namespace core = platform::core;
namespace http = platform::http;
namespace log = platform::log;
namespace value = platform::value;
using namespace std::chrono_literals;

namespace {

enum class Refusal { kMissing, kInvalid, kOther };

// Wraps the cause of a refusal for the log: an invalid token reads "jwt invalid: " plus the cause,
// a missing one leaves the cause's text out, and the last kind shows the cause alone.
class RefusalError final : public core::ErrorBase {
 public:
  RefusalError(Refusal kind, core::Error cause) : kind_(kind), cause_(std::move(cause)) {}
  std::string Message() const override {
    switch (kind_) {
      case Refusal::kMissing: return "jwt missing";
      case Refusal::kInvalid: return "jwt invalid: " + cause_.Message();
      case Refusal::kOther: break;
    }
    return cause_.Message();
  }
  std::vector<core::Error> Unwrap() const override { return {cause_}; }
  Refusal kind() const { return kind_; }

 private:
  Refusal kind_;
  core::Error cause_;
};

// Logs the refusal on the request's logger and answers with one of the
// three bodies callers know.
void Refuse(const http::ServerRequest& req, http::ServerResponse& resp, Refusal kind, const core::Error& cause) {
  // The detailed cause goes only to the log. The body is fixed per kind, so a caller cannot tell a
  // wrong audience from a bad signature.
  core::Error err = core::MakeError<RefusalError>(kind, cause);
  log::FromContext(req.context).Error().Err(err).Str("middleware", "authorization").Msg("Handler: Authorization");
  resp.header.Set("Content-Type", "application/json");
  switch (kind) {
    case Refusal::kMissing:
      resp.status = 400;
      resp.body = R"({"message":"JWT is missing."})";
      return;
    case Refusal::kInvalid:
      resp.status = 401;
      resp.body = R"({"message":"JWT is invalid."})";
      return;
    case Refusal::kOther:
      resp.status = 500;
      resp.body = R"({"message":"Something went wrong while checking the JWT."})";
      return;
  }
}

// The token of the Authorization header: none without the header, an error
// for anything but "Bearer TOKEN" (the scheme in any case).
core::Result<std::optional<std::string>> ExtractToken(const http::ServerRequest& req) {
  const std::string header(req.header.Get("Authorization"));
  // An empty header value counts as no header.
  if (header.empty()) return std::optional<std::string>();
  const size_t blank = header.find(' ');
  // Exactly one blank must part scheme and token: "Bearer a b" has a second one at index 8 and
  // fails. "Bearer " passes with an empty token, which is later refused as invalid, not as
  // missing.
  if (blank == std::string::npos || header.find(' ', blank + 1) != std::string::npos ||
      core::ToLowerAscii(header.substr(0, blank)) != "bearer") {
    return core::Fail(
        core::Errorf("error extracting token: %w", core::New("Authorization header format must be Bearer {token}")));
  }
  return std::optional<std::string>(header.substr(blank + 1));
}

// The claim's value under its name, else under the first alias present.
const value::Value* Lookup(const value::Value& payload, const CustomClaim& claim) {
  const value::Map& m = payload.AsMap();
  // Presence decides, not content: a null value under the claim's own name still hides the
  // aliases.
  if (const value::Value* v = m.Find(claim.Name)) return v;
  for (const std::string& alias : claim.Aliases) {
    if (const value::Value* v = m.Find(alias)) return v;
  }
  return nullptr;
}

}  // namespace

const value::RecordType& DescribeRecord(const Authorization*) {
  using A = Authorization;
  // Only these four settings have configuration keys; custom claims and the two predicates must be
  // set in code.
  static const value::RecordType type =
      value::RecordBuilder<A>("authorization.Authorization")
          .Field("Issuer", &A::Issuer, R"(env:"ISSUER")")
          .Field("Audience", &A::Audience, R"(env:"AUDIENCE")")
          .Field("JWKSURI", &A::JWKSURI, R"(env:"AUTHORIZATION_JWKS_URI")")
          .Field("JWKSTimeout", &A::JWKSTimeout, R"(env:"AUTHORIZATION_JWKS_TIMEOUT" envDefault:"1h")")
          .Build();
  return type;
}

authorization::KeyFunc Authorization::KeyFunc() const {
  // Copies of the record share keys_, so the provider is made once for all of them, from the
  // issuer, URI and timeout that the first caller's record holds. Changing those settings
  // afterwards does not reach it.
  std::call_once(keys_->once, [this] {
    auto retry = std::make_shared<RetryTransport>(nullptr);
    http::Client client{.transport = retry, .timeout = 10s};
    auto provider = std::make_shared<KeySetProvider>(Issuer, JWKSURI, JWKSTimeout, client);
    // The function shares ownership of the provider, which therefore outlives the settings record
    // while a handler still holds the function.
    keys_->fn = [provider](const core::Context& ctx, const SignedToken& token) {
      return provider->Key(ctx, token.key_id);
    };
  });
  return keys_->fn;
}

core::Result<Middleware> Authorization::NewHandler() const {
  if (Issuer.empty()) return core::Fail("issuer url is required but was empty");
  if (Audience.empty()) return core::Fail("audience is required but was empty");
  // The settings are copied: requests read them while the caller's record
  // may change or go.
  const Authorization settings = *this;
  const authorization::KeyFunc keys = KeyFunc();
  return Middleware([settings, keys](http::Handler next) -> http::Handler {
    return [settings, keys, next](const http::ServerRequest& req, http::ServerResponse& resp) {
      // This runs before the header is read, so even a malformed header does not stop an ignored
      // request.
      if (settings.Ignore && settings.Ignore(req)) return next(req, resp);
      auto token = ExtractToken(req);
      if (!token) return Refuse(req, resp, Refusal::kOther, token.error());
      http::ServerRequest forwarded = req;
      if (!*token) {
        // Only a missing token can be excused here; a token that is present but bad is refused
        // even where credentials are optional. Custom validators do not run for anonymous
        // requests.
        if (settings.CredentialsOptional && settings.CredentialsOptional(req)) {
          Claims anonymous;
          anonymous.issuer = settings.Issuer;
          anonymous.audience = settings.Audience;
          forwarded.context = NewContext(req.context, &anonymous, nullptr);
          return next(forwarded, resp);
        }
        return Refuse(req, resp, Refusal::kMissing, core::New("no token"));
      }
      auto parsed = ParseSignedToken(**token);
      if (!parsed) return Refuse(req, resp, Refusal::kInvalid, parsed.error());
      const Expected expected{settings.Issuer, settings.Audience, core::Now().Unix()};
      // Custom claims are read from the payload only after this succeeds, so unverified values
      // reach neither validators, context nor logs.
      auto claims = VerifyRS256(req.context, *parsed, keys, expected);
      if (!claims) return Refuse(req, resp, Refusal::kInvalid, claims.error());
      for (const CustomClaim& c : settings.CustomClaims) {
        if (!c.Validator) continue;
        const value::Value* v = Lookup(parsed->payload, c);
        // An absent claim is passed as a null value with false, which lets the validator decide
        // whether the claim is required.
        if (auto st = c.Validator(req.context, v ? *v : value::Value(), v != nullptr)) {
          return Refuse(req, resp, Refusal::kInvalid, st);
        }
      }

      // The propagation function keeps its own copy of the header and sends it on exactly as
      // received, including the case of the scheme.
      const std::string header(req.header.Get("Authorization"));
      Propagation propagate = [header](http::Request& out) { out.header.Set("Authorization", header); };
      core::Context ctx = NewContext(req.context, &*claims, std::move(propagate));
      std::vector<std::pair<std::string, value::Value>> fields;
      for (const CustomClaim& c : settings.CustomClaims) {
        const value::Value* v = Lookup(parsed->payload, c);
        if (v == nullptr) continue;
        if (!c.LogFieldName.empty()) fields.emplace_back(c.LogFieldName, *v);
        if (c.ContextKey != nullptr) ctx = core::WithValue(ctx, c.ContextKey, *v);
      }
      if (!fields.empty()) {
        auto add = [&fields](log::Fields& f) {
          for (const auto& [name, v] : fields) f.Any(name, v);
        };
        ctx = logs::WithAccessLogger(ctx, logs::Ctx(ctx).With(add));
        ctx = log::WithLogger(ctx, log::FromContext(ctx).With(add));
      }
      forwarded.context = std::move(ctx);
      next(forwarded, resp);
    };
  });
}

Middleware Authorization::Handler() const {
  auto handler = NewHandler();
  if (!handler) {
    // Defect ends the process, so the dereference below is reached only when there is a handler.
    core::Defect("Failed to create authorization handler: " + handler.error().Message());
  }
  return *handler;
}

}  // namespace ambrell::authorization
