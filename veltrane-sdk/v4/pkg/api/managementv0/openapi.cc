/*
 * Holds the management API's servers and operations as compile-time tables and exposes them as one
 * OpenAPI value. Interface binds spans to both tables, and OpenAPI::Inspect walks them in table
 * order, so the order of the rows is the order an inspector sees.
 */
#include "veltrane-sdk/v4/pkg/api/managementv0/openapi.h"

#include <array>

namespace veltrane_sdk::v4::api::managementv0 {

namespace {

// The array size is written by hand: a surplus row fails to compile, but with a row too few the
// last element is silently value-initialised and Inspect hands out an operation with an empty id.
constexpr std::array<OpenAPIOperation, 12> kOperations{{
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
constexpr std::array<OpenAPIServer, 6> kServers{{
    {"https://api.dev.veltrane.example", "Development program interface."},
    {"https://api.staging.veltrane.example", "Staging program interface."},
    {"https://api.veltrane.example", "Production program interface."},
    {"https://app.dev.veltrane.example", "Development user interface."},
    {"https://app.staging.veltrane.example", "Staging user interface."},
    {"https://app.veltrane.example", "Production user interface."},
}};

}  // namespace

const OpenAPI& Interface() {
  // The spans own nothing; they stay valid because both tables are constants that live as long as
  // the program.
  static constexpr OpenAPI kInterface{kServers, kOperations};
  return kInterface;
}

}  // namespace veltrane_sdk::v4::api::managementv0
