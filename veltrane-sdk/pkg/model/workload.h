// Workload records: the full workload with its per-pod settings, the forms
// and list entries of the API, the impact overview, and the applier
// matchers and auto-deploy settings that decide automatic deployment.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/kube/quantity.h"
#include "platform/kube/quantity_value.h"
#include "platform/value/record.h"
#include "veltrane-sdk/pkg/model/common.h"
#include "veltrane-sdk/pkg/model/status.h"
#include "veltrane-sdk/pkg/model/values.h"

namespace veltrane_sdk::model {

struct Recommendation;
struct RecommendationValues;
struct Workload;

using Quantity = platform::kube::Quantity;
using OptionalQuantity = std::optional<Quantity>;

class WorkloadStatus : public Status {
 public:
  State phase;
  std::vector<Condition> conditions;

  platform::core::Status Apply(const std::vector<StatusChange>& changes,
                               const platform::value::TimeValue& now) override;
  bool SetCreated(const platform::value::TimeValue& now) override;

 protected:
  State& phase_ref() override { return phase; }
  std::vector<Condition>& conditions_ref() override { return conditions; }
  const State& phase_ref() const override { return phase; }
  const std::vector<Condition>& conditions_ref() const override { return conditions; }
};

struct PatchTarget {
  std::string api_version;
  std::string kind;
  std::string name;
  friend bool operator==(const PatchTarget&, const PatchTarget&) = default;
  bool Empty() const { return api_version.empty() && kind.empty() && name.empty(); }
};
// An absent target is empty too.
inline bool Empty(const std::optional<PatchTarget>& target) { return !target || target->Empty(); }

// Shared by request, limit and target settings.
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
  RecommendationGoal goal;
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

struct ContainerResourceValues {
  std::string container_name;
  std::map<std::string, ResourceRequests> requests;
  std::map<std::string, ResourceLimits> limits;

  // Hands a copy of the resource's settings (empty ones when there are
  // none) to change, then stores the copy under the resource name.
  void EnsureRequests(std::string_view resource_name, const std::function<void(ResourceRequests&)>& change);
  void EnsureLimits(std::string_view resource_name, const std::function<void(ResourceLimits&)>& change);
};

struct AutoScalingMetricIdentifier {
  std::string name;
  std::string selector;
};

struct AutoScalingMetricTarget {
  std::optional<ResourceTarget> average_utilization;
  std::optional<ResourceTarget> average_value;
  std::optional<ResourceTarget> value;

  // "Utilization", "AverageValue", "Value" or empty.
  std::string Type() const;
};

struct AutoScalingContainerResourceMetricSource {
  std::string name;
  std::string container;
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

  // The target of the first source set, or nullptr.
  AutoScalingMetricTarget* Target();
  // "ContainerResource", "External", "Object", "Pods", "Resource" or empty.
  std::string Type() const;
};

struct AutoScalingValues {
  std::vector<AutoScalingMetricSpec> metrics;
  PatchTarget autoscaler_target_ref;
};

struct SchedulingInstanceCategories {
  std::string patch_path;
  std::string patch_format;
  NodeAffinityType node_affinity_type;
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

struct Pod {
  std::string name;
  RecommendationGoal goal;
  std::map<std::string, RecommendationGoal> goals;
  Values values;

  // Creates the autoscaling values when needed; three empty texts change
  // nothing.
  void SetAutoScalingTargetRef(std::string_view api_version, std::string_view kind, std::string_view name);
  // The entry of the container, else the last unnamed entry, else nullptr.
  ContainerResourceValues* FindContainerResourceValues(std::string_view container_name);
  // The entry of the container, appended when missing.
  ContainerResourceValues& EnsureContainerResourceValues(std::string_view container_name);
};

struct RecommendationThreshold {
  std::string name;
  std::string container;
  int32_t percent_change = 0;
  OptionalQuantity unit_change;

  // The requests of the threshold's resource in values, keyed by container,
  // or summed under the container text for "POD" and "POD-<pod>"; nullopt
  // when the pod is not the one named.
  std::optional<std::map<std::string, Quantity>> Aggregate(std::string_view pod_name,
                                                           const RecommendationValues& values) const;
  // Whether the change from current to recommended meets the threshold.
  bool Matches(const Quantity& current, const Quantity& recommended) const;
};

struct RecommendationMatcher {
  std::string selector;
  std::vector<RecommendationThreshold> thresholds;

  // No error when the selector takes the recommendation's labels and every
  // pod meets every threshold; otherwise a RecommendationMatchError.
  platform::core::Status Matches(const Recommendation& recommendation) const;
};

struct RecommendationHandlers {
  std::vector<RecommendationMatcher> applier;

