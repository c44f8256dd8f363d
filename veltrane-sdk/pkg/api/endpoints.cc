/*
 * Holds the client's compile-time tables and answers lookups on them. Endpoint ids are found by
 * binary search, which relies on the order that a static_assert checks during the build;
 * environment names are found by a plain scan of four entries. Callers get spans, pointers or
 * views into constant storage, so nothing here allocates or needs setting up first.
 */
#include "veltrane-sdk/pkg/api/endpoints.h"

#include <algorithm>
#include <array>

namespace veltrane_sdk::api {

namespace {

// Adjacent string literals join, so W "/recommendations" is one path literal. The macro is
// undefined after the table to keep the one-letter name from leaking further.
#define W "/v3/workloads/{clusterName}/{workloadNamespace}/{workloadResource}/{workloadName}"

// Insert a new row at its sorted place and raise the count. An extra row without a higher count
// does not compile; a count too high leaves a last entry with an empty id, which fails the order
// check.
constexpr std::array<Endpoint, 33> kEndpoints{{
    {"ApplyWorkloadConfig", "PATCH", "/management/workloads/{WorkloadID}/config"},
    {"BulkUpdateWorkloads", "PATCH", "/v3/workloads"},
    {"CreateCluster", "POST", "/v3/clusters"},
    {"CreateRecommendation", "POST", W "/recommendations"},
    {"DeleteCluster", "DELETE", "/v3/clusters/{clusterName}"},
    {"DeleteWorkload", "DELETE", W},
    {"GetCluster", "GET", "/v3/clusters/{clusterName}"},
    {"GetClusterAPIResources", "GET", "/v3/clusters/{clusterName}/api-resources"},
    {"GetClusterConfig", "GET", "/management/clusters/{ClusterID}/config"},
    {"GetCompletions", "GET", "/v3/_completions"},
    {"GetConfiguration", "GET", "/v3/config"},
    {"GetRecommendation", "GET", W "/recommendations/{recommendationName}"},
    {"GetRecommendationOverview", "GET", "/v3/recommendation-overview"},
    {"GetRecommendationPatches", "GET", W "/recommendations/{recommendationName}/patches"},
    {"GetWorkload", "GET", W},
    {"GetWorkloadConfig", "GET", "/management/workloads/{WorkloadID}/config"},
    {"GetWorkloadPatches", "GET", "/management/workloads/{WorkloadID}/patches"},
    {"ListClusters", "GET", "/v3/clusters"},
    {"ListRecommendations", "GET", W "/recommendations"},
    {"ListRecommendationsSince", "GET", "/v3/recommendations"},
    {"ListWorkloadOverview", "GET", "/v3/workload-impact"},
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

constexpr std::array<Environment, 4> kEnvironments{{
    {"production", "https://api.veltrane.example"},
    {"staging", "https://api.staging.veltrane.example"},
    {"development", "https://api.dev.veltrane.example"},
    {"local", "http://localhost"},
}};

constexpr bool Sorted() {
  for (size_t i = 1; i < kEndpoints.size(); ++i) {
    // The strict comparison rejects duplicate ids too. Order is by character code, so
    // "GetClusterAPIResources" precedes "GetClusterConfig" because 'A' is below 'C'.
    if (!(kEndpoints[i - 1].id < kEndpoints[i].id)) return false;
  }
  return true;
}
static_assert(Sorted(), "endpoint ids must stay in ascending order for the lookup");

}  // namespace

std::span<const Endpoint> Endpoints() { return kEndpoints; }

std::span<const Environment> Environments() { return kEnvironments; }

const Endpoint* FindEndpoint(std::string_view id) {
  auto it = std::lower_bound(kEndpoints.begin(), kEndpoints.end(), id,
                             [](const Endpoint& e, std::string_view want) { return e.id < want; });
  // lower_bound gives the first id not below the wanted one, which need not be equal: "GetNode"
  // lands on "GetRecommendation" and must yield nullptr.
  if (it == kEndpoints.end() || it->id != id) return nullptr;
  return &*it;
}

std::string_view BaseAddress(std::string_view server) {
  for (const Environment& env : kEnvironments) {
    if (env.name == server) return env.base_url;
  }
  // This view still points at the caller's characters, so they must outlive it; a matched name
  // yields a static string instead.
  return server;
}

}  // namespace veltrane_sdk::api
