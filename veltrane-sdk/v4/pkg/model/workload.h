// The version-4 workload records of the optimisation service and the
// operations on them: pod and container lookups, patch targets and patch
// strategies, the emptiness rule of resource settings, and the applier
// matchers that decide whether a recommendation is deployed automatically
// (matcher.h). The agent's optimizer resources convert into a Workload, and
// the from-optimizer edit sends its JSON form.
//
// Lookups return pointers into the record, so a change through them
// changes the record.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/kube/quantity.h"
#include "platform/kube/quantity_value.h"
#include "platform/url/values.h"
#include "platform/value/record.h"
#include "veltrane-sdk/v4/pkg/model/values.h"

namespace veltrane_sdk::v4::model {

using Quantity = platform::kube::Quantity;
using OptionalQuantity = std::optional<Quantity>;
using Labels = std::map<std::string, std::string>;
using Annotations = std::map<std::string, std::string>;

// "True" and "False" as they are; every other status text is "Unknown".
std::string CanonicalConditionStatus(const std::string& status);

struct ConditionDetails {
  std::string cluster_name, pod_name, container_name, resource_name, reason, message;
};

struct Condition {
  std::string type;
  std::string status;
  platform::value::TimeValue last_probe_time;
  platform::value::TimeValue last_transition_time;
  std::string reason;
  std::string message;
  std::vector<ConditionDetails> details;

  // No type, or no probe time.
  bool Empty() const;
  void DeepCopyInto(Condition& out) const { out = *this; }
};

struct WorkloadStatus {
  std::string phase;
  std::vector<Condition> conditions;
};

struct WorkloadIdentity {
  std::string cluster_name, resource, namespace_, name, type, api_version, kind;
};

// The Kubernetes object to patch.
struct PatchTarget {
  std::string api_version, kind, name;

  // Every non-empty field of other replaces this one's; nothing when other
  // is absent or empty.
  void OverrideWith(const std::optional<PatchTarget>& other);
};

// Absent, or all three fields empty.
bool Empty(const std::optional<PatchTarget>& target);

// Sets the object's API version, kind and name when the target is present
// and complete; returns whether it did.
template <class Object>
bool SetObjectMeta(const std::optional<PatchTarget>& target, Object& object) {
  if (!target || target->api_version.empty() || target->kind.empty() || target->name.empty()) return false;
  object.SetAPIVersion(target->api_version);
  object.SetKind(target->kind);
  object.SetName(target->name);
  return true;
}

// The settings common to one resource value, written inline.
struct Resource {
  std::string patch_path;
  std::string patch_format;
  OptionalQuantity min;
  OptionalQuantity max;
};

struct ResourceRequests {
  Resource resource;
  bool preserve = false;
  OptionalQuantity step;
  std::string goal;
};

struct ResourceLimits {
  Resource resource;
  bool preserve = false;
  bool preserve_unset_only = false;
  bool preserve_as_min = false;
  std::optional<float> limit_request_ratio;
};

struct ResourceTarget {
  Resource resource;
};

// Equality under the comparison rules of the settings edits: quantities by
// canonical text, everything else field by field.
bool Equivalent(const ResourceRequests& a, const ResourceRequests& b);
bool Equivalent(const ResourceLimits& a, const ResourceLimits& b);

struct ContainerResourceValues {
  std::string container_name;
  std::map<std::string, ResourceRequests> requests;
  std::map<std::string, ResourceLimits> limits;

  // Applies edit to a copy of the entry for the resource (an empty one when
  // there is none); an entry that ends up empty is removed (the map with
  // its last entry), any other is stored.
  void EnsureRequests(const std::string& resource, const std::function<void(ResourceRequests&)>& edit);
  void EnsureLimits(const std::string& resource, const std::function<void(ResourceLimits&)>& edit);
};

struct AutoScalingMetricIdentifier {
  std::string name;
  std::string selector;
};

struct AutoScalingMetricTarget {
  std::optional<ResourceTarget> average_utilization;
  std::optional<ResourceTarget> average_value;
  std::optional<ResourceTarget> value;

