/*
 * Adds the service's own claims to the authorisation settings. VendorConfig wraps
 * HandleAuthorizationConfig as a parser option, and the handler first appends the claims and then
 * fills in their aliases.
 */
#include "ambrell/pkg/authorization/vendor_config.h"

#include <string>

#include "ambrell/pkg/veltrane/profile.h"

namespace ambrell::authorization {

namespace core = platform::core;

namespace {

// Only the addresses of these two serve as keys; the equal values do not matter, but they must
// remain two separate objects or the claims would share one key.
const int kTenantKey = 0;
const int kClusterKey = 0;

std::string ClaimName(std::string_view suffix) {
  return "https://" + std::string(veltrane::kProductDomain) + std::string(suffix);
}

}  // namespace

const void* TenantContextKey() { return &kTenantKey; }
const void* ClusterContextKey() { return &kClusterKey; }

core::Status HandleAuthorizationConfig(Authorization& settings) {
  settings.CustomClaims.push_back({
      .Name = ClaimName("/claims/tenant"),
      .LogFieldName = "tenant",
      .ContextKey = TenantContextKey(),
      .Validator = [](const core::Context&, const platform::value::Value&, bool present) -> core::Status {
        // Looks only at whether the claim is there, not at its value.
        if (!present) return core::New("tenant name is required");
        return {};
      },
  });
  settings.CustomClaims.push_back(
      {.Name = ClaimName("/claims/cluster"), .LogFieldName = "cluster", .ContextKey = ClusterContextKey()});
  settings.CustomClaims.push_back({.Name = "sub", .LogFieldName = "subject"});
  const auto& aliases = veltrane::ClaimAliases();
  // Runs after the appends so that the new claims get aliases too, along with those already in the
  // settings. Aliases a claim already has are kept, and running the handler twice on the same
  // settings would add everything twice.
  for (CustomClaim& claim : settings.CustomClaims) {
    if (auto it = aliases.find(claim.Name); it != aliases.end()) {
      claim.Aliases.insert(claim.Aliases.end(), it->second.begin(), it->second.end());
    }
  }
  return {};
}

config::Option VendorConfig() {
  return config::WithHandler([](Authorization& settings) { return HandleAuthorizationConfig(settings); });
}

}  // namespace ambrell::authorization
