#include "veltrane-sdk/pkg/model/recommendation.h"

namespace veltrane_sdk::model {

namespace value = platform::value;

const value::RecordType& DescribeRecord(const RecommendationStatus*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationStatus>("model.RecommendationStatus")
          .Field("Phase", &RecommendationStatus::phase, R"(json:"phase")")
          .Field("Conditions", &RecommendationStatus::conditions, R"(json:"conditions,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationContainerResourceUsage*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationContainerResourceUsage>("model.RecommendationContainerResourceUsage")
          .Field("ContainerName", &RecommendationContainerResourceUsage::container_name, R"(json:"containerName")")
          .Field("Usage", &RecommendationContainerResourceUsage::usage, R"(json:"usage,omitempty")")
          .Field("Requests", &RecommendationContainerResourceUsage::requests, R"(json:"requests,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationPodUsageMetrics*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationPodUsageMetrics>("model.RecommendationPodUsageMetrics")
          .Field("Replicas", &RecommendationPodUsageMetrics::replicas, R"(json:"replicas")")
          .Field("ContainerResources", &RecommendationPodUsageMetrics::container_resources,
                 R"(json:"containerResources,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationContainerResourceValues*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationContainerResourceValues>("model.RecommendationContainerResourceValues")
          .Field("ContainerName", &RecommendationContainerResourceValues::container_name, R"(json:"containerName")")
          .Field("Requests", &RecommendationContainerResourceValues::requests, R"(json:"requests,omitempty")")
          .Field("Limits", &RecommendationContainerResourceValues::limits, R"(json:"limits,omitempty")")
          .Field("Runtime", &RecommendationContainerResourceValues::runtime, R"(json:"runtime,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationMetricTarget*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationMetricTarget>("model.RecommendationMetricTarget")
          .Field("AverageUtilization", &RecommendationMetricTarget::average_utilization,
                 R"(json:"averageUtilization,omitempty")")
          .Field("AverageValue", &RecommendationMetricTarget::average_value, R"(json:"averageValue,omitempty")")
          .Field("Value", &RecommendationMetricTarget::value, R"(json:"value,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationAutoScalingContainerResourceMetricSource*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationAutoScalingContainerResourceMetricSource>(
          "model.RecommendationAutoScalingContainerResourceMetricSource")
          .Field("Name", &RecommendationAutoScalingContainerResourceMetricSource::name, R"(json:"name")")
          .Field("Container", &RecommendationAutoScalingContainerResourceMetricSource::container, R"(json:"container")")
          .Field("Target", &RecommendationAutoScalingContainerResourceMetricSource::target, R"(json:"target")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationAutoScalingExternalMetricSource*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationAutoScalingExternalMetricSource>(
          "model.RecommendationAutoScalingExternalMetricSource")
          .Field("Metric", &RecommendationAutoScalingExternalMetricSource::metric, R"(json:"metric")")
          .Field("Target", &RecommendationAutoScalingExternalMetricSource::target, R"(json:"target")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationAutoScalingObjectMetricSource*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationAutoScalingObjectMetricSource>(
          "model.RecommendationAutoScalingObjectMetricSource")
          .Field("DescribedObject", &RecommendationAutoScalingObjectMetricSource::described_object,
                 R"(json:"describedObject")")
          .Field("Metric", &RecommendationAutoScalingObjectMetricSource::metric, R"(json:"metric")")
          .Field("Target", &RecommendationAutoScalingObjectMetricSource::target, R"(json:"target")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationAutoScalingPodsMetricSource*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationAutoScalingPodsMetricSource>("model.RecommendationAutoScalingPodsMetricSource")
          .Field("Metric", &RecommendationAutoScalingPodsMetricSource::metric, R"(json:"metric")")
          .Field("Target", &RecommendationAutoScalingPodsMetricSource::target, R"(json:"target")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationAutoScalingResourceMetricSource*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationAutoScalingResourceMetricSource>(
          "model.RecommendationAutoScalingResourceMetricSource")
          .Field("Name", &RecommendationAutoScalingResourceMetricSource::name, R"(json:"name")")
          .Field("Target", &RecommendationAutoScalingResourceMetricSource::target, R"(json:"target")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationAutoScalingMetricSpec*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationAutoScalingMetricSpec>("model.RecommendationAutoScalingMetricSpec")
          .Field("ContainerResource", &RecommendationAutoScalingMetricSpec::container_resource,
                 R"(json:"containerResource,omitempty")")
          .Field("External", &RecommendationAutoScalingMetricSpec::external, R"(json:"external,omitempty")")
          .Field("Object", &RecommendationAutoScalingMetricSpec::object, R"(json:"object,omitempty")")
          .Field("Pods", &RecommendationAutoScalingMetricSpec::pods, R"(json:"pods,omitempty")")
          .Field("Resource", &RecommendationAutoScalingMetricSpec::resource, R"(json:"resource,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationAutoScalingValues*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationAutoScalingValues>("model.RecommendationAutoScalingValues")
          .Field("Metrics", &RecommendationAutoScalingValues::metrics, R"(json:"metrics")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationSchedulingValues*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationSchedulingValues>("model.RecommendationSchedulingValues")
          .Field("Categories", &RecommendationSchedulingValues::categories, R"(json:"categories")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationValues*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationValues>("model.RecommendationValues")
          .Field("ContainerResources", &RecommendationValues::container_resources,
                 R"(json:"containerResources,omitempty")")
          .Field("AutoScaling", &RecommendationValues::auto_scaling, R"(json:"autoScaling,omitempty")")
          .Field("Scheduling", &RecommendationValues::scheduling, R"(json:"scheduling,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationPodObserved*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationPodObserved>("model.RecommendationPodObserved")
          .Field("Metrics", &RecommendationPodObserved::metrics, R"(json:"metrics")")
          .Field("Values", &RecommendationPodObserved::values, R"(json:"values")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationPodCandidate*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationPodCandidate>("model.RecommendationPodCandidate")
          .Field("Goal", &RecommendationPodCandidate::goal, R"(json:"goal")")
          .Field("Values", &RecommendationPodCandidate::values, R"(json:"values")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationPodEffective*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationPodEffective>("model.RecommendationPodEffective")
          .Field("Goal", &RecommendationPodEffective::goal, R"(json:"goal")")
          .Field("Values", &RecommendationPodEffective::values, R"(json:"values")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationPodRecommended*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationPodRecommended>("model.RecommendationPodRecommended")
          .Field("Values", &RecommendationPodRecommended::values, R"(json:"values")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationPod*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationPod>("model.RecommendationPod")
          .Field("Name", &RecommendationPod::name, R"(json:"name,omitempty")")
          .Field("Observed", &RecommendationPod::observed, R"(json:"observed")")
          .Field("Candidates", &RecommendationPod::candidates, R"(json:"candidates")")
          .Field("Effective", &RecommendationPod::effective, R"(json:"effective")")
          .Field("Recommended", &RecommendationPod::recommended, R"(json:"recommended")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const ImpactValue*) {
  static const value::RecordType type =
      value::RecordBuilder<ImpactValue>("model.ImpactValue")
          .Field("CPU", &ImpactValue::cpu, R"(json:"cpu,omitempty")")
          .Field("Memory", &ImpactValue::memory, R"(json:"memory,omitempty")")
          .Field("CPUCost", &ImpactValue::cpu_cost, R"(json:"cpu-cost,omitempty")")
          .Field("MemoryCost", &ImpactValue::memory_cost, R"(json:"memory-cost,omitempty")")
          .Field("Cost", &ImpactValue::cost, R"(json:"cost,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const ImpactScore*) {
  static const value::RecordType type =
      value::RecordBuilder<ImpactScore>("model.ImpactScore")
          .Field("CPUScore", &ImpactScore::cpu_score, R"(json:"cpu-score,omitempty")")
          .Field("MemoryScore", &ImpactScore::memory_score, R"(json:"memory-score,omitempty")")
          .Field("Score", &ImpactScore::score, R"(json:"score,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const SchedulingImpact*) {
  static const value::RecordType type =
      value::RecordBuilder<SchedulingImpact>("model.SchedulingImpact")
          .Field("InstanceCategories", &SchedulingImpact::instance_categories, R"(json:"instance-categories")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationImpact*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationImpact>("model.RecommendationImpact")
          .Field("Usage", &RecommendationImpact::usage, R"(json:"usage")")
          .Field("Current", &RecommendationImpact::current, R"(json:"current")")
          .Field("Recommended", &RecommendationImpact::recommended, R"(json:"recommended")")
          .Field("Difference", &RecommendationImpact::difference, R"(json:"difference")")
          .Field("UnderProvisioned", &RecommendationImpact::under_provisioned, R"(json:"underProvisioned")")
          .Field("OverProvisioned", &RecommendationImpact::over_provisioned, R"(json:"overProvisioned")")
          .Field("Scheduling", &RecommendationImpact::scheduling, R"(json:"scheduling")")
          .Field("Efficiency", &RecommendationImpact::efficiency, R"(json:"efficiency")")
          .Field("Optimization", &RecommendationImpact::optimization, R"(json:"optimization")")
          .Field("StatusReason", &RecommendationImpact::status_reason, R"(json:"statusReason,omitempty")")
          .Field("StatusMessage", &RecommendationImpact::status_message, R"(json:"statusMessage,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const Recommendation*) {
  static const value::RecordType type =
      value::RecordBuilder<Recommendation>("model.Recommendation")
          .Field("Name", &Recommendation::name, R"(json:"name")")
          .Field("Workload", &Recommendation::workload, R"(json:"workload")")
          .Field("Labels", &Recommendation::labels, R"(json:"labels,omitempty")")
          .Field("Annotations", &Recommendation::annotations, R"(json:"annotations,omitempty")")
          .Field("Timestamp", &Recommendation::timestamp, R"(json:"timestamp")")
          .Field("TTL", &Recommendation::ttl, R"(json:"ttl")")
          .Field("NextTimestamp", &Recommendation::next_timestamp, R"(json:"nextTimestamp,omitempty")")
          .Embed(&Recommendation::messages, R"(json:",inline")")
          .Field("Pods", &Recommendation::pods, R"(json:"pods,omitempty")")
          .Field("Impact", &Recommendation::impact, R"(json:"impact")")
          .Field("Status", &Recommendation::status, R"(json:"status")")
          .Method("IsLatest", &Recommendation::IsLatest)
          .Method("IsDeployable", &Recommendation::IsDeployable)
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationForm*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationForm>("model.RecommendationForm")
          .Field("DefaultTTL", &RecommendationForm::default_ttl, R"(json:"defaultTTL,omitempty")")
          .Field("Labels", &RecommendationForm::labels, R"(json:"labels,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationItem*) {
  static const value::RecordType type = value::RecordBuilder<RecommendationItem>("model.RecommendationItem")
                                            .Field("Reference", &RecommendationItem::reference, R"(json:"href")")
                                            .Field("Name", &RecommendationItem::name, R"(json:"name")")
                                            .Field("State", &RecommendationItem::state, R"(json:"state")")
                                            .Field("Labels", &RecommendationItem::labels, R"(json:"labels,omitempty")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationIndex*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationIndex>("model.RecommendationIndex")
          .Field("Recommendations", &RecommendationIndex::recommendations, R"(json:"recommendations")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationCount*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationCount>("model.RecommendationCount")
          .Field("Total", &RecommendationCount::total, R"(json:"total")")
          .Field("UnderProvisioned", &RecommendationCount::under_provisioned, R"(json:"underProvisioned")")
          .Field("OverProvisioned", &RecommendationCount::over_provisioned, R"(json:"overProvisioned")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationOverview*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationOverview>("model.RecommendationOverview")
          .Field("ClusterName", &RecommendationOverview::cluster_name, R"(json:"cluster,omitempty")")
          .Field("WorkloadResource", &RecommendationOverview::workload_resource, R"(json:"resource,omitempty")")
          .Field("WorkloadNamespace", &RecommendationOverview::workload_namespace, R"(json:"namespace,omitempty")")
          .Field("WorkloadName", &RecommendationOverview::workload_name, R"(json:"name,omitempty")")
          .Field("RecommendationCount", &RecommendationOverview::recommendation_count, R"(json:"recommendationCount")")
          .Embed(&RecommendationOverview::impact, R"(json:",inline")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationPatchData*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationPatchData>("model.RecommendationPatchData")
          .Field("PatchTarget", &RecommendationPatchData::patch_target, R"(json:"patchTarget")")
          .Field("PatchType", &RecommendationPatchData::patch_type, R"(json:"patchType")")
          .Field("Patch", &RecommendationPatchData::patch, R"(json:"patch")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationPatchList*) {
  static const value::RecordType type = value::RecordBuilder<RecommendationPatchList>("model.RecommendationPatchList")
                                            .Field("Workload", &RecommendationPatchList::workload, R"(json:"workload")")
                                            .Field("Patches", &RecommendationPatchList::patches, R"(json:"patches")")
                                            .Build();
  return type;
}

}  // namespace veltrane_sdk::model
