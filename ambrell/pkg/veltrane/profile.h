// The service profile: the production base URLs that client tokens
// abbreviate, and the name tables of the service (environments, servers
// and their descriptions, former names of a claim and of link relations).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ambrell::veltrane {

inline constexpr std::string_view kProductionAPIBaseURL = "https://api.veltrane.example/";
inline constexpr std::string_view kProductionAuthorizationBaseURL = "https://auth.veltrane.example/";

inline constexpr std::string_view kProductDomain = "veltrane.example";
inline constexpr std::string_view kLegacyRelationDomain = "legacy.veltrane.example";
// The domain of the product's former name, which legacy manifests use for
// their API group and their label and annotation keys.
inline constexpr std::string_view kLegacyProductDomain = "legacy.veltrane.example";

// Canonical name to its aliases.
using AliasTable = std::map<std::string, std::vector<std::string>>;

const AliasTable& EnvironmentAliases();
const AliasTable& ServerAliases();
const AliasTable& ClaimAliases();
const AliasTable& RelationAliases();

// Server name to the description the probes list.
const std::map<std::string, std::string>& ServerDescriptions();

// The canonical name whose alias matches value (by equal, or exactly when
// equal is null); value itself when none does.
std::string CanonicalValue(std::string_view value, const AliasTable& table,
                           const std::function<bool(std::string_view, std::string_view)>& equal = nullptr);

// Comparison ignoring ASCII letter case, for server names.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace ambrell::veltrane
