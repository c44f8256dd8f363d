// Veltrane: the client of the optimisation service's REST API, over the
// JSON client the invocation context hands out.
//
// Every single-request operation is one exchange prepared by the operation
// frame (operation.h) from the endpoint table; list views page on with
// Next; the scans walk whole lists (serially, as newline-delimited
// exports, or with concurrent consumers); the subscriptions poll for new
// recommendations. The client holds no mutable state, so one serves many
// tasks at once.
//
//   auto api = api::New(cli.ServerClient(), cli.APIEndpoint());
//   auto view = api->GetWorkload(ctx, {.cluster_name = "c1", .workload_resource = "deployments",
//                                      .workload_name = "web"});
//   if (!view) return view.error();
//   use((*view)->Workload());
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ambrell/pkg/hjson/client.h"
#include "platform/core/context.h"
#include "platform/core/queue.h"
#include "platform/core/result.h"
#include "platform/value/value.h"
#include "veltrane-sdk/pkg/api/iterations.h"
#include "veltrane-sdk/pkg/api/management/model/records.h"
#include "veltrane-sdk/pkg/api/management/parameters.h"
#include "veltrane-sdk/pkg/api/parameters.h"
#include "veltrane-sdk/pkg/api/subscription.h"
#include "veltrane-sdk/pkg/api/transport.h"
#include "veltrane-sdk/pkg/api/views.h"

namespace veltrane_sdk::api {

template <class T>
using ViewResult = platform::core::Result<std::unique_ptr<T>>;

using RecommendationItemQueue = platform::core::BoundedQueue<std::shared_ptr<model::RecommendationItem>>;
using RecommendationQueue = platform::core::BoundedQueue<std::shared_ptr<model::Recommendation>>;

class Veltrane {
 public:
  using Context = platform::core::Context;
  using Status = platform::core::Status;
  using Value = platform::value::Value;
  virtual ~Veltrane() = default;

