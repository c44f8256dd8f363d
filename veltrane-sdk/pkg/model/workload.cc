/*
 * Gives the workload record types their runtime descriptions: a type name, the fields with their
 * member pointers, and the JSON tag of each field. Callers reach a description through the
 * DescribeRecord overload set, where the static type of the pointer picks the function. Some
 * overloads hand over to a shared description in records::, passing "model"; the others build
 * theirs here with a RecordBuilder and keep it in a function-local static. A member added to a
 * struct stays unknown to its record until the matching description names it.
 */
#include "veltrane-sdk/pkg/model/workload.h"

#include "veltrane-sdk/pkg/records/descriptions.h"

namespace veltrane_sdk::model {

namespace value = platform::value;

// The shared function gets the model's own struct through the pointer's type, and "model" is the
// same prefix that the types built below carry in their names, as in "model.AutoDeploy". A change
// to the fields of such a record belongs in the shared description, not here.
const value::RecordType& DescribeRecord(const WorkloadStatus* r) { return records::DescribeWorkloadStatus(r, "model"); }
const value::RecordType& DescribeRecord(const PatchTarget* r) { return records::DescribePatchTarget(r, "model"); }
const value::RecordType& DescribeRecord(const Resource* r) { return records::DescribeResource(r, "model"); }
const value::RecordType& DescribeRecord(const ResourceRequests* r) {
  return records::DescribeResourceRequests(r, "model");
}
const value::RecordType& DescribeRecord(const ResourceLimits* r) { return records::DescribeResourceLimits(r, "model"); }
const value::RecordType& DescribeRecord(const ResourceTarget* r) { return records::DescribeResourceTarget(r, "model"); }
const value::RecordType& DescribeRecord(const ContainerResourceValues* r) {
  return records::DescribeContainerResourceValues(r, "model");
}
const value::RecordType& DescribeRecord(const AutoScalingMetricIdentifier* r) {
  return records::DescribeAutoScalingMetricIdentifier(r, "model");
}
const value::RecordType& DescribeRecord(const AutoScalingMetricTarget* r) {
  return records::DescribeAutoScalingMetricTarget(r, "model");
}
const value::RecordType& DescribeRecord(const AutoScalingContainerResourceMetricSource* r) {
  return records::DescribeAutoScalingContainerResourceMetricSource(r, "model");
}
// The external and pods sources have the same two members, a metric and a target, but are separate
// structs, so overload resolution can still tell their records apart.
const value::RecordType& DescribeRecord(const AutoScalingExternalMetricSource* r) {
  return records::DescribeAutoScalingExternalMetricSource(r, "model");
}
const value::RecordType& DescribeRecord(const AutoScalingObjectMetricSource* r) {
  return records::DescribeAutoScalingObjectMetricSource(r, "model");
}
const value::RecordType& DescribeRecord(const AutoScalingPodsMetricSource* r) {
  return records::DescribeAutoScalingPodsMetricSource(r, "model");
}
const value::RecordType& DescribeRecord(const AutoScalingResourceMetricSource* r) {
  return records::DescribeAutoScalingResourceMetricSource(r, "model");
}
const value::RecordType& DescribeRecord(const AutoScalingMetricSpec* r) {
  return records::DescribeAutoScalingMetricSpec(r, "model");
}
const value::RecordType& DescribeRecord(const AutoScalingValues* r) {
  return records::DescribeAutoScalingValues(r, "model");
}
const value::RecordType& DescribeRecord(const SchedulingInstanceCategories* r) {
  return records::DescribeSchedulingInstanceCategories(r, "model");
}
// The node_affinity member of this struct is a RawJSON, whose codec may hold either text or a
// parsed value; code that works on the struct should go through value() rather than expect one of
// the two.
const value::RecordType& DescribeRecord(const SchedulingValues* r) {
  return records::DescribeSchedulingValues(r, "model");
}
const value::RecordType& DescribeRecord(const Values* r) { return records::DescribeValues(r, "model"); }
const value::RecordType& DescribeRecord(const Pod* r) { return records::DescribePod(r, "model"); }
const value::RecordType& DescribeRecord(const RecommendationThreshold* r) {
  return records::DescribeRecommendationThreshold(r, "model");
}
const value::RecordType& DescribeRecord(const RecommendationMatcher* r) {
  return records::DescribeRecommendationMatcher(r, "model");
}
const value::RecordType& DescribeRecord(const RecommendationHandlers* r) {
  return records::DescribeRecommendationHandlers(r, "model");
}
const value::RecordType& DescribeRecord(const AutoDeployThresholds* r) {
  return records::DescribeAutoDeployThresholds(r, "model");
}

// Built here rather than in records::. Both members are optional, so an edit that leaves enabled
// unset stays distinct from one that sets it to false, which a plain bool could not express.
const value::RecordType& DescribeRecord(const AutoDeploy*) {
  // Initialized on the first call; C++ makes concurrent first calls wait for that one
  // initialization. Since the object then lives until the program ends, the returned reference can
  // be kept by callers, which would not hold for a local without static. The other builders below
  // follow the same pattern.
  static const value::RecordType type =
      value::RecordBuilder<AutoDeploy>("model.AutoDeploy")
          .Field("Enabled", &AutoDeploy::enabled, R"(json:"enabled,omitempty")")
          .Field("Thresholds", &AutoDeploy::thresholds, R"(json:"thresholds,omitempty")")
          .Build();
  return type;
}

// The autoDeploy tag has no omitempty, unlike the two fields inside it, so the wrapper key is kept
// even when the settings under it are unset.
const value::RecordType& DescribeRecord(const WorkloadAutoDeployPatch*) {
  static const value::RecordType type =
      value::RecordBuilder<WorkloadAutoDeployPatch>("model.WorkloadAutoDeployPatch")
          .Field("AutoDeploy", &WorkloadAutoDeployPatch::auto_deploy, R"(json:"autoDeploy")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const Workload* r) { return records::DescribeWorkload(r, "model"); }

// The tags without omitempty are cluster, resource and name, so those three keys stay even when
// their texts are empty, while namespace, labels and patchTarget can drop out. The messages member
// is embedded: its fields stand beside the form's own instead of under a key, so a new key here
// must not clash with one of theirs. The member is called namespace_ because namespace is a C++
// keyword; the tag supplies the plain name.
const value::RecordType& DescribeRecord(const WorkloadForm*) {
  static const value::RecordType type =
      value::RecordBuilder<WorkloadForm>("model.WorkloadForm")
          .Field("ClusterName", &WorkloadForm::cluster_name, R"(json:"cluster")")
          .Field("Resource", &WorkloadForm::resource, R"(json:"resource")")
          .Field("Namespace", &WorkloadForm::namespace_, R"(json:"namespace,omitempty")")
          .Field("Name", &WorkloadForm::name, R"(json:"name")")
          .Field("Labels", &WorkloadForm::labels, R"(json:"labels,omitempty")")
          .Field("PatchTarget", &WorkloadForm::patch_target, R"(json:"patchTarget,omitempty")")
          .Embed(&WorkloadForm::messages, R"(json:",inline")")
          .Build();
  return type;
}

// The JSON names do not follow the members throughout: reference is written as href and
// cluster_name as cluster. The state tag has no omitempty here, whereas WorkloadOverviewItem's
// has, so the two list entries differ for an empty state.
const value::RecordType& DescribeRecord(const WorkloadItem*) {
  static const value::RecordType type =
      value::RecordBuilder<WorkloadItem>("model.WorkloadItem")
          .Field("Reference", &WorkloadItem::reference, R"(json:"href")")
          .Field("ClusterName", &WorkloadItem::cluster_name, R"(json:"cluster")")
          .Field("Resource", &WorkloadItem::resource, R"(json:"resource")")
          .Field("Namespace", &WorkloadItem::namespace_, R"(json:"namespace,omitempty")")
          .Field("Name", &WorkloadItem::name, R"(json:"name")")
          .Field("State", &WorkloadItem::state, R"(json:"state")")
          .Field("Labels", &WorkloadItem::labels, R"(json:"labels,omitempty")")
          .Build();
  return type;
}

// The list is an optional vector, so an absent list and an empty one are different states in
// memory, and the tag keeps the workloads key instead of omitting it.
const value::RecordType& DescribeRecord(const WorkloadIndex*) {
  static const value::RecordType type = value::RecordBuilder<WorkloadIndex>("model.WorkloadIndex")
                                            .Field("Workloads", &WorkloadIndex::workloads, R"(json:"workloads")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const WorkloadIdentity* r) {
  return records::DescribeWorkloadIdentity(r, "model");
}

// Of these fields instanceCategories alone is marked omitempty; zero numbers, a false
// underProvisioned and absent maps or scores keep their keys. The maps are optional as well, so
// code reading them must check for presence before looking up a resource.
const value::RecordType& DescribeRecord(const WorkloadImpact*) {
  static const value::RecordType type =
      value::RecordBuilder<WorkloadImpact>("model.WorkloadImpact")
          .Field("Replicas", &WorkloadImpact::replicas, R"(json:"replicas")")
          .Field("Efficiency", &WorkloadImpact::efficiency, R"(json:"efficiency")")
          .Field("Usage", &WorkloadImpact::usage, R"(json:"usage")")
          .Field("Current", &WorkloadImpact::current, R"(json:"current")")
          .Field("Recommended", &WorkloadImpact::recommended, R"(json:"recommended")")
          .Field("Impact", &WorkloadImpact::impact, R"(json:"impact")")
          .Field("UsageCost", &WorkloadImpact::usage_cost, R"(json:"usageCost")")
          .Field("CurrentCost", &WorkloadImpact::current_cost, R"(json:"currentCost")")
          .Field("RecommendedCost", &WorkloadImpact::recommended_cost, R"(json:"recommendedCost")")
          .Field("OptimizationScore", &WorkloadImpact::optimization_score, R"(json:"optimizationScore")")
          .Field("EfficiencyScore", &WorkloadImpact::efficiency_score, R"(json:"efficiencyScore")")
          .Field("ImpactCost", &WorkloadImpact::impact_cost, R"(json:"impactCost")")
          .Field("UnderProvisioned", &WorkloadImpact::under_provisioned, R"(json:"underProvisioned")")
          .Field("InstanceCategories", &WorkloadImpact::instance_categories, R"(json:"instanceCategories,omitempty")")
          .Build();
  return type;
}

// The impact member is embedded, so replicas, efficiency and the rest sit at the same level as
// href and name. The "impact" key in the result is therefore the map inside WorkloadImpact, not
// the nested record. The keys of the two structs are disjoint at present, and a new field in
// either has to keep them so. A next_scheduled_recommendation of zero seconds counts as zero in
// Time's codec, so the epoch itself cannot be told from no schedule.
const value::RecordType& DescribeRecord(const WorkloadOverviewItem*) {
  static const value::RecordType type =
      value::RecordBuilder<WorkloadOverviewItem>("model.WorkloadOverviewItem")
          .Field("Reference", &WorkloadOverviewItem::reference, R"(json:"href")")
          .Field("ClusterName", &WorkloadOverviewItem::cluster_name, R"(json:"cluster")")
          .Field("Resource", &WorkloadOverviewItem::resource, R"(json:"resource")")
          .Field("Namespace", &WorkloadOverviewItem::namespace_, R"(json:"namespace,omitempty")")
          .Field("Name", &WorkloadOverviewItem::name, R"(json:"name")")
          .Field("NextScheduledRecommendation", &WorkloadOverviewItem::next_scheduled_recommendation,
                 R"(json:"nextScheduledRecommendation,omitempty")")
          .Field("State", &WorkloadOverviewItem::state, R"(json:"state,omitempty")")
          .Field("StatusReason", &WorkloadOverviewItem::status_reason, R"(json:"statusReason,omitempty")")
          .Field("StatusMessage", &WorkloadOverviewItem::status_message, R"(json:"statusMessage,omitempty")")
          .Embed(&WorkloadOverviewItem::impact, R"(json:",inline")")
          .Build();
  return type;
}

// Has the same shape as WorkloadIndex, with an optional list under the same workloads key, but its
// entries carry the impact figures too.
const value::RecordType& DescribeRecord(const WorkloadOverview*) {
  static const value::RecordType type = value::RecordBuilder<WorkloadOverview>("model.WorkloadOverview")
                                            .Field("Workloads", &WorkloadOverview::workloads, R"(json:"workloads")")
                                            .Build();
  return type;
}

}  // namespace veltrane_sdk::model
