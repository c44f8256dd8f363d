/*
 * Builds the discovery documents of a fixed table of three environments and serves them from a
 * static cache store. Each environment gives three JSON texts keyed by exact URL: two under its
 * API base and one under its authorisation base. AllDocuments merges the per-environment maps, and
 * NewStaticCache hands the result to the store together with the clock. The texts are built anew
 * on each call, so the constant table is the only state the functions share.
 */
#include "pkg/veltrane/discovery/documents.h"

#include <array>

#include "ambrell/pkg/oauth2/metadata.h"
#include "ambrell/pkg/veltrane/profile.h"
#include "platform/json/writer.h"

namespace veltrane::discovery {

namespace {

// Paths are appended to these base URLs with no separator, so a base without its final "/" would
// run the host name into ".well-known".
constexpr std::array<Environment, 3> kEnvironments = {{
    // Client tokens abbreviate the production URLs, so they live in the profile.
    {"production", ambrell::veltrane::kProductionAPIBaseURL, ambrell::veltrane::kProductionAuthorizationBaseURL,
     "RLUsYGHAvT2vucEJCkKbgjFjeRk67Ggm"},
    {"staging", "https://api.staging.veltrane.example/", "https://auth.staging.veltrane.example/",
     "rVRXfYbO7XLurxYbUpO0iqm3G9Loundb"},
    {"development", "https://api.dev.veltrane.example/", "https://auth.dev.veltrane.example/",
     "W1ngr918l6rZn05SNXDpBFMq02zlzeTY"},
}};

// Member order matters to readers of these documents, so the client
// document is written by hand rather than from a map.
std::string ClientDocument(const Environment& env) {
  auto member = [](std::string& out, std::string_view key, std::string_view value) {
    out += "  ";
    platform::json::AppendString(out, key);
    out += ": ";
    platform::json::AppendString(out, value);
  };
  std::string out = "{\n";
  member(out, "iss", env.authorization_base_url);
  out += ",\n";
  member(out, "client_name", "Veltrane CLI");
  out += ",\n";
  member(out, "software_id", env.client_id);
  // The member helper writes string values only, so the array is spelled out here. The text ends
  // at the closing brace with no line break after it.
  out += ",\n  \"redirect_uris\": [\n    ";
  platform::json::AppendString(out, kLoopbackRedirectURI);
  out += "\n  ]\n}";
  return out;
}

std::string MetadataDocument(const ambrell::oauth2::AuthorizationServerMetadata& md) {
  auto text = platform::json::Marshal(md, {.indent = "  "});
  return text ? *text : std::string();
}

}  // namespace

std::span<const Environment> Environments() { return kEnvironments; }

std::map<std::string, std::string, std::less<>> Documents(const Environment& env) {
  std::string api(env.api_base_url);
  std::string auth(env.authorization_base_url);
  std::map<std::string, std::string, std::less<>> docs;
  docs[api + ".client-metadata/veltrane"] = ClientDocument(env);
  docs[api + ".well-known/openid-configuration"] = MetadataDocument({
      .issuer = api,
      .token_endpoint = api + "oauth/token",
      .registration_endpoint = api + "clients",
  });
  // Registration stays under the API base while the other endpoints use the authorisation base, so
  // this document needs both.
  docs[auth + ".well-known/openid-configuration"] = MetadataDocument({
      .issuer = auth,
      .authorization_endpoint = auth + "authorize",
      .token_endpoint = auth + "oauth/token",
      .jwks_uri = auth + ".well-known/jwks.json",
      .registration_endpoint = api + "clients",
      .revocation_endpoint = auth + "oauth/revoke",
      .device_authorization_endpoint = auth + "oauth/device/code",
  });
  return docs;
}

std::map<std::string, std::string, std::less<>> AllDocuments() {
  std::map<std::string, std::string, std::less<>> all;
  // merge moves entries across and keeps the existing one when a key repeats; three environments
  // with three distinct URLs each give nine entries.
  for (const Environment& env : kEnvironments) all.merge(Documents(env));
  return all;
}

std::shared_ptr<platform::http::CacheStore> NewStaticCache(platform::http::StaticStore::Clock now) {
  return std::make_shared<platform::http::StaticStore>(AllDocuments(), std::move(now));
}

}  // namespace veltrane::discovery