  // "Utilization", "AverageValue", "Value" by the first member present.
  std::string Type() const;
};

struct AutoScalingContainerResourceMetricSource {
  std::string name, container;
  AutoScalingMetricTarget target;
};
struct AutoScalingExternalMetricSource {
  AutoScalingMetricIdentifier metric;
  AutoScalingMetricTarget target;
};
struct AutoScalingObjectMetricSource {
  PatchTarget described_object;
  AutoScalingMetricIdentifier metric;
  AutoScalingMetricTarget target;
};
struct AutoScalingPodsMetricSource {
  AutoScalingMetricIdentifier metric;
  AutoScalingMetricTarget target;
};
struct AutoScalingResourceMetricSource {
  std::string name;
  AutoScalingMetricTarget target;
};

struct AutoScalingMetricSpec {
  std::optional<AutoScalingContainerResourceMetricSource> container_resource;
  std::optional<AutoScalingExternalMetricSource> external;
  std::optional<AutoScalingObjectMetricSource> object;
  std::optional<AutoScalingPodsMetricSource> pods;
  std::optional<AutoScalingResourceMetricSource> resource;

  // The target of the first source present, in the order above.
  const AutoScalingMetricTarget* Target() const;
  std::string Type() const;
};

struct AutoScalingValues {
  std::vector<AutoScalingMetricSpec> metrics;
  PatchTarget autoscaler_target_ref;
};

struct SchedulingInstanceCategories {
  std::string patch_path, patch_format, node_affinity_type;
  int32_t weight = 0;
};

struct SchedulingValues {
  RawJSON node_affinity;
  std::optional<SchedulingInstanceCategories> instance_categories;
};

struct Values {
  std::vector<ContainerResourceValues> container_resources;
  std::optional<AutoScalingValues> auto_scaling;
  std::optional<SchedulingValues> scheduling;
};

struct RecommendationThreshold {
  std::string name;
  std::string container;
  int32_t percent_change = 0;
  OptionalQuantity unit_change;
};

struct RecommendationMatcher {
  std::string selector;
  std::vector<RecommendationThreshold> thresholds;
};

struct WorkloadPatchStrategy {
  std::optional<PatchTarget> patch_target;
  void SetPatchTarget(const std::string& api_version, const std::string& kind, const std::string& name);
};
bool Empty(const std::optional<WorkloadPatchStrategy>& s);

struct PodTemplatePatchStrategy {
  std::optional<PatchTarget> patch_target;
  std::string patch_path, patch_format;
  void SetPatchTarget(const std::string& api_version, const std::string& kind, const std::string& name);
};
bool Empty(const std::optional<PodTemplatePatchStrategy>& s);

struct PatchStrategy {
  std::string type;
  std::optional<WorkloadPatchStrategy> workload;
  std::optional<PodTemplatePatchStrategy> pod_template;

  // Drops the strategy member the type does not use, and the one it uses
  // when that is empty; any other type changes nothing.
  void ClearUnused();
};

struct DeployRecommendations {
  std::vector<RecommendationMatcher> auto_deploy_checks;
  std::optional<PatchStrategy> patch_strategy;
};

struct Pod {
  std::string name;
  std::string goal;
  Values values;
  std::optional<DeployRecommendations> deploy;

  void SetAutoScalingTargetRef(const std::string& api_version, const std::string& kind, const std::string& name);
  // The entry with exactly that container name, else the last one without
  // a name, else none.
  ContainerResourceValues* ContainerResources(const std::string& name);
  // The entry with exactly that name, else a new one appended.
  ContainerResourceValues& EnsureContainerResourceValues(const std::string& name);
};

struct RecommendationHandlers {
  std::vector<RecommendationMatcher> applier;
};

struct Workload {
  std::string cluster_name;
  std::string resource;
  std::string namespace_;
  std::string name;
  Labels labels;
  Annotations annotations;
  std::string schedule;
  std::optional<Period> learning_period;
  std::optional<RecommendationHandlers> recommendation_handlers;
  std::optional<PatchTarget> patch_target;
  std::vector<model::Pod> pods;
  WorkloadStatus status;

