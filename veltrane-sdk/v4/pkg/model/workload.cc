#include "veltrane-sdk/v4/pkg/model/workload.h"
#include "veltrane-sdk/pkg/model/metric_type.h"

#include "ambrell/pkg/veltrane/profile.h"

namespace veltrane_sdk::v4::model {

namespace pv = platform::value;
using pv::RecordBuilder;
using pv::RecordType;

std::string CanonicalConditionStatus(const std::string& status) {
  return status == "True" || status == "False" ? status : "Unknown";
}

bool Condition::Empty() const { return type.empty() || last_probe_time == pv::TimeValue{}; }

void PatchTarget::OverrideWith(const std::optional<PatchTarget>& other) {
  if (model::Empty(other)) return;
  if (!other->api_version.empty()) api_version = other->api_version;
  if (!other->kind.empty()) kind = other->kind;
  if (!other->name.empty()) name = other->name;
}

bool Empty(const std::optional<PatchTarget>& target) {
  return !target || (target->api_version.empty() && target->kind.empty() && target->name.empty());
}

namespace {

void SetTarget(std::optional<PatchTarget>& target, const std::string& api_version, const std::string& kind,
               const std::string& name) {
  if (api_version.empty() && kind.empty() && name.empty()) return;
  target = PatchTarget{api_version, kind, name};
}

bool SameQuantity(const OptionalQuantity& a, const OptionalQuantity& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || a->String() == b->String();
}

bool SameResource(const Resource& a, const Resource& b) {
  return a.patch_path == b.patch_path && a.patch_format == b.patch_format && SameQuantity(a.min, b.min) &&
         SameQuantity(a.max, b.max);
}

template <class Entry>
void EnsureEntry(std::map<std::string, Entry>& entries, const std::string& resource,
                 const std::function<void(Entry&)>& edit) {
  Entry copy;
  if (auto it = entries.find(resource); it != entries.end()) copy = it->second;
  edit(copy);
  if (Equivalent(copy, Entry{})) {
    entries.erase(resource);  // an emptied map is dropped with its last entry
  } else {
    entries[resource] = std::move(copy);
  }
}

}  // namespace

bool Equivalent(const ResourceRequests& a, const ResourceRequests& b) {
  return SameResource(a.resource, b.resource) && a.preserve == b.preserve && SameQuantity(a.step, b.step) &&
         a.goal == b.goal;
}

bool Equivalent(const ResourceLimits& a, const ResourceLimits& b) {
  return SameResource(a.resource, b.resource) && a.preserve == b.preserve &&
         a.preserve_unset_only == b.preserve_unset_only && a.preserve_as_min == b.preserve_as_min &&
         a.limit_request_ratio == b.limit_request_ratio;
}

void ContainerResourceValues::EnsureRequests(const std::string& resource,
                                             const std::function<void(ResourceRequests&)>& edit) {
  EnsureEntry(requests, resource, edit);
}

void ContainerResourceValues::EnsureLimits(const std::string& resource,
                                           const std::function<void(ResourceLimits&)>& edit) {
  EnsureEntry(limits, resource, edit);
}

std::string AutoScalingMetricTarget::Type() const { return ::veltrane_sdk::model::MetricTargetType(*this); }

const AutoScalingMetricTarget* AutoScalingMetricSpec::Target() const {
  return ::veltrane_sdk::model::MetricSpecTarget(*this);
}

std::string AutoScalingMetricSpec::Type() const { return ::veltrane_sdk::model::MetricSpecType(*this); }

void WorkloadPatchStrategy::SetPatchTarget(const std::string& api_version, const std::string& kind,
                                           const std::string& name) {
  SetTarget(patch_target, api_version, kind, name);
}

bool Empty(const std::optional<WorkloadPatchStrategy>& s) { return !s || Empty(s->patch_target); }

void PodTemplatePatchStrategy::SetPatchTarget(const std::string& api_version, const std::string& kind,
                                              const std::string& name) {
  SetTarget(patch_target, api_version, kind, name);
}

bool Empty(const std::optional<PodTemplatePatchStrategy>& s) {
  return !s || (Empty(s->patch_target) && s->patch_path.empty() && s->patch_format.empty());
}

void PatchStrategy::ClearUnused() {
  if (type == "Workload") {
    if (Empty(workload)) workload.reset();
    pod_template.reset();
  } else if (type == "PodTemplate") {
    if (Empty(pod_template)) pod_template.reset();
    workload.reset();
  }
}

void Pod::SetAutoScalingTargetRef(const std::string& api_version, const std::string& kind, const std::string& name) {
  if (api_version.empty() && kind.empty() && name.empty()) return;
  if (!values.auto_scaling) values.auto_scaling.emplace();
  values.auto_scaling->autoscaler_target_ref = PatchTarget{api_version, kind, name};
}

ContainerResourceValues* Pod::ContainerResources(const std::string& name) {
  ContainerResourceValues* unnamed = nullptr;
  for (ContainerResourceValues& c : values.container_resources) {
    if (c.container_name == name) return &c;
    if (c.container_name.empty()) unnamed = &c;
  }
  return unnamed;
}

ContainerResourceValues& Pod::EnsureContainerResourceValues(const std::string& name) {
  for (ContainerResourceValues& c : values.container_resources) {
    if (c.container_name == name) return c;
  }
  values.container_resources.push_back(ContainerResourceValues{name, {}, {}});
  return values.container_resources.back();
}

pv::TimeValue Workload::Created() const {
  const std::string type = std::string(ambrell::veltrane::kProductDomain) + "/created";
  for (const Condition& c : status.conditions) {
    if (c.type == type && CanonicalConditionStatus(c.status) != "Unknown") return c.last_transition_time;
  }
  return pv::TimeValue{};
}

model::Pod* Workload::Pod(const std::string& name) {
  model::Pod* unnamed = nullptr;
  for (model::Pod& p : pods) {
    if (p.name == name) return &p;
    if (p.name.empty()) unnamed = &p;
  }
  return unnamed;
}

model::Pod& Workload::EnsurePod(const std::string& name) {
  for (model::Pod& p : pods) {
    if (p.name == name) return p;
  }
  pods.push_back(model::Pod{name, {}, {}, {}});
  return pods.back();
}

void Workload::SetPatchTarget(const std::string& api_version, const std::string& kind, const std::string& name) {
  SetTarget(patch_target, api_version, kind, name);
}

platform::url::Values WorkloadName::MarshalValues() const {
  platform::url::Values v;
  if (!cluster_name.empty()) v.Set("clusterName", cluster_name);
  if (!workload_resource.empty()) v.Set("workloadResource", workload_resource);
  v.Set("workloadNamespace", workload_namespace.empty() ? "-" : workload_namespace);
  if (!workload_name.empty()) v.Set("workloadName", workload_name);
  return v;
}

// ---- descriptors ----

const RecordType& DescribeRecord(const ConditionDetails*) {
  static const RecordType type =
      RecordBuilder<ConditionDetails>("v4.ConditionDetails")
          .Field("ClusterName", &ConditionDetails::cluster_name, R"(json:"clusterName,omitempty")")
          .Field("PodName", &ConditionDetails::pod_name, R"(json:"podName,omitempty")")
          .Field("ContainerName", &ConditionDetails::container_name, R"(json:"containerName,omitempty")")
          .Field("ResourceName", &ConditionDetails::resource_name, R"(json:"resourceName,omitempty")")
          .Field("Reason", &ConditionDetails::reason, R"(json:"reason,omitempty")")
          .Field("Message", &ConditionDetails::message, R"(json:"message,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const Condition*) {
  static const RecordType type =
      RecordBuilder<Condition>("v4.Condition")
          .Field("Type", &Condition::type, R"(json:"type")")
          .Field("Status", &Condition::status, R"(json:"status")")
          .Field("LastProbeTime", &Condition::last_probe_time, R"(json:"lastProbeTime")")
          .Field("LastTransitionTime", &Condition::last_transition_time, R"(json:"lastTransitionTime")")
          .Field("Reason", &Condition::reason, R"(json:"reason,omitempty")")
          .Field("Message", &Condition::message, R"(json:"message,omitempty")")
          .Field("Details", &Condition::details, R"(json:"details,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const WorkloadStatus*) {
  static const RecordType type = RecordBuilder<WorkloadStatus>("v4.WorkloadStatus")
                                     .Field("Phase", &WorkloadStatus::phase, R"(json:"phase")")
                                     .Field("Conditions", &WorkloadStatus::conditions, R"(json:"conditions,omitempty")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const WorkloadIdentity*) {
  static const RecordType type = RecordBuilder<WorkloadIdentity>("v4.WorkloadIdentity")
                                     .Field("ClusterName", &WorkloadIdentity::cluster_name, R"(json:"cluster")")
                                     .Field("Resource", &WorkloadIdentity::resource, R"(json:"resource")")
                                     .Field("Namespace", &WorkloadIdentity::namespace_, R"(json:"namespace,omitempty")")
                                     .Field("Name", &WorkloadIdentity::name, R"(json:"name")")
                                     .Field("Type", &WorkloadIdentity::type, R"(json:"type")")
                                     .Field("APIVersion", &WorkloadIdentity::api_version, R"(json:"apiVersion")")
                                     .Field("Kind", &WorkloadIdentity::kind, R"(json:"kind")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const PatchTarget*) {
  static const RecordType type = RecordBuilder<PatchTarget>("v4.PatchTarget")
                                     .Field("APIVersion", &PatchTarget::api_version, R"(json:"apiVersion")")
                                     .Field("Kind", &PatchTarget::kind, R"(json:"kind")")
                                     .Field("Name", &PatchTarget::name, R"(json:"name")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const Resource*) {
  static const RecordType type = RecordBuilder<Resource>("v4.Resource")
                                     .Field("PatchPath", &Resource::patch_path, R"(json:"patchPath,omitempty")")
                                     .Field("PatchFormat", &Resource::patch_format, R"(json:"patchFormat,omitempty")")
                                     .Field("Min", &Resource::min, R"(json:"min,omitempty")")
                                     .Field("Max", &Resource::max, R"(json:"max,omitempty")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const ResourceRequests*) {
  static const RecordType type = RecordBuilder<ResourceRequests>("v4.ResourceRequests")
                                     .Embed(&ResourceRequests::resource, R"(json:",inline")")
                                     .Field("Preserve", &ResourceRequests::preserve, R"(json:"preserve,omitempty")")
                                     .Field("Step", &ResourceRequests::step, R"(json:"step,omitempty")")
                                     .Field("Goal", &ResourceRequests::goal, R"(json:"goal,omitempty")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const ResourceLimits*) {
  static const RecordType type =
      RecordBuilder<ResourceLimits>("v4.ResourceLimits")
          .Embed(&ResourceLimits::resource, R"(json:",inline")")
          .Field("Preserve", &ResourceLimits::preserve, R"(json:"preserve,omitempty")")
          .Field("PreserveUnsetOnly", &ResourceLimits::preserve_unset_only, R"(json:"preserveUnsetOnly,omitempty")")
          .Field("PreserveAsMin", &ResourceLimits::preserve_as_min, R"(json:"preserveAsMin,omitempty")")
          .Field("LimitRequestRatio", &ResourceLimits::limit_request_ratio, R"(json:"limitRequestRatio,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const ResourceTarget*) {
  static const RecordType type =
      RecordBuilder<ResourceTarget>("v4.ResourceTarget").Embed(&ResourceTarget::resource, R"(json:",inline")").Build();
  return type;
}

const RecordType& DescribeRecord(const ContainerResourceValues*) {
  static const RecordType type =
      RecordBuilder<ContainerResourceValues>("v4.ContainerResourceValues")
          .Field("ContainerName", &ContainerResourceValues::container_name, R"(json:"containerName,omitempty")")
          .Field("Requests", &ContainerResourceValues::requests, R"(json:"requests,omitempty")")
          .Field("Limits", &ContainerResourceValues::limits, R"(json:"limits,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const AutoScalingMetricIdentifier*) {
  static const RecordType type =
      RecordBuilder<AutoScalingMetricIdentifier>("v4.AutoScalingMetricIdentifier")
          .Field("Name", &AutoScalingMetricIdentifier::name, R"(json:"name")")
          .Field("Selector", &AutoScalingMetricIdentifier::selector, R"(json:"selector,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const AutoScalingMetricTarget*) {
  static const RecordType type =
      RecordBuilder<AutoScalingMetricTarget>("v4.AutoScalingMetricTarget")
          .Field("AverageUtilization", &AutoScalingMetricTarget::average_utilization,
                 R"(json:"averageUtilization,omitempty")")
          .Field("AverageValue", &AutoScalingMetricTarget::average_value, R"(json:"averageValue,omitempty")")
          .Field("Value", &AutoScalingMetricTarget::value, R"(json:"value,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const AutoScalingContainerResourceMetricSource*) {
  using T = AutoScalingContainerResourceMetricSource;
  static const RecordType type = RecordBuilder<T>("v4.AutoScalingContainerResourceMetricSource")
                                     .Field("Name", &T::name, R"(json:"name")")
                                     .Field("Container", &T::container, R"(json:"container")")
                                     .Field("Target", &T::target, R"(json:"target")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const AutoScalingExternalMetricSource*) {
  using T = AutoScalingExternalMetricSource;
  static const RecordType type = RecordBuilder<T>("v4.AutoScalingExternalMetricSource")
                                     .Field("Metric", &T::metric, R"(json:"metric")")
                                     .Field("Target", &T::target, R"(json:"target")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const AutoScalingObjectMetricSource*) {
  using T = AutoScalingObjectMetricSource;
  static const RecordType type = RecordBuilder<T>("v4.AutoScalingObjectMetricSource")
                                     .Field("DescribedObject", &T::described_object, R"(json:"describedObject")")
                                     .Field("Metric", &T::metric, R"(json:"metric")")
                                     .Field("Target", &T::target, R"(json:"target")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const AutoScalingPodsMetricSource*) {
  using T = AutoScalingPodsMetricSource;
  static const RecordType type = RecordBuilder<T>("v4.AutoScalingPodsMetricSource")
                                     .Field("Metric", &T::metric, R"(json:"metric")")
                                     .Field("Target", &T::target, R"(json:"target")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const AutoScalingResourceMetricSource*) {
  using T = AutoScalingResourceMetricSource;
  static const RecordType type = RecordBuilder<T>("v4.AutoScalingResourceMetricSource")
                                     .Field("Name", &T::name, R"(json:"name")")
                                     .Field("Target", &T::target, R"(json:"target")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const AutoScalingMetricSpec*) {
  using T = AutoScalingMetricSpec;
  static const RecordType type =
      RecordBuilder<T>("v4.AutoScalingMetricSpec")
          .Field("ContainerResource", &T::container_resource, R"(json:"containerResource,omitempty")")
          .Field("External", &T::external, R"(json:"external,omitempty")")
          .Field("Object", &T::object, R"(json:"object,omitempty")")
          .Field("Pods", &T::pods, R"(json:"pods,omitempty")")
          .Field("Resource", &T::resource, R"(json:"resource,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const AutoScalingValues*) {
  static const RecordType type =
      RecordBuilder<AutoScalingValues>("v4.AutoScalingValues")
          .Field("Metrics", &AutoScalingValues::metrics, R"(json:"metrics,omitempty")")
          .Field("AutoscalerTargetRef", &AutoScalingValues::autoscaler_target_ref, R"(json:"autoscalerTargetRef")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const SchedulingInstanceCategories*) {
  using T = SchedulingInstanceCategories;
  static const RecordType type =
      RecordBuilder<T>("v4.SchedulingInstanceCategories")
          .Field("PatchPath", &T::patch_path, R"(json:"patchPath,omitempty")")
          .Field("PatchFormat", &T::patch_format, R"(json:"patchFormat,omitempty")")
          .Field("NodeAffinityType", &T::node_affinity_type, R"(json:"nodeAffinityType,omitempty")")
          .Field("Weight", &T::weight, R"(json:"weight,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const SchedulingValues*) {
  static const RecordType type =
      RecordBuilder<SchedulingValues>("v4.SchedulingValues")
          .Field("NodeAffinity", &SchedulingValues::node_affinity, R"(json:"nodeAffinity,omitempty")")
          .Field("InstanceCategories", &SchedulingValues::instance_categories, R"(json:"instanceCategories,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const Values*) {
  static const RecordType type =
      RecordBuilder<Values>("v4.Values")
          .Field("ContainerResources", &Values::container_resources, R"(json:"containerResources,omitempty")")
          .Field("AutoScaling", &Values::auto_scaling, R"(json:"autoScaling,omitempty")")
          .Field("Scheduling", &Values::scheduling, R"(json:"scheduling,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const RecommendationThreshold*) {
  using T = RecommendationThreshold;
  static const RecordType type = RecordBuilder<T>("v4.RecommendationThreshold")
                                     .Field("Name", &T::name, R"(json:"name")")
                                     .Field("Container", &T::container, R"(json:"container,omitempty")")
                                     .Field("PercentChange", &T::percent_change, R"(json:"percentChange,omitempty")")
                                     .Field("UnitChange", &T::unit_change, R"(json:"unitChange,omitempty")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const RecommendationMatcher*) {
  static const RecordType type =
      RecordBuilder<RecommendationMatcher>("v4.RecommendationMatcher")
          .Field("Selector", &RecommendationMatcher::selector, R"(json:"selector,omitempty")")
          .Field("Thresholds", &RecommendationMatcher::thresholds, R"(json:"thresholds,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const WorkloadPatchStrategy*) {
  static const RecordType type =
      RecordBuilder<WorkloadPatchStrategy>("v4.WorkloadPatchStrategy")
          .Field("PatchTarget", &WorkloadPatchStrategy::patch_target, R"(json:"patchTarget,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const PodTemplatePatchStrategy*) {
  using T = PodTemplatePatchStrategy;
  static const RecordType type = RecordBuilder<T>("v4.PodTemplatePatchStrategy")
                                     .Field("PatchTarget", &T::patch_target, R"(json:"patchTarget,omitempty")")
                                     .Field("PatchPath", &T::patch_path, R"(json:"patchPath,omitempty")")
                                     .Field("PatchFormat", &T::patch_format, R"(json:"patchFormat,omitempty")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const PatchStrategy*) {
  static const RecordType type =
      RecordBuilder<PatchStrategy>("v4.PatchStrategy")
          .Field("Type", &PatchStrategy::type, R"(json:"type,omitempty")")
          .Field("Workload", &PatchStrategy::workload, R"(json:"workload,omitempty")")
          .Field("PodTemplate", &PatchStrategy::pod_template, R"(json:"podTemplate,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const DeployRecommendations*) {
  using T = DeployRecommendations;
  static const RecordType type =
      RecordBuilder<T>("v4.DeployRecommendations")
          .Field("AutoDeployChecks", &T::auto_deploy_checks, R"(json:"autoDeployChecks,omitempty")")
          .Field("PatchStrategy", &T::patch_strategy, R"(json:"patchStrategy,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const Pod*) {
  static const RecordType type = RecordBuilder<Pod>("v4.Pod")
                                     .Field("Name", &Pod::name, R"(json:"name,omitempty")")
                                     .Field("Goal", &Pod::goal, R"(json:"goal,omitempty")")
                                     .Field("Values", &Pod::values, R"(json:"values")")
                                     .Field("Deploy", &Pod::deploy, R"(json:"deploy,omitempty")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const RecommendationHandlers*) {
  static const RecordType type = RecordBuilder<RecommendationHandlers>("v4.RecommendationHandlers")
                                     .Field("Applier", &RecommendationHandlers::applier, R"(json:"applier,omitempty")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const Workload*) {
  static const RecordType type =
      RecordBuilder<Workload>("v4.Workload")
          .Field("ClusterName", &Workload::cluster_name, R"(json:"cluster")")
          .Field("Resource", &Workload::resource, R"(json:"resource")")
          .Field("Namespace", &Workload::namespace_, R"(json:"namespace,omitempty")")
          .Field("Name", &Workload::name, R"(json:"name")")
          .Field("Labels", &Workload::labels, R"(json:"labels,omitempty")")
          .Field("Annotations", &Workload::annotations, R"(json:"annotations,omitempty")")
          .Field("Schedule", &Workload::schedule, R"(json:"schedule,omitempty")")
          .Field("LearningPeriod", &Workload::learning_period, R"(json:"learningPeriod,omitempty")")
          .Field("RecommendationHandlers", &Workload::recommendation_handlers,
                 R"(json:"recommendationHandlers,omitempty")")
          .Field("PatchTarget", &Workload::patch_target, R"(json:"patchTarget,omitempty")")
          .Field("Pods", &Workload::pods, R"(json:"pods,omitempty")")
          .Field("Status", &Workload::status, R"(json:"status")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const AutoDeployThresholds*) {
  using T = AutoDeployThresholds;
  static const RecordType type =
      RecordBuilder<T>("v4.AutoDeployThresholds")
          .Field("MinPercentChange", &T::min_percent_change, R"(json:"minPercentChange,omitempty")")
          .Field("MinUnitChange", &T::min_unit_change, R"(json:"minUnitChange,omitempty")")
          .Build();
  return type;
}

}  // namespace veltrane_sdk::v4::model
