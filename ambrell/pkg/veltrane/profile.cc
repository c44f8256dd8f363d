/*
 * Holds the service's name tables and the lookup that maps an alias to its canonical name. Each
 * table is built on the first call of its accessor and then shared by reference for the rest of
 * the program. Callers pass one of the alias tables to the lookup, with a comparison function
 * where letter case should not matter.
 */
#include "ambrell/pkg/veltrane/profile.h"
#include "platform/core/ascii.h"

namespace ambrell::veltrane {

namespace {

// Nothing is inserted between the parts, so path must bring its own leading slash.
std::string Id(std::string_view domain, std::string_view path) {
  return "https://" + std::string(domain) + std::string(path);
}

}  // namespace

const AliasTable& EnvironmentAliases() {
  // The empty alias makes "local" the answer for an unset environment name.
  static const AliasTable table = {
      {"local", {""}}, {"dev", {"development", "dev-1"}}, {"stage", {"staging"}}, {"prod", {"production"}}};
  return table;
}

const AliasTable& ServerAliases() {
  static const AliasTable table = {{"api", {"server", ""}}, {"in", {"ingest"}}, {"localhost", {"local"}}};
  return table;
}

const AliasTable& ClaimAliases() {
  static const AliasTable table = {
      {Id(kProductDomain, "/claims/tenant"), {Id(kLegacyRelationDomain, "/claims/namespace")}}};
  return table;
}

const AliasTable& RelationAliases() {
  static const AliasTable table = {
      {"prev", {"previous"}},
      {Id(kProductDomain, "/rel/labels"),
       {Id(kLegacyRelationDomain, "/rel/labels"), Id(kLegacyRelationDomain, "/rel/triallabels")}},
      {Id(kProductDomain, "/rel/trials"), {Id(kLegacyRelationDomain, "/rel/trials")}},
      {Id(kProductDomain, "/rel/next-trial"),
       {Id(kLegacyRelationDomain, "/rel/next-trial"), Id(kLegacyRelationDomain, "/rel/nexttrial")}},
  };
  return table;
}

const std::map<std::string, std::string>& ServerDescriptions() {
  static const std::map<std::string, std::string> table = {
      {"api", "Veltrane API server"},     {"auth", "Authorization server"},
      {"in", "Metric ingest server"},     {"registry", "Container image registry"},
      {"app", "Web interface"},           {"docs", "Documentation"},
      {"downloads", "Product downloads"}, {"localhost", "Local callback server"},
  };
  return table;
}

bool EqualFold(std::string_view a, std::string_view b) { return platform::core::EqualFoldAscii(a, b); }

std::string CanonicalValue(std::string_view value, const AliasTable& table,
                           const std::function<bool(std::string_view, std::string_view)>& equal) {
  // Entries are visited in key order and the first match wins, so an alias should stand under one
  // name only. Canonical names are not compared: "registry" or "api" matches no alias and reaches
  // the final return unchanged.
  for (const auto& [canonical, aliases] : table) {
    for (const std::string& alias : aliases) {
      if (equal ? equal(value, alias) : value == alias) return canonical;
    }
  }
  return std::string(value);
}

}  // namespace ambrell::veltrane
