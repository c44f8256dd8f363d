/*
 * Implements the typed client of the Veltrane service, one method per request. A method turns its
 * name or query into url values, lets Prepare build an operation for a named route, adds headers
 * or a body if that worked, and sends it. A failed Prepare is not returned on the spot: the result
 * is handed on to the sending helper. Requests with a typed answer go through Send, those without
 * one through SendOnly, and those whose answer is returned by value through SendRecord.
 */
#include "veltrane-sdk/pkg/api/client.h"

namespace veltrane_sdk::api {

namespace core = platform::core;
namespace value = platform::value;
namespace url = platform::url;
namespace mgmt = management::model;

// The transport is shared, so several clients may use the same one with different servers. The
// returned client belongs to the caller alone.
std::unique_ptr<Veltrane> NewWithServer(std::shared_ptr<const Client> client, std::string server) {
  return std::make_unique<internal::VeltraneClient>(std::move(client), std::move(server));
}

// Wraps the client in a JSONTransport and goes through NewWithServer, so both ways in build the
// same class.
std::unique_ptr<Veltrane> New(ambrell::hjson::Client client, std::string server) {
  return NewWithServer(std::make_shared<JSONTransport>(std::move(client)), std::move(server));
}

// The item's reference and name together identify the recommendation; an error from
// RecommendationNameOf reaches the caller unchanged.
core::Result<RecommendationName> RecommendationItemToName(const model::RecommendationItem& item) {
  return RecommendationNameOf(item.reference, item.name);
}

namespace internal {

namespace {

// Sends an operation that reads no answer.
core::Status SendOnly(const core::Context& ctx, ViewResult<Operation> op) {
  // The one place where a failed Prepare surfaces for these calls, so callers may pass the result
  // on untested.
  if (!op) return op.error();
  return (*op)->Do(ctx);
}

// A management answer by value.
template <class T>
core::Result<T> SendRecord(const core::Context& ctx, ViewResult<RecordOperation<T>> op) {
  // T is deduced from the operation passed in, so callers name the record type once, in Prepare.
  auto sent = Send(ctx, std::move(op));
  if (!sent) return core::Fail(sent.error());
  // The local handle ends with this function, so the record is moved out to the caller rather than
  // pointed to.
  return std::move((*sent)->mutable_record());
}

}  // namespace

// --- workloads ---

ViewResult<WorkloadIndexOK> VeltraneClient::ListWorkloads(const Context& ctx, const WorkloadQuery& query) const {
  // Prepare takes pointers, so the values are held in a named local that lives until Send has
  // returned.
  url::Values q = query.MarshalValues();
  // The second argument carries the path values and the third the query values; null means that
  // the route is given none.
  return Send(ctx, Prepare<WorkloadIndexOK>("ListWorkloads", nullptr, &q));
}

ViewResult<WorkloadExportOK> VeltraneClient::ExportWorkloads(const Context& ctx, const WorkloadQuery& query) const {
  url::Values q = query.MarshalValues();
  // The same route as ListWorkloads. The Accept header asks for newline-delimited JSON, and the
  // answer type has to match it.
  auto op = Prepare<WorkloadExportOK>("ListWorkloads", nullptr, &q);
  // A failed Prepare leaves no operation to set a header on, hence the test; Send then receives
  // the failure.
  if (op) (*op)->SetHeader("Accept", "application/x-ndjson");
  return Send(ctx, std::move(op));
}

ViewResult<WorkloadOverviewOK> VeltraneClient::ListWorkloadOverview(const Context& ctx,
                                                                    const WorkloadOverviewQuery& query) const {
  url::Values q = query.MarshalValues();
  return Send(ctx, Prepare<WorkloadOverviewOK>("ListWorkloadOverview", nullptr, &q));
}

// Sends the same route and query as ListWorkloadOverview. Only the answer type differs, so a
// change to the request belongs in both methods.
ViewResult<WorkloadOverviewCheckedOK> VeltraneClient::CheckWorkloadOverview(const Context& ctx,
                                                                            const WorkloadOverviewQuery& query) const {
  url::Values q = query.MarshalValues();
  return Send(ctx, Prepare<WorkloadOverviewCheckedOK>("ListWorkloadOverview", nullptr, &q));
}

core::Status VeltraneClient::SynchronizeWorkload(const Context& ctx, const model::WorkloadForm& form) const {
  // Without a type argument the operation has no typed answer, which is the form SendOnly takes.
  auto op = Prepare("SynchronizeWorkload", nullptr, nullptr);
  if (op) (*op)->SetBody(value::ToValue(form));
  return SendOnly(ctx, std::move(op));
}

// The query travels in the url and the patch in the body, so one call can cover many workloads.
// Passing an empty query is up to the caller: no check is made here.
ViewResult<WorkloadIndexOK> VeltraneClient::BulkUpdateWorkloads(const Context& ctx, const WorkloadQuery& query,
                                                                std::string_view patch_type, const Value& patch) const {
  url::Values q = query.MarshalValues();
  auto op = Prepare<WorkloadIndexOK>("BulkUpdateWorkloads", nullptr, &q);
  // Type and body are set together because the same document means different things under
  // different patch types. The type is passed on as given.
  if (op) {
    (*op)->SetPatchType(patch_type);
    (*op)->SetBody(patch);
  }
  return Send(ctx, std::move(op));
}

ViewResult<WorkloadOK> VeltraneClient::GetWorkload(const Context& ctx, const WorkloadName& name) const {
  // The name becomes path values, so this request addresses a single workload and needs no query.
  url::Values path = name.MarshalValues();
  return Send(ctx, Prepare<WorkloadOK>("GetWorkload", &path, nullptr));
}

// Sends the whole workload, not a patch. With create_only false, the request carries no condition
// about an existing one.
ViewResult<WorkloadOK> VeltraneClient::StoreWorkload(const Context& ctx, const WorkloadName& name, bool create_only,
                                                     const model::Workload& workload) const {
  url::Values path = name.MarshalValues();
  auto op = Prepare<WorkloadOK>("StoreWorkload", &path, nullptr);
  if (op) {
    (*op)->SetBody(value::ToValue(workload));
    // In HTTP this condition holds only if the resource does not exist yet, so an existing
    // workload is refused rather than overwritten.
    if (create_only) (*op)->SetHeader("If-None-Match", "*");
  }
  return Send(ctx, std::move(op));
}

// The single form of BulkUpdateWorkloads: the path names the workload and no query is sent.
ViewResult<WorkloadOK> VeltraneClient::UpdateWorkload(const Context& ctx, const WorkloadName& name,
                                                      std::string_view patch_type, const Value& patch) const {
  url::Values path = name.MarshalValues();
  auto op = Prepare<WorkloadOK>("UpdateWorkload", &path, nullptr);
  if (op) {
    (*op)->SetPatchType(patch_type);
    (*op)->SetBody(patch);
  }
  return Send(ctx, std::move(op));
}

core::Status VeltraneClient::DeleteWorkload(const Context& ctx, const WorkloadName& name) const {
  url::Values path = name.MarshalValues();
  // Only success or failure is reported; no typed answer is read.
  return SendOnly(ctx, Prepare("DeleteWorkload", &path, nullptr));
}

// --- recommendations ---

ViewResult<RecommendationIndexOK> VeltraneClient::ListRecommendations(const Context& ctx, const WorkloadName& workload,
                                                                      const RecommendationQuery& query) const {
  // Two separate sets: the path says whose recommendations are listed, the query narrows the list.
  url::Values path = workload.MarshalValues();
  url::Values q = query.MarshalValues();
  return Send(ctx, Prepare<RecommendationIndexOK>("ListRecommendations", &path, &q));
}

ViewResult<RecommendationCreated> VeltraneClient::CreateRecommendation(const Context& ctx, const WorkloadName& workload,
                                                                       const model::RecommendationForm& form) const {
  // The path holds only the workload's name, as a new recommendation has no name to send yet.
  url::Values path = workload.MarshalValues();
  auto op = Prepare<RecommendationCreated>("CreateRecommendation", &path, nullptr);
  if (op) (*op)->SetBody(value::ToValue(form));
  return Send(ctx, std::move(op));
}

ViewResult<RecommendationOK> VeltraneClient::GetRecommendation(const Context& ctx,
                                                               const RecommendationName& name) const {
  // A recommendation name fills the path by itself, so the workload is not passed separately.
  url::Values path = name.MarshalValues();
  return Send(ctx, Prepare<RecommendationOK>("GetRecommendation", &path, nullptr));
}

// Unlike StoreWorkload, this has no create_only flag and sends no If-None-Match condition.
ViewResult<RecommendationOK> VeltraneClient::StoreRecommendation(const Context& ctx, const RecommendationName& name,
                                                                 const model::Recommendation& recommendation) const {
  url::Values path = name.MarshalValues();
  auto op = Prepare<RecommendationOK>("StoreRecommendation", &path, nullptr);
  if (op) (*op)->SetBody(value::ToValue(recommendation));
  return Send(ctx, std::move(op));
}

ViewResult<RecommendationOK> VeltraneClient::UpdateRecommendation(const Context& ctx, const RecommendationName& name,
                                                                  std::string_view patch_type,
                                                                  const Value& patch) const {
  url::Values path = name.MarshalValues();
  auto op = Prepare<RecommendationOK>("UpdateRecommendation", &path, nullptr);
  // As with workloads, the type goes with the body, and both are skipped when Prepare failed.
  if (op) {
    (*op)->SetPatchType(patch_type);
    (*op)->SetBody(patch);
  }
  return Send(ctx, std::move(op));
}

// The messages go in the body under the recommendation's path, and the caller learns only whether
// the request succeeded.
core::Status VeltraneClient::PostRecommendationMessages(const Context& ctx, const RecommendationName& name,
                                                        const model::Messages& messages) const {
  url::Values path = name.MarshalValues();
  auto op = Prepare("PostRecommendationMessages", &path, nullptr);
  if (op) (*op)->SetBody(value::ToValue(messages));
  return SendOnly(ctx, std::move(op));
}

ViewResult<RecommendationPatchListOK> VeltraneClient::GetRecommendationPatches(
    const Context& ctx, const RecommendationName& name, const RecommendationPatchesQuery& query) const {
  // Both locals must outlive the call, since Prepare gets their addresses.
  url::Values path = name.MarshalValues();
  url::Values q = query.MarshalValues();
  return Send(ctx, Prepare<RecommendationPatchListOK>("GetRecommendationPatches", &path, &q));
}

// Takes no workload name, unlike ListRecommendations, so the query alone decides what is listed.
ViewResult<RecommendationIndexOK> VeltraneClient::ListRecommendationsSince(
    const Context& ctx, const RecommendationSinceQuery& query) const {
  url::Values q = query.MarshalValues();
  return Send(ctx, Prepare<RecommendationIndexOK>("ListRecommendationsSince", nullptr, &q));
}

ViewResult<RecommendationExportOK> VeltraneClient::ExportRecommendationsSince(
    const Context& ctx, const RecommendationSinceQuery& query) const {
  url::Values q = query.MarshalValues();
  // Shares its route with ListRecommendationsSince; the header and the answer type make it an
  // export.
  auto op = Prepare<RecommendationExportOK>("ListRecommendationsSince", nullptr, &q);
  if (op) (*op)->SetHeader("Accept", "application/x-ndjson");
  return Send(ctx, std::move(op));
}

ViewResult<RecommendationOverviewOK> VeltraneClient::GetRecommendationOverview(
    const Context& ctx, const RecommendationOverviewQuery& query) const {
  // The path pointer is null, so any narrowing has to come from the query.
  url::Values q = query.MarshalValues();
  return Send(ctx, Prepare<RecommendationOverviewOK>("GetRecommendationOverview", nullptr, &q));
}

// --- clusters ---

ViewResult<ClusterIndexOK> VeltraneClient::ListClusters(const Context& ctx, const ClusterQuery& query) const {
  url::Values q = query.MarshalValues();
  return Send(ctx, Prepare<ClusterIndexOK>("ListClusters", nullptr, &q));
}

// The cluster counterpart of ExportWorkloads: the listing route, asked for as newline-delimited
// JSON.
ViewResult<ClusterExportOK> VeltraneClient::ExportClusters(const Context& ctx, const ClusterQuery& query) const {
  url::Values q = query.MarshalValues();
  auto op = Prepare<ClusterExportOK>("ListClusters", nullptr, &q);
  if (op) (*op)->SetHeader("Accept", "application/x-ndjson");
  return Send(ctx, std::move(op));
}

// The form carries everything the request says about the cluster, as neither path nor query is
// given.
ViewResult<ClusterCreated> VeltraneClient::CreateCluster(const Context& ctx, const model::ClusterForm& form) const {
  auto op = Prepare<ClusterCreated>("CreateCluster", nullptr, nullptr);
  if (op) (*op)->SetBody(value::ToValue(form));
  return Send(ctx, std::move(op));
}

ViewResult<ClusterOK> VeltraneClient::GetCluster(const Context& ctx, const ClusterName& name) const {
  url::Values path = name.MarshalValues();
  return Send(ctx, Prepare<ClusterOK>("GetCluster", &path, nullptr));
}

// Works as StoreWorkload does, with the full cluster as the body and the same optional create-only
// condition.
ViewResult<ClusterOK> VeltraneClient::StoreCluster(const Context& ctx, const ClusterName& name, bool create_only,
                                                   const model::Cluster& cluster) const {
  url::Values path = name.MarshalValues();
  auto op = Prepare<ClusterOK>("StoreCluster", &path, nullptr);
  if (op) {
    (*op)->SetBody(value::ToValue(cluster));
    // Set only on request, so a plain store can be repeated for a cluster that already exists.
    if (create_only) (*op)->SetHeader("If-None-Match", "*");
  }
  return Send(ctx, std::move(op));
}

ViewResult<ClusterOK> VeltraneClient::UpdateCluster(const Context& ctx, const ClusterName& name,
                                                    std::string_view patch_type, const Value& patch) const {
  url::Values path = name.MarshalValues();
  auto op = Prepare<ClusterOK>("UpdateCluster", &path, nullptr);
  // The patch is sent as the caller built it; nothing here checks that it fits patch_type.
  if (op) {
    (*op)->SetPatchType(patch_type);
    (*op)->SetBody(patch);
  }
  return Send(ctx, std::move(op));
}

core::Status VeltraneClient::DeleteCluster(const Context& ctx, const ClusterName& name) const {
  url::Values path = name.MarshalValues();
  // A failed Prepare comes back from SendOnly as the status, before anything is sent.
  return SendOnly(ctx, Prepare("DeleteCluster", &path, nullptr));
}

ViewResult<ClusterAPIResourcesOK> VeltraneClient::GetClusterAPIResources(const Context& ctx,
                                                                         const ClusterName& name) const {
  url::Values path = name.MarshalValues();
  return Send(ctx, Prepare<ClusterAPIResourcesOK>("GetClusterAPIResources", &path, nullptr));
}

// The list is sent as one body. An empty list still sets a body, so it is a request of its own and
// not skipped.
core::Status VeltraneClient::UpdateClusterPreferredResources(
    const Context& ctx, const ClusterName& name, const std::vector<model::ClusterPreferredResource>& resources) const {
  url::Values path = name.MarshalValues();
  auto op = Prepare("UpdateClusterPreferredResources", &path, nullptr);
  if (op) (*op)->SetBody(value::ToValue(resources));
  return SendOnly(ctx, std::move(op));
}

// --- configuration and completions ---

ViewResult<ConfigurationOK> VeltraneClient::GetConfiguration(const Context& ctx) const {
  // No name and no query: the configuration is addressed by its route alone.
  return Send(ctx, Prepare<ConfigurationOK>("GetConfiguration", nullptr, nullptr));
}

ViewResult<ConfigurationOK> VeltraneClient::StoreConfiguration(const Context& ctx,
                                                               const model::Configuration& config) const {
  auto op = Prepare<ConfigurationOK>("StoreConfiguration", nullptr, nullptr);
  // The full configuration is the body here, while UpdateConfiguration sends only a patch.
  if (op) (*op)->SetBody(value::ToValue(config));
  return Send(ctx, std::move(op));
}

ViewResult<ConfigurationOK> VeltraneClient::UpdateConfiguration(const Context& ctx, std::string_view patch_type,
                                                                const Value& patch) const {
  auto op = Prepare<ConfigurationOK>("UpdateConfiguration", nullptr, nullptr);
  // The order is the same as in the other updates: type first, then body, then Send with whatever
  // Prepare gave.
  if (op) {
    (*op)->SetPatchType(patch_type);
    (*op)->SetBody(patch);
  }
  return Send(ctx, std::move(op));
}

core::Result<std::vector<std::string>> VeltraneClient::GetCompletions(const Context& ctx,
                                                                      const CompletionQuery& query) const {
  url::Values q = query.MarshalValues();
  // The record is a bare list of strings, so it is wrapped in RecordOperation and comes back by
  // value instead of as an operation.
  return SendRecord(ctx, Prepare<RecordOperation<std::vector<std::string>>>("GetCompletions", nullptr, &q));
}

// --- management ---

core::Result<mgmt::GetClusterConfigOK> VeltraneClient::GetClusterConfig(const Context& ctx,
                                                                        const management::ClusterID& id) const {
  // The management calls use their own id types, not ClusterName or WorkloadName, but fill the
  // path in the same way.
  url::Values path = id.MarshalValues();
  return SendRecord(ctx, Prepare<RecordOperation<mgmt::GetClusterConfigOK>>("GetClusterConfig", &path, nullptr));
}

core::Result<mgmt::GetWorkloadConfigOK> VeltraneClient::GetWorkloadConfig(const Context& ctx,
                                                                          const management::WorkloadID& id) const {
  url::Values path = id.MarshalValues();
  // The caller owns the returned record and need not keep any operation alive.
  return SendRecord(ctx, Prepare<RecordOperation<mgmt::GetWorkloadConfigOK>>("GetWorkloadConfig", &path, nullptr));
}

core::Result<mgmt::GetWorkloadPatchesOK> VeltraneClient::GetWorkloadPatches(
    const Context& ctx, const management::WorkloadID& id, const management::NodeAffinityPreview& preview) const {
  url::Values path = id.MarshalValues();
  // The preview settings go in the query, so the request asks for patches under them without
  // sending a body.
  url::Values q = preview.MarshalValues();
  return SendRecord(ctx, Prepare<RecordOperation<mgmt::GetWorkloadPatchesOK>>("GetWorkloadPatches", &path, &q));
}

core::Result<mgmt::ApplyWorkloadConfigOK> VeltraneClient::ApplyWorkloadConfig(
    const Context& ctx, const management::WorkloadID& id, const mgmt::WorkloadConfigApplyConfiguration& config) const {
  url::Values path = id.MarshalValues();
  // Asked before anything is prepared: a read record stops here.
  Value body = config.AsApplyPatch();
  // Runs after the body has been built, so a config that cannot become an apply patch does not get
  // as far as an operation.
  auto op = Prepare<RecordOperation<mgmt::ApplyWorkloadConfigOK>>("ApplyWorkloadConfig", &path, nullptr);
  // Moves the patch into the operation, so body must not be read after this line.
  if (op) (*op)->SetBody(std::move(body));
  return SendRecord(ctx, std::move(op));
}

}  // namespace internal
}  // namespace veltrane_sdk::api
