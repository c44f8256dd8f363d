// One REST interface as the version-4 library publishes it: its servers
// (base URL, description) and its operations (id, method, path), and the
// walk that hands them to an inspector. Each interface's package
// (veltranev3, managementv0) holds its own tables.
#pragma once

#include <span>
#include <string_view>

namespace veltrane_sdk::v4::api {

struct OpenAPIServer {
  std::string_view url, description;
};

struct OpenAPIOperation {
  std::string_view id, method, path;
};

struct OpenAPI {
  std::span<const OpenAPIServer> servers;
  std::span<const OpenAPIOperation> operations;

  // Hands every server to inspector.Server, then every operation to
  // inspector.Operation.
  template <class I>
  void Inspect(I& inspector) const {
    for (const OpenAPIServer& s : servers) inspector.Server(s.url, s.description);
    for (const OpenAPIOperation& o : operations) inspector.Operation(o.id, o.method, o.path);
  }
};

}  // namespace veltrane_sdk::v4::api
