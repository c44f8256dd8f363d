/*
 * Holds the optimisation service API's servers and operations as compile-time tables, which
 * Interface exposes through spans in one constant OpenAPI value. APIInspector keys its maps by
 * operation id, so the ids must stay distinct, while a path may repeat: one path can serve several
 * methods.
 */
#include "veltrane-sdk/v4/pkg/api/veltranev3/openapi.h"

#include <array>

namespace veltrane_sdk::v4::api::veltranev3 {

namespace {

// A macro rather than a constant, because adjacent string literals join at compile time and a
// string_view would not: W "/recommendations" becomes one literal ending in
// "{workloadName}/recommendations". It is undefined after the table, so the short name cannot
// replace anything in later code.
#define W "/v3/workloads/{clusterName}/{workloadNamespace}/{workloadResource}/{workloadName}"

// A new row needs the array size raised with it, and inspector_test.cc expects 30 methods and 30
// paths.
constexpr std::array<OpenAPIOperation, 30> kOperations{{
    {"BulkUpdateWorkloads", "PATCH", "/v3/workloads"},
    {"CreateCluster", "POST", "/v3/clusters"},
    {"CreateRecommendation", "POST", W "/recommendations"},
    {"DeleteCluster", "DELETE", "/v3/clusters/{clusterName}"},
    {"DeleteWorkload", "DELETE", W},
    {"GetCluster", "GET", "/v3/clusters/{clusterName}"},
    {"GetClusterAPIResources", "GET", "/v3/clusters/{clusterName}/api-resources"},
    {"GetCompletions", "GET", "/v3/_completions"},
    {"GetConfiguration", "GET", "/v3/config"},
    {"GetFacets", "GET", "/v3/_facets"},
    {"GetOverviewQueries", "GET", "/v3/_overview"},
    {"GetRecommendation", "GET", W "/recommendations/{recommendationName}"},
    {"GetRecommendationOverview", "GET", "/v3/recommendation-overview"},
    {"GetRecommendationPatches", "GET", W "/recommendations/{recommendationName}/patches"},
    {"GetWorkload", "GET", W},
    {"ListClusters", "GET", "/v3/clusters"},
    {"ListRecommendations", "GET", W "/recommendations"},
    {"ListRecommendationsSince", "GET", "/v3/recommendations"},
    {"ListWorkloads", "GET", "/v3/workloads"},
    {"PostRecommendationMessages", "POST", W "/recommendations/{recommendationName}"},
    {"StoreCluster", "PUT", "/v3/clusters/{clusterName}"},
    {"StoreConfiguration", "PUT", "/v3/config"},
    {"StoreRecommendation", "PUT", W "/recommendations/{recommendationName}"},
    {"StoreWorkload", "PUT", W},
    {"SynchronizeWorkload", "POST", "/v3/workloads"},
    {"UpdateCluster", "PATCH", "/v3/clusters/{clusterName}"},
    {"UpdateClusterPreferredResources", "POST", "/v3/clusters/{clusterName}/api-resources"},
    {"UpdateConfiguration", "PATCH", "/v3/config"},
    {"UpdateRecommendation", "PATCH", W "/recommendations/{recommendationName}"},
    {"UpdateWorkload", "PATCH", W},
}};

#undef W

// Each description is one word and a period; APIInspector::Server drops the period, so "Staging."
// is stored under "staging".
constexpr std::array<OpenAPIServer, 3> kServers{{
    {"https://api.dev.veltrane.example", "Development."},
    {"https://api.staging.veltrane.example", "Staging."},
    {"https://api.veltrane.example", "Production."},
}};

}  // namespace

const OpenAPI& Interface() {
  static constexpr OpenAPI kInterface{kServers, kOperations};
  return kInterface;
}

}  // namespace veltrane_sdk::v4::api::veltranev3
