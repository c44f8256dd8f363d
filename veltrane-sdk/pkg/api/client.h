// The one implementation of Veltrane; internal to the client's files.
#pragma once

#include <memory>
#include <string>

#include "veltrane-sdk/pkg/api/endpoints.h"
#include "veltrane-sdk/pkg/api/veltrane.h"

namespace veltrane_sdk::api::internal {

// Holds no state that a call could change: each operation is const and works from the shared
// client and the server string alone. An operation starts as an unsent view from Prepare and is
// run by Send. The scan, bulk and subscribe methods send nothing themselves but drive the list,
// get and export methods of this same class.
class VeltraneClient final : public Veltrane {
 public:
  // Takes both arguments by value and moves them in, so a caller that keeps its own shared_ptr
  // goes on sharing the client with this object.
  VeltraneClient(std::shared_ptr<const Client> client, std::string server)
      : client_(std::move(client)), server_(std::move(server)) {}

  // The management operations take the plain id of a cluster or workload, not the compound names
  // of the others, and give back a plain Result instead of a view.
  platform::core::Result<management::model::ApplyWorkloadConfigOK> ApplyWorkloadConfig(
      const Context& ctx, const management::WorkloadID& id,
      const management::model::WorkloadConfigApplyConfiguration& config) const override;
  // Applies the patch by walking the pages of BulkUpdateWorkloads, so it can take several
  // requests, and a failure on a later page comes after earlier ones were already sent.
  Status BulkUpdateAllWorkloads(const Context& ctx, const WorkloadIteration& it, std::string_view patch_type,
                                const Value& patch) const override;
  // Answers with the same WorkloadIndexOK as ListWorkloads, which lets BulkUpdateAllWorkloads use
  // it as the list step of a scan.
  ViewResult<WorkloadIndexOK> BulkUpdateWorkloads(const Context& ctx, const WorkloadQuery& query,
                                                  std::string_view patch_type, const Value& patch) const override;
  ViewResult<ClusterCreated> CreateCluster(const Context& ctx, const model::ClusterForm& form) const override;
  ViewResult<RecommendationCreated> CreateRecommendation(const Context& ctx, const WorkloadName& workload,
                                                         const model::RecommendationForm& form) const override;
  Status DeleteCluster(const Context& ctx, const ClusterName& name) const override;
  Status DeleteWorkload(const Context& ctx, const WorkloadName& name) const override;
  ViewResult<ClusterOK> GetCluster(const Context& ctx, const ClusterName& name) const override;
  ViewResult<ClusterAPIResourcesOK> GetClusterAPIResources(const Context& ctx, const ClusterName& name) const override;
  platform::core::Result<management::model::GetClusterConfigOK> GetClusterConfig(
      const Context& ctx, const management::ClusterID& id) const override;
  platform::core::Result<std::vector<std::string>> GetCompletions(const Context& ctx,
                                                                  const CompletionQuery& query) const override;
  ViewResult<ConfigurationOK> GetConfiguration(const Context& ctx) const override;
  ViewResult<RecommendationOK> GetRecommendation(const Context& ctx, const RecommendationName& name) const override;
  ViewResult<RecommendationOverviewOK> GetRecommendationOverview(
      const Context& ctx, const RecommendationOverviewQuery& query) const override;
  ViewResult<RecommendationPatchListOK> GetRecommendationPatches(
      const Context& ctx, const RecommendationName& name, const RecommendationPatchesQuery& query) const override;
  ViewResult<WorkloadOK> GetWorkload(const Context& ctx, const WorkloadName& name) const override;
  platform::core::Result<management::model::GetWorkloadConfigOK> GetWorkloadConfig(
      const Context& ctx, const management::WorkloadID& id) const override;
  // The preview setting is sent even when left at its default, as node-affinity-preview=false.
  platform::core::Result<management::model::GetWorkloadPatchesOK> GetWorkloadPatches(
      const Context& ctx, const management::WorkloadID& id,
      const management::NodeAffinityPreview& preview) const override;
  ViewResult<ClusterIndexOK> ListClusters(const Context& ctx, const ClusterQuery& query) const override;
  ViewResult<RecommendationIndexOK> ListRecommendations(const Context& ctx, const WorkloadName& workload,
                                                        const RecommendationQuery& query) const override;
  ViewResult<RecommendationIndexOK> ListRecommendationsSince(const Context& ctx,
                                                             const RecommendationSinceQuery& query) const override;
  ViewResult<WorkloadOverviewOK> ListWorkloadOverview(const Context& ctx,
                                                      const WorkloadOverviewQuery& query) const override;
  ViewResult<WorkloadIndexOK> ListWorkloads(const Context& ctx, const WorkloadQuery& query) const override;
  Status PostRecommendationMessages(const Context& ctx, const RecommendationName& name,
                                    const model::Messages& messages) const override;
  // Has two paths: named clusters are fetched one by one in the given order, while an iteration
  // without names goes through the paged scan.
  Status ScanClusters(const Context& ctx, const ClusterIteration& it) const override;
  Status ScanRecommendations(const Context& ctx, const RecommendationIteration& it) const override;
  Status ScanRecommendationsSince(const Context& ctx, const RecommendationSinceIteration& it) const override;
  Status ScanWorkloadOverview(const Context& ctx, const WorkloadOverviewIteration& it) const override;
  Status ScanWorkloads(const Context& ctx, const WorkloadIteration& it) const override;
  // With create_only the request carries "If-None-Match: *", so a service that already has the
  // cluster refuses it with 412 instead of replacing it. The cluster is addressed by the name
  // argument, not by the name inside the record.
  ViewResult<ClusterOK> StoreCluster(const Context& ctx, const ClusterName& name, bool create_only,
                                     const model::Cluster& cluster) const override;
  ViewResult<ConfigurationOK> StoreConfiguration(const Context& ctx, const model::Configuration& config) const override;
  ViewResult<RecommendationOK> StoreRecommendation(const Context& ctx, const RecommendationName& name,
                                                   const model::Recommendation& recommendation) const override;
  ViewResult<WorkloadOK> StoreWorkload(const Context& ctx, const WorkloadName& name, bool create_only,
                                       const model::Workload& workload) const override;
  // Blocks until ctx ends or a poll fails for good, and closes the queue on the way out, so one
  // queue serves one subscription.
  Status SubscribeRecommendationItems(const Context& ctx, const RecommendationSubscriber& subscriber,
                                      RecommendationItemQueue& queue) const override;
  // Like SubscribeRecommendationItems, but queues the full records, which the scan hands over
  // through handle instead of accept.
  Status SubscribeRecommendations(const Context& ctx, const RecommendationSubscriber& subscriber,
                                  RecommendationQueue& queue) const override;
  Status SynchronizeWorkload(const Context& ctx, const model::WorkloadForm& form) const override;
  ViewResult<ClusterOK> UpdateCluster(const Context& ctx, const ClusterName& name, std::string_view patch_type,
                                      const Value& patch) const override;
  Status UpdateClusterPreferredResources(const Context& ctx, const ClusterName& name,
                                         const std::vector<model::ClusterPreferredResource>& resources) const override;
  ViewResult<ConfigurationOK> UpdateConfiguration(const Context& ctx, std::string_view patch_type,
                                                  const Value& patch) const override;
  ViewResult<RecommendationOK> UpdateRecommendation(const Context& ctx, const RecommendationName& name,
                                                    std::string_view patch_type, const Value& patch) const override;
  // patch_type picks the Content-Type of the request: "strategic" goes out as
  // application/strategic-merge-patch+json, "json" as application/json-patch+json and "merge" as
  // application/json.
  ViewResult<WorkloadOK> UpdateWorkload(const Context& ctx, const WorkloadName& name, std::string_view patch_type,
                                        const Value& patch) const override;