  // The transition time of the first creation condition whose status is
  // known; the zero time when there is none.
  platform::value::TimeValue Created() const;
  // The pod with exactly that name, else the last unnamed pod, else none.
  model::Pod* Pod(const std::string& name);
  model::Pod& EnsurePod(const std::string& name);
  void SetPatchTarget(const std::string& api_version, const std::string& kind, const std::string& name);
};

struct AutoDeployThresholds {
  std::map<std::string, int32_t> min_percent_change;
  std::map<std::string, OptionalQuantity> min_unit_change;
};

// The automatic-deployment setting of a workload as one edit of its
// applier matchers; never written as JSON.
struct WorkloadAutoDeployPatch {
  std::optional<bool> enabled;
  std::optional<AutoDeployThresholds> thresholds;

  platform::core::Status Apply(Workload& workload) const;
};

// A workload's identity in request paths.
struct WorkloadName {
  std::string cluster_name, workload_resource, workload_namespace, workload_name;
  // Empty values are left out, except the namespace, which is "-" when
  // empty.
  platform::url::Values MarshalValues() const;
};

const platform::value::RecordType& DescribeRecord(const ConditionDetails*);
const platform::value::RecordType& DescribeRecord(const Condition*);
const platform::value::RecordType& DescribeRecord(const WorkloadStatus*);
const platform::value::RecordType& DescribeRecord(const WorkloadIdentity*);
const platform::value::RecordType& DescribeRecord(const PatchTarget*);
const platform::value::RecordType& DescribeRecord(const Resource*);
const platform::value::RecordType& DescribeRecord(const ResourceRequests*);
const platform::value::RecordType& DescribeRecord(const ResourceLimits*);
const platform::value::RecordType& DescribeRecord(const ResourceTarget*);
const platform::value::RecordType& DescribeRecord(const ContainerResourceValues*);
const platform::value::RecordType& DescribeRecord(const AutoScalingMetricIdentifier*);
const platform::value::RecordType& DescribeRecord(const AutoScalingMetricTarget*);
const platform::value::RecordType& DescribeRecord(const AutoScalingContainerResourceMetricSource*);
const platform::value::RecordType& DescribeRecord(const AutoScalingExternalMetricSource*);
const platform::value::RecordType& DescribeRecord(const AutoScalingObjectMetricSource*);
const platform::value::RecordType& DescribeRecord(const AutoScalingPodsMetricSource*);
const platform::value::RecordType& DescribeRecord(const AutoScalingResourceMetricSource*);
const platform::value::RecordType& DescribeRecord(const AutoScalingMetricSpec*);
const platform::value::RecordType& DescribeRecord(const AutoScalingValues*);
const platform::value::RecordType& DescribeRecord(const SchedulingInstanceCategories*);
const platform::value::RecordType& DescribeRecord(const SchedulingValues*);
const platform::value::RecordType& DescribeRecord(const Values*);
const platform::value::RecordType& DescribeRecord(const RecommendationThreshold*);
const platform::value::RecordType& DescribeRecord(const RecommendationMatcher*);
const platform::value::RecordType& DescribeRecord(const WorkloadPatchStrategy*);
const platform::value::RecordType& DescribeRecord(const PodTemplatePatchStrategy*);
const platform::value::RecordType& DescribeRecord(const PatchStrategy*);
const platform::value::RecordType& DescribeRecord(const DeployRecommendations*);
const platform::value::RecordType& DescribeRecord(const Pod*);
const platform::value::RecordType& DescribeRecord(const RecommendationHandlers*);
const platform::value::RecordType& DescribeRecord(const Workload*);
const platform::value::RecordType& DescribeRecord(const AutoDeployThresholds*);

}  // namespace veltrane_sdk::v4::model
