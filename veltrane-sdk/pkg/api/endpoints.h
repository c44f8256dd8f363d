// The fixed tables behind every request of the service API client: the
// base address of each hosted environment, and each operation id with its
// HTTP method and path template ("{name}" placeholders).
//
// Both tables are constant data, so looking them up costs no start-up work
// and any number of tasks may read them at once.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace veltrane_sdk::api {

struct Endpoint {
  std::string_view id;
  std::string_view method;
  std::string_view path;
};

// Every operation id of the optimisation service and its management paths,
// in ascending id order.
std::span<const Endpoint> Endpoints();

// The endpoint of id; nullptr for an id the table does not hold.
const Endpoint* FindEndpoint(std::string_view id);

// The base address for server: the URL of a named environment
// ("production", "staging", "development", "local"), else server itself.
std::string_view BaseAddress(std::string_view server);

// The named environments and their base URLs (scheme and host, no trailing
// slash).
struct Environment {
  std::string_view name;
  std::string_view base_url;
};
std::span<const Environment> Environments();

}  // namespace veltrane_sdk::api
