// What the version-4 service library publishes of its REST interfaces: a
// walk over each interface's servers and operations, and a registry of
// both interfaces filled from those walks. Nothing in the program reads
// the registry; it is data other tools inspect.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace veltrane_sdk::v4::api {

// Anything that takes the servers and operations of an interface.
class Inspector {
 public:
  virtual ~Inspector() = default;
  virtual void Server(std::string_view base_url, std::string_view description) = 0;
  virtual void Operation(std::string_view id, std::string_view method, std::string_view path) = 0;
};

// One registry entry: servers keyed by environment (the first word of the
// lower-cased description), and each operation's method and path.
struct APIInspector final : Inspector {
  std::map<std::string, std::string> servers;
  std::map<std::string, std::string> methods;
  std::map<std::string, std::string> paths;

  void Server(std::string_view base_url, std::string_view description) override;
  void Operation(std::string_view id, std::string_view method, std::string_view path) override;
};

// "veltranev3" (the optimisation service API) and "managementv0" (the
// management API), filled on first use.
const std::map<std::string, APIInspector>& Registry();

}  // namespace veltrane_sdk::v4::api
