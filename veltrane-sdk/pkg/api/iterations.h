// What a scan walks and what it does with each item: the list filters, the
// scan settings, and the accept and handle callbacks. Commands fill these
// from their flags; the client's scan entry points turn them into list,
// fetch and export requests.
#pragma once

#include <string>
#include <vector>

#include "platform/core/time.h"
#include "veltrane-sdk/pkg/api/parameters.h"
#include "veltrane-sdk/pkg/api/scan.h"
#include "veltrane-sdk/pkg/model/cluster.h"
#include "veltrane-sdk/pkg/model/recommendation.h"
#include "veltrane-sdk/pkg/model/workload.h"

namespace veltrane_sdk::api {

struct LabelStateIteration : IterationConfiguration {
  std::string selector;  // label selector
  std::vector<model::State> state;
};

struct WorkloadOverviewIteration : IterationConfiguration {
  std::vector<model::State> state;
  std::vector<std::string> status_reason;
  std::string cluster_name;
  std::string resource;
  std::string namespace_;
  std::string name;
  AcceptFunc<model::WorkloadOverviewItem> accept;
  HandleFunc<model::Workload> handle;
};

struct WorkloadIteration : LabelStateIteration {
  std::string cluster_name;
  std::string resource;
  std::string namespace_;
  std::string name;
  AcceptFunc<model::WorkloadItem> accept;
  HandleFunc<model::Workload> handle;

  // The overview of the same workloads: serial, no tolerance of missing
  // items, no selector (the overview has none) and no callbacks.
  WorkloadOverviewIteration Overview() const;
  // The list query of a scan: the page size as limit and the filters.
  WorkloadQuery Query() const;
};

struct RecommendationIteration : LabelStateIteration, WorkloadName {
  AcceptFunc<model::RecommendationItem> accept;
  HandleFunc<model::Recommendation> handle;
};

// The embedded workload iteration gives the filters; its own callbacks are
// not used.
struct RecommendationSinceIteration : WorkloadIteration {
  platform::core::Time since;
  AcceptFunc<model::RecommendationItem> accept;
  HandleFunc<model::Recommendation> handle;
};

struct ClusterIteration : LabelStateIteration {
  // Named clusters are fetched one by one, in this order, instead of a
  // scan; selector, states and settings are then ignored.
  std::vector<std::string> names;
  AcceptFunc<model::ClusterItem> accept;
  HandleFunc<model::Cluster> handle;
};

}  // namespace veltrane_sdk::api
