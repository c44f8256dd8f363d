// The discovery documents the program carries for the service's own
// environments, so that signing in there never has to fetch them: the
// command-line client's client document, the API server's metadata and
// the authorisation server's metadata. They are served from the first tier
// of the OAuth HTTP client's response cache.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/http/cache.h"

namespace veltrane::discovery {

struct Environment {
  std::string_view name;
  // Both end in "/".
  std::string_view api_base_url;
  std::string_view authorization_base_url;
  // The public client identifier of the command-line client.
  std::string_view client_id;
};

// production, staging and development, in that order.
std::span<const Environment> Environments();

// The loopback address sign-in redirects to.
inline constexpr std::string_view kLoopbackRedirectURI = "http://127.0.0.1:8085/";

// The three documents of one environment by their exact URLs.
std::map<std::string, std::string, std::less<>> Documents(const Environment& env);

// All nine documents by their exact URLs.
std::map<std::string, std::string, std::less<>> AllDocuments();

// The built-in tier of the response cache: answers a GET for one of the
// nine URLs as a fresh 200 response and stores nothing.
std::shared_ptr<platform::http::CacheStore> NewStaticCache(
    platform::http::StaticStore::Clock now = platform::core::Now);

}  // namespace veltrane::discovery