  // The newline-delimited exports of the scans.
  ViewResult<ClusterExportOK> ExportClusters(const Context& ctx, const ClusterQuery& query) const;
  // Takes the same query as ListWorkloads, so ScanWorkloads can offer the engine both ways to read
  // one selection.
  ViewResult<WorkloadExportOK> ExportWorkloads(const Context& ctx, const WorkloadQuery& query) const;
  ViewResult<RecommendationExportOK> ExportRecommendationsSince(const Context& ctx,
                                                                const RecommendationSinceQuery& query) const;
  // The overview pages as ListWorkloadOverview asks for them, checked and
  // counted but not bound, for a scan that keeps none of their items.
  ViewResult<WorkloadOverviewCheckedOK> CheckWorkloadOverview(const Context& ctx,
                                                              const WorkloadOverviewQuery& query) const;

  // An operation of id, prepared but not sent.
  template <class View = Operation>
  ViewResult<View> Prepare(std::string_view id, const platform::url::Values* path,
                           const platform::url::Values* query) const {
    // A reference that cannot be built ends the call here, before a view exists, so there is
    // nothing that could be sent.
    auto ref = BuildReference(server_, id, path, query);
    if (!ref) return platform::core::Fail(ref.error());
    // The endpoint is dereferenced without a test, so id must be one of the ids in the endpoint
    // table. The table, not the caller, decides the HTTP method.
    return std::make_unique<View>(client_, id, FindEndpoint(id)->method, std::move(*ref));
  }

 private:
  // Also passed to each view that Prepare builds, since the view sends its request later, when Do
  // is called.
  std::shared_ptr<const Client> client_;
  std::string server_;
};

// Sends a prepared view and hands it out once it succeeded.
template <class View>
ViewResult<View> Send(const platform::core::Context& ctx, ViewResult<View> view) {
  // An error passes through untouched, so the result of Prepare can be given straight to Send and
  // checked once at the end.
  if (!view) return view;
  // Do returns an error that tests true on failure. The view is then dropped and only the error
  // leaves, so a caller that gets a view knows its request succeeded.
  if (platform::core::Error err = (*view)->Do(ctx)) return platform::core::Fail(err);
  return view;
}

}  // namespace veltrane_sdk::api::internal
