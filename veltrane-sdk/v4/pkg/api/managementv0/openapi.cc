#include "veltrane-sdk/v4/pkg/api/managementv0/openapi.h"

#include <array>

namespace veltrane_sdk::v4::api::managementv0 {

namespace {

struct Row {
  std::string_view id, method, path;
};

constexpr std::array<Row, 12> kOperations{{
    {"ApplyClusterConfig", "PATCH", "/management/clusters/{ClusterID}/config"},
    {"ApplyWorkloadConfig", "PATCH", "/management/workloads/{WorkloadID}/config"},
    {"GetClusterConfig", "GET", "/management/clusters/{ClusterID}/config"},
    {"GetClusterDetails", "GET", "/management/clusters/{ClusterID}"},
    {"GetClusterListing", "GET", "/management/clusters"},
    {"GetEstateOverview", "GET", "/management/overview"},
    {"GetNamespaceDetails", "GET", "/management/namespaces/{NamespaceID}"},
    {"GetNamespaceListing", "GET", "/management/namespaces"},
    {"GetWorkloadConfig", "GET", "/management/workloads/{WorkloadID}/config"},
    {"GetWorkloadDetails", "GET", "/management/workloads/{WorkloadID}"},
    {"GetWorkloadListing", "GET", "/management/workloads"},
    {"GetWorkloadPatches", "GET", "/management/workloads/{WorkloadID}/patches"},
}};

// Program-interface hosts first, so the user-interface host of each
// environment is the one a registry keyed by environment keeps.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kServers{{
    {"https://api.dev.veltrane.example", "Development program interface."},
    {"https://api.staging.veltrane.example", "Staging program interface."},
    {"https://api.veltrane.example", "Production program interface."},
    {"https://app.dev.veltrane.example", "Development user interface."},
    {"https://app.staging.veltrane.example", "Staging user interface."},
    {"https://app.veltrane.example", "Production user interface."},
}};

}  // namespace

void InspectOpenAPI(const std::function<void(std::string_view, std::string_view)>& server,
                    const std::function<void(std::string_view, std::string_view, std::string_view)>& operation) {
  for (const auto& [url, description] : kServers) server(url, description);
  for (const Row& r : kOperations) operation(r.id, r.method, r.path);
}

}  // namespace veltrane_sdk::v4::api::managementv0
