/*
 * Turns a token's payload into typed claims and carries them through the request context.
 * ClaimsFromPayload checks only types, leaving expiry, issuer and audience to the verifier.
 * NewContext stores the results under keys private to this code, and the two getters read them
 * back with the same key and type.
 */
#include "ambrell/pkg/authorization/claims.h"

#include <cmath>

namespace ambrell::authorization {

namespace core = platform::core;
namespace value = platform::value;

namespace {

// The addresses serve as context keys, not the values: two objects have distinct addresses
// although both hold 0.
const int kClaimsKey = 0;
const int kPropagationKey = 0;

core::Status Text(const value::Map& m, std::string_view key, std::string& out) {
  const value::Value* v = m.Find(key);
  // Absent and null are treated alike: the field keeps its default and the result is no error.
  if (v == nullptr || v->IsNull()) return {};
  if (!v->IsString()) return core::New("claim \"" + std::string(key) + "\" must be a string");
  out = std::string(v->AsString());
  return {};
}

// A NumericDate: seconds, possibly with a fraction, which is dropped.
core::Status Date(const value::Map& m, std::string_view key, std::optional<int64_t>& out) {
  const value::Value* v = m.Find(key);
  if (v == nullptr || v->IsNull()) return {};
  const std::optional<double> d = v->ToDouble();
  // The bound lies just below 2^63, about 9.22e18, so the cast below cannot overflow. A value of
  // 1700000000.9 becomes 1700000000.
  if (!d || !std::isfinite(*d) || std::fabs(*d) > 9.2e18) {
    return core::New("claim \"" + std::string(key) + "\" must be a number");
  }
  out = static_cast<int64_t>(*d);
  return {};
}

}  // namespace

core::Result<Claims> ClaimsFromPayload(const value::Value& payload) {
  if (!payload.IsMap()) return core::Fail("token payload must be a JSON object");
  const value::Map& m = payload.AsMap();
  Claims c;
  // The first entry fixes the pair type for the whole list; each pointer is the field to fill.
  for (auto [key, field] :
       {std::pair{"iss", &c.issuer}, {"sub", &c.subject}, {"jti", &c.id}, {"scope", &c.scope.text}}) {
    if (auto st = Text(m, key, *field)) return core::Fail(st);
  }
  // A single text becomes a list of one, and one wrong element fails the whole token.
  if (const value::Value* aud = m.Find("aud"); aud != nullptr && !aud->IsNull()) {
    if (aud->IsString()) {
      c.audience.emplace_back(aud->AsString());
    } else if (aud->IsList()) {
      for (const value::Value& a : aud->AsList()) {
        if (!a.IsString()) return core::Fail("claim \"aud\" must be a string or a list of strings");
        c.audience.emplace_back(a.AsString());
      }
    } else {
      return core::Fail("claim \"aud\" must be a string or a list of strings");
    }
  }
  for (auto [key, field] : {std::pair{"exp", &c.expiry}, {"nbf", &c.not_before}, {"iat", &c.issued_at}}) {
    if (auto st = Date(m, key, *field)) return core::Fail(st);
  }
  return c;
}

core::Context NewContext(const core::Context& ctx, const Claims* claims, Propagation propagation) {
  // Each part is added only if given, so an anonymous request has claims but no propagation
  // function.
  core::Context out = ctx;
  if (claims != nullptr) out = core::WithValue(out, &kClaimsKey, *claims);
  if (propagation) out = core::WithValue(out, &kPropagationKey, std::move(propagation));
  return out;
}

const Claims* ClaimsFromContext(const core::Context& ctx) { return ctx.ValueAs<Claims>(&kClaimsKey); }

const Propagation* PropagationFromContext(const core::Context& ctx) {
  return ctx.ValueAs<Propagation>(&kPropagationKey);
}

}  // namespace ambrell::authorization