  // Whether the applier takes the recommendation; when no matcher does,
  // the reasons are recorded on its status as "ApplierNotMatched".
  bool ApplierMatches(Recommendation& recommendation, const platform::value::TimeValue& now) const;
};

struct AutoDeployThresholds {
  std::map<std::string, int32_t> min_percent_change;
  std::map<std::string, OptionalQuantity> min_unit_change;
};

struct AutoDeploy {
  std::optional<bool> enabled;
  std::optional<AutoDeployThresholds> thresholds;

  void SetThresholdMinPercentChange(std::string_view resource_name, int32_t percent);
  void SetThresholdMinUnitChange(std::string_view resource_name, const OptionalQuantity& quantity);
};

struct WorkloadAutoDeployPatch {
  AutoDeploy auto_deploy;

  // Turns the edit into the workload's applier matchers.
  platform::core::Status Apply(Workload& workload) const;
  // The same on a workload's JSON text, giving the changed text.
  platform::core::Result<std::string> ApplyJSON(std::string_view workload_json) const;
};

struct Workload {
  std::string cluster_name;
  std::string resource;
  std::string namespace_;
  std::string name;
  Labels labels;
  Annotations annotations;
  std::string schedule;
  std::optional<RecommendationHandlers> recommendation_handlers;
  std::optional<PatchTarget> patch_target;
  std::vector<Pod> pods;
  WorkloadStatus status;

  // The pod of that name, else the last unnamed pod, else nullptr.
  Pod* FindPod(std::string_view name);
  // The pod of that name, appended when missing.
  Pod& EnsurePod(std::string_view name);
  // Three empty texts keep the current target.
  void SetPatchTarget(std::string_view api_version, std::string_view kind, std::string_view name);
};

struct WorkloadForm {
  std::string cluster_name;
  std::string resource;
  std::string namespace_;
  std::string name;
  Labels labels;
  std::optional<PatchTarget> patch_target;
  Messages messages;
};

struct WorkloadItem {
  std::string reference;
  std::string cluster_name;
  std::string resource;
  std::string namespace_;
  std::string name;
  State state;
  Labels labels;
};

struct WorkloadIndex {
  std::optional<std::vector<WorkloadItem>> workloads;
};

struct WorkloadIdentity {
  std::string cluster_name;
  std::string resource;
  std::string namespace_;
  std::string name;
  std::string type;
  std::string api_version;
  std::string kind;
};

using FloatMap = std::optional<std::map<std::string, double>>;

struct WorkloadImpact {
  double replicas = 0;
  FloatMap efficiency;
  FloatMap usage;
  FloatMap current;
  FloatMap recommended;
  FloatMap impact;
  FloatMap usage_cost;
  FloatMap current_cost;
  FloatMap recommended_cost;
  std::optional<int64_t> optimization_score;
  std::optional<int64_t> efficiency_score;
  double impact_cost = 0;
  bool under_provisioned = false;
  std::vector<std::string> instance_categories;
};

struct WorkloadOverviewItem {
  std::string reference;
  std::string cluster_name;
  std::string resource;
  std::string namespace_;
  std::string name;
  Time next_scheduled_recommendation;
  State state;
  RecommendationConditionSummary status_reason;
  std::string status_message;
  WorkloadImpact impact;
};

struct WorkloadOverview {
  std::optional<std::vector<WorkloadOverviewItem>> workloads;
};

// Why the applier's matchers did not take a recommendation; its fields
// word the "ApplierNotMatched" message.
class RecommendationMatchError : public platform::core::ErrorBase {
 public:
  std::string Message() const override { return "recommendation was not matched"; }
  std::string selector;
  platform::core::Error parse_error;
  Labels labels;
  std::vector<RecommendationThreshold> unmatched_thresholds;
};

const platform::value::RecordType& DescribeRecord(const WorkloadStatus*);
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
const platform::value::RecordType& DescribeRecord(const Pod*);
const platform::value::RecordType& DescribeRecord(const RecommendationThreshold*);
const platform::value::RecordType& DescribeRecord(const RecommendationMatcher*);
const platform::value::RecordType& DescribeRecord(const RecommendationHandlers*);
const platform::value::RecordType& DescribeRecord(const AutoDeployThresholds*);
const platform::value::RecordType& DescribeRecord(const AutoDeploy*);
const platform::value::RecordType& DescribeRecord(const WorkloadAutoDeployPatch*);
const platform::value::RecordType& DescribeRecord(const Workload*);
const platform::value::RecordType& DescribeRecord(const WorkloadForm*);
const platform::value::RecordType& DescribeRecord(const WorkloadItem*);
const platform::value::RecordType& DescribeRecord(const WorkloadIndex*);
const platform::value::RecordType& DescribeRecord(const WorkloadIdentity*);
const platform::value::RecordType& DescribeRecord(const WorkloadImpact*);
const platform::value::RecordType& DescribeRecord(const WorkloadOverviewItem*);
const platform::value::RecordType& DescribeRecord(const WorkloadOverview*);

}  // namespace veltrane_sdk::model
