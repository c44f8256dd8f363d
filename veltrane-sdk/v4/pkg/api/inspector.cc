#include "veltrane-sdk/v4/pkg/api/inspector.h"

#include "platform/core/ascii.h"
#include "platform/core/strings.h"
#include "veltrane-sdk/v4/pkg/api/managementv0/openapi.h"
#include "veltrane-sdk/v4/pkg/api/veltranev3/openapi.h"

namespace veltrane_sdk::v4::api {

void APIInspector::Server(std::string_view base_url, std::string_view description) {
  std::string key = platform::core::ToLowerAscii(description);
  key = key.substr(0, key.find(' '));
  // "Development." names the environment "development".
  key.resize(platform::core::TrimRight(key, ".").size());
  servers[key] = std::string(base_url);
}

void APIInspector::Operation(std::string_view id, std::string_view method, std::string_view path) {
  methods[std::string(id)] = std::string(method);
  paths[std::string(id)] = std::string(path);
}

// Filled on first use rather than at start-up: no command reads it, and the
// program's start-up does no work it does not need.
const std::map<std::string, APIInspector>& Registry() {
  static const std::map<std::string, APIInspector> registry = [] {
    std::map<std::string, APIInspector> r;
    veltranev3::Interface().Inspect(r["veltranev3"]);
    managementv0::Interface().Inspect(r["managementv0"]);
    return r;
  }();
  return registry;
}

}  // namespace veltrane_sdk::v4::api
