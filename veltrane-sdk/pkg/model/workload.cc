#include "veltrane-sdk/pkg/model/workload.h"

namespace veltrane_sdk::model {

namespace value = platform::value;

const value::RecordType& DescribeRecord(const WorkloadStatus*) {
  static const value::RecordType type =
      value::RecordBuilder<WorkloadStatus>("model.WorkloadStatus")
          .Field("Phase", &WorkloadStatus::phase, R"(json:"phase")")
          .Field("Conditions", &WorkloadStatus::conditions, R"(json:"conditions,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const PatchTarget*) {
  static const value::RecordType type = value::RecordBuilder<PatchTarget>("model.PatchTarget")
                                            .Field("APIVersion", &PatchTarget::api_version, R"(json:"apiVersion")")
                                            .Field("Kind", &PatchTarget::kind, R"(json:"kind")")
                                            .Field("Name", &PatchTarget::name, R"(json:"name")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const Resource*) {
  static const value::RecordType type =
      value::RecordBuilder<Resource>("model.Resource")
          .Field("PatchPath", &Resource::patch_path, R"(json:"patchPath,omitempty")")
          .Field("PatchFormat", &Resource::patch_format, R"(json:"patchFormat,omitempty")")
          .Field("Min", &Resource::min, R"(json:"min,omitempty")")
          .Field("Max", &Resource::max, R"(json:"max,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const ResourceRequests*) {
  static const value::RecordType type =
      value::RecordBuilder<ResourceRequests>("model.ResourceRequests")
          .Embed(&ResourceRequests::resource, R"(json:",inline")")
          .Field("Preserve", &ResourceRequests::preserve, R"(json:"preserve,omitempty")")
          .Field("Step", &ResourceRequests::step, R"(json:"step,omitempty")")
          .Field("Goal", &ResourceRequests::goal, R"(json:"goal,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const ResourceLimits*) {
  static const value::RecordType type =
      value::RecordBuilder<ResourceLimits>("model.ResourceLimits")
          .Embed(&ResourceLimits::resource, R"(json:",inline")")
          .Field("Preserve", &ResourceLimits::preserve, R"(json:"preserve,omitempty")")
          .Field("PreserveUnsetOnly", &ResourceLimits::preserve_unset_only, R"(json:"preserveUnsetOnly,omitempty")")
          .Field("PreserveAsMin", &ResourceLimits::preserve_as_min, R"(json:"preserveAsMin,omitempty")")
          .Field("LimitRequestRatio", &ResourceLimits::limit_request_ratio, R"(json:"limitRequestRatio,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const ResourceTarget*) {
  static const value::RecordType type = value::RecordBuilder<ResourceTarget>("model.ResourceTarget")
                                            .Embed(&ResourceTarget::resource, R"(json:",inline")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const ContainerResourceValues*) {
  static const value::RecordType type =
      value::RecordBuilder<ContainerResourceValues>("model.ContainerResourceValues")
          .Field("ContainerName", &ContainerResourceValues::container_name, R"(json:"containerName,omitempty")")
          .Field("Requests", &ContainerResourceValues::requests, R"(json:"requests,omitempty")")
          .Field("Limits", &ContainerResourceValues::limits, R"(json:"limits,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const AutoScalingMetricIdentifier*) {
  static const value::RecordType type =
      value::RecordBuilder<AutoScalingMetricIdentifier>("model.AutoScalingMetricIdentifier")
          .Field("Name", &AutoScalingMetricIdentifier::name, R"(json:"name")")
          .Field("Selector", &AutoScalingMetricIdentifier::selector, R"(json:"selector,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const AutoScalingMetricTarget*) {
  static const value::RecordType type =
      value::RecordBuilder<AutoScalingMetricTarget>("model.AutoScalingMetricTarget")
          .Field("AverageUtilization", &AutoScalingMetricTarget::average_utilization,
                 R"(json:"averageUtilization,omitempty")")
          .Field("AverageValue", &AutoScalingMetricTarget::average_value, R"(json:"averageValue,omitempty")")
          .Field("Value", &AutoScalingMetricTarget::value, R"(json:"value,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const AutoScalingContainerResourceMetricSource*) {
  static const value::RecordType type =
      value::RecordBuilder<AutoScalingContainerResourceMetricSource>("model.AutoScalingContainerResourceMetricSource")
          .Field("Name", &AutoScalingContainerResourceMetricSource::name, R"(json:"name")")
          .Field("Container", &AutoScalingContainerResourceMetricSource::container, R"(json:"container")")
          .Field("Target", &AutoScalingContainerResourceMetricSource::target, R"(json:"target")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const AutoScalingExternalMetricSource*) {
  static const value::RecordType type =
      value::RecordBuilder<AutoScalingExternalMetricSource>("model.AutoScalingExternalMetricSource")
          .Field("Metric", &AutoScalingExternalMetricSource::metric, R"(json:"metric")")
          .Field("Target", &AutoScalingExternalMetricSource::target, R"(json:"target")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const AutoScalingObjectMetricSource*) {
  static const value::RecordType type =
      value::RecordBuilder<AutoScalingObjectMetricSource>("model.AutoScalingObjectMetricSource")
          .Field("DescribedObject", &AutoScalingObjectMetricSource::described_object, R"(json:"describedObject")")
          .Field("Metric", &AutoScalingObjectMetricSource::metric, R"(json:"metric")")
          .Field("Target", &AutoScalingObjectMetricSource::target, R"(json:"target")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const AutoScalingPodsMetricSource*) {
  static const value::RecordType type =
      value::RecordBuilder<AutoScalingPodsMetricSource>("model.AutoScalingPodsMetricSource")
          .Field("Metric", &AutoScalingPodsMetricSource::metric, R"(json:"metric")")
          .Field("Target", &AutoScalingPodsMetricSource::target, R"(json:"target")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const AutoScalingResourceMetricSource*) {
  static const value::RecordType type =
      value::RecordBuilder<AutoScalingResourceMetricSource>("model.AutoScalingResourceMetricSource")
          .Field("Name", &AutoScalingResourceMetricSource::name, R"(json:"name")")
          .Field("Target", &AutoScalingResourceMetricSource::target, R"(json:"target")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const AutoScalingMetricSpec*) {
  static const value::RecordType type =
      value::RecordBuilder<AutoScalingMetricSpec>("model.AutoScalingMetricSpec")
          .Field("ContainerResource", &AutoScalingMetricSpec::container_resource,
                 R"(json:"containerResource,omitempty")")
          .Field("External", &AutoScalingMetricSpec::external, R"(json:"external,omitempty")")
          .Field("Object", &AutoScalingMetricSpec::object, R"(json:"object,omitempty")")
          .Field("Pods", &AutoScalingMetricSpec::pods, R"(json:"pods,omitempty")")
          .Field("Resource", &AutoScalingMetricSpec::resource, R"(json:"resource,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const AutoScalingValues*) {
  static const value::RecordType type =
      value::RecordBuilder<AutoScalingValues>("model.AutoScalingValues")
          .Field("Metrics", &AutoScalingValues::metrics, R"(json:"metrics,omitempty")")
          .Field("AutoscalerTargetRef", &AutoScalingValues::autoscaler_target_ref, R"(json:"autoscalerTargetRef")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const SchedulingInstanceCategories*) {
  static const value::RecordType type =
      value::RecordBuilder<SchedulingInstanceCategories>("model.SchedulingInstanceCategories")
          .Field("PatchPath", &SchedulingInstanceCategories::patch_path, R"(json:"patchPath,omitempty")")
          .Field("PatchFormat", &SchedulingInstanceCategories::patch_format, R"(json:"patchFormat,omitempty")")
          .Field("NodeAffinityType", &SchedulingInstanceCategories::node_affinity_type,
                 R"(json:"nodeAffinityType,omitempty")")
          .Field("Weight", &SchedulingInstanceCategories::weight, R"(json:"weight,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const SchedulingValues*) {
  static const value::RecordType type =
      value::RecordBuilder<SchedulingValues>("model.SchedulingValues")
          .Field("NodeAffinity", &SchedulingValues::node_affinity, R"(json:"nodeAffinity,omitempty")")
          .Field("InstanceCategories", &SchedulingValues::instance_categories, R"(json:"instanceCategories,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const Values*) {
  static const value::RecordType type =
      value::RecordBuilder<Values>("model.Values")
          .Field("ContainerResources", &Values::container_resources, R"(json:"containerResources,omitempty")")
          .Field("AutoScaling", &Values::auto_scaling, R"(json:"autoScaling,omitempty")")
          .Field("Scheduling", &Values::scheduling, R"(json:"scheduling,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const Pod*) {
  static const value::RecordType type = value::RecordBuilder<Pod>("model.Pod")
                                            .Field("Name", &Pod::name, R"(json:"name,omitempty")")
                                            .Field("Goal", &Pod::goal, R"(json:"goal,omitempty")")
                                            .Field("Goals", &Pod::goals, R"(json:"goals,omitempty")")
                                            .Field("Values", &Pod::values, R"(json:"values")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationThreshold*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationThreshold>("model.RecommendationThreshold")
          .Field("Name", &RecommendationThreshold::name, R"(json:"name")")
          .Field("Container", &RecommendationThreshold::container, R"(json:"container,omitempty")")
          .Field("PercentChange", &RecommendationThreshold::percent_change, R"(json:"percentChange,omitempty")")
          .Field("UnitChange", &RecommendationThreshold::unit_change, R"(json:"unitChange,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationMatcher*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationMatcher>("model.RecommendationMatcher")
          .Field("Selector", &RecommendationMatcher::selector, R"(json:"selector,omitempty")")
          .Field("Thresholds", &RecommendationMatcher::thresholds, R"(json:"thresholds,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationHandlers*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationHandlers>("model.RecommendationHandlers")
          .Field("Applier", &RecommendationHandlers::applier, R"(json:"applier,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const AutoDeployThresholds*) {
  static const value::RecordType type =
      value::RecordBuilder<AutoDeployThresholds>("model.AutoDeployThresholds")
          .Field("MinPercentChange", &AutoDeployThresholds::min_percent_change, R"(json:"minPercentChange,omitempty")")
          .Field("MinUnitChange", &AutoDeployThresholds::min_unit_change, R"(json:"minUnitChange,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const AutoDeploy*) {
  static const value::RecordType type =
      value::RecordBuilder<AutoDeploy>("model.AutoDeploy")
          .Field("Enabled", &AutoDeploy::enabled, R"(json:"enabled,omitempty")")
          .Field("Thresholds", &AutoDeploy::thresholds, R"(json:"thresholds,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const WorkloadAutoDeployPatch*) {
  static const value::RecordType type =
      value::RecordBuilder<WorkloadAutoDeployPatch>("model.WorkloadAutoDeployPatch")
          .Field("AutoDeploy", &WorkloadAutoDeployPatch::auto_deploy, R"(json:"autoDeploy")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const Workload*) {
  static const value::RecordType type =
      value::RecordBuilder<Workload>("model.Workload")
          .Field("ClusterName", &Workload::cluster_name, R"(json:"cluster")")
          .Field("Resource", &Workload::resource, R"(json:"resource")")
          .Field("Namespace", &Workload::namespace_, R"(json:"namespace,omitempty")")
          .Field("Name", &Workload::name, R"(json:"name")")
          .Field("Labels", &Workload::labels, R"(json:"labels,omitempty")")
          .Field("Annotations", &Workload::annotations, R"(json:"annotations,omitempty")")
          .Field("Schedule", &Workload::schedule, R"(json:"schedule,omitempty")")
          .Field("RecommendationHandlers", &Workload::recommendation_handlers,
                 R"(json:"recommendationHandlers,omitempty")")
          .Field("PatchTarget", &Workload::patch_target, R"(json:"patchTarget,omitempty")")
          .Field("Pods", &Workload::pods, R"(json:"pods,omitempty")")
          .Field("Status", &Workload::status, R"(json:"status")")
          .Build();
  return type;
}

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

const value::RecordType& DescribeRecord(const WorkloadIndex*) {
  static const value::RecordType type = value::RecordBuilder<WorkloadIndex>("model.WorkloadIndex")
                                            .Field("Workloads", &WorkloadIndex::workloads, R"(json:"workloads")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const WorkloadIdentity*) {
  static const value::RecordType type =
      value::RecordBuilder<WorkloadIdentity>("model.WorkloadIdentity")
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

const value::RecordType& DescribeRecord(const WorkloadOverview*) {
  static const value::RecordType type = value::RecordBuilder<WorkloadOverview>("model.WorkloadOverview")
                                            .Field("Workloads", &WorkloadOverview::workloads, R"(json:"workloads")")
                                            .Build();
  return type;
}

}  // namespace veltrane_sdk::model
