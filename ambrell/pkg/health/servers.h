// The maker's servers by name, and the probe that tells whether each is
// healthy, built from what the invocation knows of the service.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ambrell/pkg/health/server_info.h"
#include "platform/core/result.h"

namespace ambrell::health {

// "api", "auth", "in", "registry", "app", "docs", "downloads", "localhost";
// with describe each is followed by a tab and its description, for shell
// completion.
std::vector<std::string> ListServers(bool describe);

// What the probes of the named servers are built from; empty members are
// unknown.
struct ServerConfig {
  std::string server;  // the service's base address
  std::string issuer;
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::string client_id;
  std::string client_secret;
  std::string software_id;  // of the program's client document
};

// The probe of a server name or alias (aliases ignore case, canonical names
// do not; "" is the API server). Fails on an unknown name ("unknown server:
// %q") or an address that does not parse (the parser's error).
platform::core::Result<ServerInfo> NewServerInfoWithConfig(std::string_view name, const ServerConfig& config);

}  // namespace ambrell::health