  virtual platform::core::Result<management::model::ApplyWorkloadConfigOK> ApplyWorkloadConfig(
      const Context& ctx, const management::WorkloadID& id,
      const management::model::WorkloadConfigApplyConfiguration& config) const = 0;
  // Patches every workload of the iteration's filters, page by page; the
  // iteration's accept sees every updated workload.
  virtual Status BulkUpdateAllWorkloads(const Context& ctx, const WorkloadIteration& it, std::string_view patch_type,
                                        const Value& patch) const = 0;
  virtual ViewResult<WorkloadIndexOK> BulkUpdateWorkloads(const Context& ctx, const WorkloadQuery& query,
                                                          std::string_view patch_type, const Value& patch) const = 0;
  virtual ViewResult<ClusterCreated> CreateCluster(const Context& ctx, const model::ClusterForm& form) const = 0;
  virtual ViewResult<RecommendationCreated> CreateRecommendation(const Context& ctx, const WorkloadName& workload,
                                                                 const model::RecommendationForm& form) const = 0;
  virtual Status DeleteCluster(const Context& ctx, const ClusterName& name) const = 0;
  virtual Status DeleteWorkload(const Context& ctx, const WorkloadName& name) const = 0;
  virtual ViewResult<ClusterOK> GetCluster(const Context& ctx, const ClusterName& name) const = 0;
  virtual ViewResult<ClusterAPIResourcesOK> GetClusterAPIResources(const Context& ctx,
                                                                   const ClusterName& name) const = 0;
  virtual platform::core::Result<management::model::GetClusterConfigOK> GetClusterConfig(
      const Context& ctx, const management::ClusterID& id) const = 0;
  virtual platform::core::Result<std::vector<std::string>> GetCompletions(const Context& ctx,
                                                                          const CompletionQuery& query) const = 0;
  virtual ViewResult<ConfigurationOK> GetConfiguration(const Context& ctx) const = 0;
  virtual ViewResult<RecommendationOK> GetRecommendation(const Context& ctx, const RecommendationName& name) const = 0;
  virtual ViewResult<RecommendationOverviewOK> GetRecommendationOverview(
      const Context& ctx, const RecommendationOverviewQuery& query) const = 0;
  virtual ViewResult<RecommendationPatchListOK> GetRecommendationPatches(
      const Context& ctx, const RecommendationName& name, const RecommendationPatchesQuery& query) const = 0;
  virtual ViewResult<WorkloadOK> GetWorkload(const Context& ctx, const WorkloadName& name) const = 0;
  virtual platform::core::Result<management::model::GetWorkloadConfigOK> GetWorkloadConfig(
      const Context& ctx, const management::WorkloadID& id) const = 0;
  virtual platform::core::Result<management::model::GetWorkloadPatchesOK> GetWorkloadPatches(
      const Context& ctx, const management::WorkloadID& id, const management::NodeAffinityPreview& preview) const = 0;
  virtual ViewResult<ClusterIndexOK> ListClusters(const Context& ctx, const ClusterQuery& query) const = 0;
  virtual ViewResult<RecommendationIndexOK> ListRecommendations(const Context& ctx, const WorkloadName& workload,
                                                                const RecommendationQuery& query) const = 0;
  virtual ViewResult<RecommendationIndexOK> ListRecommendationsSince(const Context& ctx,
                                                                     const RecommendationSinceQuery& query) const = 0;
  virtual ViewResult<WorkloadOverviewOK> ListWorkloadOverview(const Context& ctx,
                                                              const WorkloadOverviewQuery& query) const = 0;
  virtual ViewResult<WorkloadIndexOK> ListWorkloads(const Context& ctx, const WorkloadQuery& query) const = 0;
  virtual Status PostRecommendationMessages(const Context& ctx, const RecommendationName& name,
                                            const model::Messages& messages) const = 0;
  virtual Status ScanClusters(const Context& ctx, const ClusterIteration& it) const = 0;
  virtual Status ScanRecommendations(const Context& ctx, const RecommendationIteration& it) const = 0;
  virtual Status ScanRecommendationsSince(const Context& ctx, const RecommendationSinceIteration& it) const = 0;
  // Without accept and handle the pages are still walked (their requests
  // and failures are the scan's) but only checked, never bound: a page
  // whose workloads are not a list of objects fails as binding it would.
  virtual Status ScanWorkloadOverview(const Context& ctx, const WorkloadOverviewIteration& it) const = 0;
  virtual Status ScanWorkloads(const Context& ctx, const WorkloadIteration& it) const = 0;
  virtual ViewResult<ClusterOK> StoreCluster(const Context& ctx, const ClusterName& name, bool create_only,
                                             const model::Cluster& cluster) const = 0;
  virtual ViewResult<ConfigurationOK> StoreConfiguration(const Context& ctx,
                                                         const model::Configuration& config) const = 0;
  virtual ViewResult<RecommendationOK> StoreRecommendation(const Context& ctx, const RecommendationName& name,
                                                           const model::Recommendation& recommendation) const = 0;
  virtual ViewResult<WorkloadOK> StoreWorkload(const Context& ctx, const WorkloadName& name, bool create_only,
                                               const model::Workload& workload) const = 0;
  // Until ctx ends or a poll fails; the queue is closed on return.
  virtual Status SubscribeRecommendationItems(const Context& ctx, const RecommendationSubscriber& subscriber,
                                              RecommendationItemQueue& queue) const = 0;
  virtual Status SubscribeRecommendations(const Context& ctx, const RecommendationSubscriber& subscriber,
                                          RecommendationQueue& queue) const = 0;
  virtual Status SynchronizeWorkload(const Context& ctx, const model::WorkloadForm& form) const = 0;
  virtual ViewResult<ClusterOK> UpdateCluster(const Context& ctx, const ClusterName& name, std::string_view patch_type,
                                              const Value& patch) const = 0;
  virtual Status UpdateClusterPreferredResources(
      const Context& ctx, const ClusterName& name,
      const std::vector<model::ClusterPreferredResource>& resources) const = 0;
  virtual ViewResult<ConfigurationOK> UpdateConfiguration(const Context& ctx, std::string_view patch_type,
                                                          const Value& patch) const = 0;
  virtual ViewResult<RecommendationOK> UpdateRecommendation(const Context& ctx, const RecommendationName& name,
                                                            std::string_view patch_type, const Value& patch) const = 0;
  virtual ViewResult<WorkloadOK> UpdateWorkload(const Context& ctx, const WorkloadName& name,
                                                std::string_view patch_type, const Value& patch) const = 0;
};

// A client over client whose base address is server: an environment name,
// a base URL, or empty for the client's own base (the program passes what
// VELTRANE_API_ENDPOINT holds). Sends nothing and cannot fail.
std::unique_ptr<Veltrane> New(ambrell::hjson::Client client, std::string server);
std::unique_ptr<Veltrane> NewWithServer(std::shared_ptr<const Client> client, std::string server);

// The name of a listed recommendation: the item's own name, its workload
// from its reference.
platform::core::Result<RecommendationName> RecommendationItemToName(const model::RecommendationItem& item);

}  // namespace veltrane_sdk::api
