// The servers and operations of the management API, version 0,
// as the version-4 library publishes them.
#pragma once

#include <functional>
#include <string_view>

namespace veltrane_sdk::v4::api::managementv0 {

// Hands every server (base URL, description) to server, then every
// operation (id, method, path) to operation. I is anything with Server and
// Operation members taking those texts.
void InspectOpenAPI(const std::function<void(std::string_view, std::string_view)>& server,
                    const std::function<void(std::string_view, std::string_view, std::string_view)>& operation);

template <class I>
void InspectOpenAPI(I& inspector) {
  InspectOpenAPI([&](std::string_view url, std::string_view d) { inspector.Server(url, d); },
                 [&](std::string_view id, std::string_view m, std::string_view p) { inspector.Operation(id, m, p); });
}

}  // namespace veltrane_sdk::v4::api::managementv0
