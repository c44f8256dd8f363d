// The descriptions of the service records that versions 3 and 4 define
// alike: the same members under the same names and JSON tags. Each version
// keeps its own record types; its DescribeRecord for one of them hands its
// record pointer and its package name ("model", "v4") to the description
// here, so the Go type name stays the version's ("v4.PatchTarget") and
// what each version writes and reads is the same as its own description
// would make it. The few records that differ between the versions by one
// member are described here too, with that member where the version's
// record has it.
//
// Each description is made once per record type, on its first use, under
// the package name of that first call (a version always passes its own).
#pragma once

#include <string>
#include <string_view>

#include "platform/value/record.h"

namespace veltrane_sdk::records {

// "<package>.<name>", the Go type name of a record.
inline std::string GoName(std::string_view package, std::string_view name) {
  // Both views are copied into an owned string, so the arguments need to live only for this call.
  // GoName("v4", "Pod") gives "v4.Pod"; an empty package would leave the leading dot, ".Pod".
  return std::string(package) + "." + std::string(name);
}

// ---- workload records ----

template <class T>
const platform::value::RecordType& DescribeConditionDetails(const T*, std::string_view package) {
  // A static inside a template function exists once per T, so the two versions' record types do
  // not share a description. The language makes its initialization thread-safe: concurrent first
  // callers wait for one build. The pointer parameter is unnamed and serves only to deduce T, so
  // it is never read and may be null.
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "ConditionDetails"))
          .Field("ClusterName", &T::cluster_name, R"(json:"clusterName,omitempty")")
          .Field("PodName", &T::pod_name, R"(json:"podName,omitempty")")
          .Field("ContainerName", &T::container_name, R"(json:"containerName,omitempty")")
          .Field("ResourceName", &T::resource_name, R"(json:"resourceName,omitempty")")
          .Field("Reason", &T::reason, R"(json:"reason,omitempty")")
          .Field("Message", &T::message, R"(json:"message,omitempty")")
          .Build();
  // The reference is to the static, so it stays valid after the call and repeated calls for one T
  // return the same object.
  return type;
}

// Each &T::member is resolved when the template is instantiated, so a record that lacks one of
// these members fails to compile instead of losing a key. The tags use Go's notation, in which
// omitempty leaves out an empty value on writing: type, status and the two times keep their keys,
// while reason, message and details can disappear.
template <class T>
const platform::value::RecordType& DescribeCondition(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "Condition"))
          .Field("Type", &T::type, R"(json:"type")")
          .Field("Status", &T::status, R"(json:"status")")
          .Field("LastProbeTime", &T::last_probe_time, R"(json:"lastProbeTime")")
          .Field("LastTransitionTime", &T::last_transition_time, R"(json:"lastTransitionTime")")
          .Field("Reason", &T::reason, R"(json:"reason,omitempty")")
          .Field("Message", &T::message, R"(json:"message,omitempty")")
          .Field("Details", &T::details, R"(json:"details,omitempty")")
          .Build();
  return type;
}

// Phase and conditions are the members that the version 3 status changes in Apply and SetCreated.
// The phase tag has no omitempty, so an empty phase still has its key, whereas an empty condition
// list has none.
template <class T>
const platform::value::RecordType& DescribeWorkloadStatus(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "WorkloadStatus"))
          .Field("Phase", &T::phase, R"(json:"phase")")
          .Field("Conditions", &T::conditions, R"(json:"conditions,omitempty")")
          .Build();
  return type;
}

// The cluster name goes under the key "cluster" here but under "clusterName" in ConditionDetails,
// so the two tags must not be aligned. The member is namespace_ because namespace is a C++
// keyword; the underscore reaches neither the field name nor the key. Only the namespace may be
// left out when empty.
template <class T>
const platform::value::RecordType& DescribeWorkloadIdentity(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "WorkloadIdentity"))
          .Field("ClusterName", &T::cluster_name, R"(json:"cluster")")
          .Field("Resource", &T::resource, R"(json:"resource")")
          .Field("Namespace", &T::namespace_, R"(json:"namespace,omitempty")")
          .Field("Name", &T::name, R"(json:"name")")
          .Field("Type", &T::type, R"(json:"type")")
          .Field("APIVersion", &T::api_version, R"(json:"apiVersion")")
          .Field("Kind", &T::kind, R"(json:"kind")")
          .Build();
  return type;
}

// None of the three tags has omitempty, so a patch target that is written carries apiVersion, kind
// and name even where one of them is empty. Leaving out a whole target is decided by the record
// that holds it, as DescribeWorkload does with its own omitempty.
template <class T>
const platform::value::RecordType& DescribePatchTarget(const T*, std::string_view package) {
  static const platform::value::RecordType type = platform::value::RecordBuilder<T>(GoName(package, "PatchTarget"))
                                                      .Field("APIVersion", &T::api_version, R"(json:"apiVersion")")
                                                      .Field("Kind", &T::kind, R"(json:"kind")")
                                                      .Field("Name", &T::name, R"(json:"name")")
                                                      .Build();
  return type;
}

// All four members can be left out, so a resource with nothing set has no keys. Min and max are
// separate keys, and one can be present without the other.
template <class T>
const platform::value::RecordType& DescribeResource(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "Resource"))
          .Field("PatchPath", &T::patch_path, R"(json:"patchPath,omitempty")")
          .Field("PatchFormat", &T::patch_format, R"(json:"patchFormat,omitempty")")
          .Field("Min", &T::min, R"(json:"min,omitempty")")
          .Field("Max", &T::max, R"(json:"max,omitempty")")
          .Build();
  return type;
}

// Embed with an empty name in the tag follows Go's rule for embedded structs: the embedded
// record's keys appear beside preserve, step and goal, and there is no "resource" key. A field
// added here must not reuse a key of the embedded record, because in Go the outer field would hide
// the inner one.
template <class T>
const platform::value::RecordType& DescribeResourceRequests(const T*, std::string_view package) {
  static const platform::value::RecordType type = platform::value::RecordBuilder<T>(GoName(package, "ResourceRequests"))
                                                      .Embed(&T::resource, R"(json:",inline")")
                                                      .Field("Preserve", &T::preserve, R"(json:"preserve,omitempty")")
                                                      .Field("Step", &T::step, R"(json:"step,omitempty")")
                                                      .Field("Goal", &T::goal, R"(json:"goal,omitempty")")
                                                      .Build();
  return type;
}

// Limits share the embedded part and the preserve key with requests but have no step or goal. The
// three preserve keys are distinct members, so setting preserveAsMin does not bring preserve or
// preserveUnsetOnly into the output.
template <class T>
const platform::value::RecordType& DescribeResourceLimits(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "ResourceLimits"))
          .Embed(&T::resource, R"(json:",inline")")
          .Field("Preserve", &T::preserve, R"(json:"preserve,omitempty")")
          .Field("PreserveUnsetOnly", &T::preserve_unset_only, R"(json:"preserveUnsetOnly,omitempty")")
          .Field("PreserveAsMin", &T::preserve_as_min, R"(json:"preserveAsMin,omitempty")")
          .Field("LimitRequestRatio", &T::limit_request_ratio, R"(json:"limitRequestRatio,omitempty")")
          .Build();
  return type;
}

// With nothing but the embedded record, the JSON form is that record's own. The type remains
// separate and so keeps its own Go name, such as "v4.ResourceTarget".
template <class T>
const platform::value::RecordType& DescribeResourceTarget(const T*, std::string_view package) {
  static const platform::value::RecordType type = platform::value::RecordBuilder<T>(GoName(package, "ResourceTarget"))
                                                      .Embed(&T::resource, R"(json:",inline")")
                                                      .Build();
  return type;
}

// Here containerName can be left out when empty, unlike in RecommendationContainerResourceValues,
// whose tag lacks omitempty. The two look alike but are not interchangeable.
template <class T>
const platform::value::RecordType& DescribeContainerResourceValues(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "ContainerResourceValues"))
          .Field("ContainerName", &T::container_name, R"(json:"containerName,omitempty")")
          .Field("Requests", &T::requests, R"(json:"requests,omitempty")")
          .Field("Limits", &T::limits, R"(json:"limits,omitempty")")
          .Build();
  return type;
}

// The name keeps its key even when empty; a metric without a selector is written with the name
// alone.
template <class T>
const platform::value::RecordType& DescribeAutoScalingMetricIdentifier(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "AutoScalingMetricIdentifier"))
          .Field("Name", &T::name, R"(json:"name")")
          .Field("Selector", &T::selector, R"(json:"selector,omitempty")")
          .Build();
  return type;
}

// No type key is registered, because MetricTargetType derives the type from whichever member is
// set. With only average_utilization set, the output has just averageUtilization and the derived
// type is "Utilization". Dropping omitempty from these tags would make the unset alternatives show
// up as well.
template <class T>
const platform::value::RecordType& DescribeAutoScalingMetricTarget(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "AutoScalingMetricTarget"))
          .Field("AverageUtilization", &T::average_utilization, R"(json:"averageUtilization,omitempty")")
          .Field("AverageValue", &T::average_value, R"(json:"averageValue,omitempty")")
          .Field("Value", &T::value, R"(json:"value,omitempty")")
          .Build();
  return type;
}

// The container key is what this source has beyond the plain resource source; name and target are
// common to both. No tag has omitempty, so all three keys are written.
template <class T>
const platform::value::RecordType& DescribeAutoScalingContainerResourceMetricSource(const T*,
                                                                                    std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "AutoScalingContainerResourceMetricSource"))
          .Field("Name", &T::name, R"(json:"name")")
          .Field("Container", &T::container, R"(json:"container")")
          .Field("Target", &T::target, R"(json:"target")")
          .Build();
  return type;
}

// External and pods sources have the same two keys, metric and target. Inside a metric spec only
// the key they sit under, external or pods, tells them apart.
template <class T>
const platform::value::RecordType& DescribeAutoScalingExternalMetricSource(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "AutoScalingExternalMetricSource"))
          .Field("Metric", &T::metric, R"(json:"metric")")
          .Field("Target", &T::target, R"(json:"target")")
          .Build();
  return type;
}

// Besides metric and target, which the external and pods sources have too, this one names the
// object measured. The describedObject key stays even if its value is empty.
template <class T>
const platform::value::RecordType& DescribeAutoScalingObjectMetricSource(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "AutoScalingObjectMetricSource"))
          .Field("DescribedObject", &T::described_object, R"(json:"describedObject")")
          .Field("Metric", &T::metric, R"(json:"metric")")
          .Field("Target", &T::target, R"(json:"target")")
          .Build();
  return type;
}

// The metric is a nested value under "metric", not a plain "name" key as in the resource and
// container resource sources.
template <class T>
const platform::value::RecordType& DescribeAutoScalingPodsMetricSource(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "AutoScalingPodsMetricSource"))
          .Field("Metric", &T::metric, R"(json:"metric")")
          .Field("Target", &T::target, R"(json:"target")")
          .Build();
  return type;
}

// Name and target sit directly in the source, with no "metric" level between. A container key
// would belong to the container resource source instead.
template <class T>
const platform::value::RecordType& DescribeAutoScalingResourceMetricSource(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "AutoScalingResourceMetricSource"))
          .Field("Name", &T::name, R"(json:"name")")
          .Field("Target", &T::target, R"(json:"target")")
          .Build();
  return type;
}

// The five alternatives are the members that MetricSpecType and MetricSpecTarget test, in the same
// order. A sixth added only here would be written, yet a spec holding just that one would get the
// type "" and a null target, so the three places must change together. MetricSpecTarget also
// returns one pointer type for all of them, so their target members must agree in type.
template <class T>
const platform::value::RecordType& DescribeAutoScalingMetricSpec(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "AutoScalingMetricSpec"))
          .Field("ContainerResource", &T::container_resource, R"(json:"containerResource,omitempty")")
          .Field("External", &T::external, R"(json:"external,omitempty")")
          .Field("Object", &T::object, R"(json:"object,omitempty")")
          .Field("Pods", &T::pods, R"(json:"pods,omitempty")")
          .Field("Resource", &T::resource, R"(json:"resource,omitempty")")
          .Build();
  return type;
}

// The reference keeps its key even when there are no metrics. Note the lower-case s in
// "autoscalerTargetRef", unlike the "autoScaling" key in Values: both spellings are part of the
// JSON form.
template <class T>
const platform::value::RecordType& DescribeAutoScalingValues(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "AutoScalingValues"))
          .Field("Metrics", &T::metrics, R"(json:"metrics,omitempty")")
          .Field("AutoscalerTargetRef", &T::autoscaler_target_ref, R"(json:"autoscalerTargetRef")")
          .Build();
  return type;
}

// The patch path and format are fields of this record itself, not embedded as in ResourceRequests,
// so a change to DescribeResource does not carry over to them.
template <class T>
const platform::value::RecordType& DescribeSchedulingInstanceCategories(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "SchedulingInstanceCategories"))
          .Field("PatchPath", &T::patch_path, R"(json:"patchPath,omitempty")")
          .Field("PatchFormat", &T::patch_format, R"(json:"patchFormat,omitempty")")
          .Field("NodeAffinityType", &T::node_affinity_type, R"(json:"nodeAffinityType,omitempty")")
          .Field("Weight", &T::weight, R"(json:"weight,omitempty")")
          .Build();
  return type;
}

// Node affinity and instance categories are independent, and either can be left out. The key is
// "instanceCategories" here, while SchedulingImpact spells its own "instance-categories".
template <class T>
const platform::value::RecordType& DescribeSchedulingValues(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "SchedulingValues"))
          .Field("NodeAffinity", &T::node_affinity, R"(json:"nodeAffinity,omitempty")")
          .Field("InstanceCategories", &T::instance_categories, R"(json:"instanceCategories,omitempty")")
          .Build();
  return type;
}

// Each of the three groups disappears when empty, so a record that sets only scheduling shows only
// that key. The holder decides on the record as a whole: DescribePod gives values a tag without
// omitempty, so the key remains there.
template <class T>
const platform::value::RecordType& DescribeValues(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "Values"))
          .Field("ContainerResources", &T::container_resources, R"(json:"containerResources,omitempty")")
          .Field("AutoScaling", &T::auto_scaling, R"(json:"autoScaling,omitempty")")
          .Field("Scheduling", &T::scheduling, R"(json:"scheduling,omitempty")")
          .Build();
  return type;
}

// Version 3's pods also carry a goal per container, version 4's their
// deployment settings.
template <class T>
const platform::value::RecordType& DescribePod(const T*, std::string_view package) {
  // The static needs one initializer expression, but optional fields need statements, so a lambda
  // builds the description and is called on the spot. It captures package by reference, which is
  // sound because it runs only during the first call and is not kept.
  static const platform::value::RecordType type = [&] {
    platform::value::RecordBuilder<T> b(GoName(package, "Pod"));
    b.Field("Name", &T::name, R"(json:"name,omitempty")").Field("Goal", &T::goal, R"(json:"goal,omitempty")");
    // The requires test is settled at compile time for each T, and the branch not taken is not
    // instantiated, so a record without goals still compiles. The reverse also holds: renaming the
    // member in a record makes the test false and drops the key with no compile error.
    if constexpr (requires { &T::goals; }) b.Field("Goals", &T::goals, R"(json:"goals,omitempty")");
    // Values comes after the optional goals and before the optional deploy, which is why the chain
    // is broken here. Version 3 registers name, goal, goals, values; version 4 registers name,
    // goal, values, deploy.
    b.Field("Values", &T::values, R"(json:"values")");
    // This test is independent of the one for goals: a record with both members would get both
    // fields, and one with neither would get just name, goal and values.
    if constexpr (requires { &T::deploy; }) b.Field("Deploy", &T::deploy, R"(json:"deploy,omitempty")");
    return b.Build();
  }();
  return type;
}

// The percent and unit changes are separate keys, so a threshold can carry either, both or
// neither. Only the name has its key regardless of content.
template <class T>
const platform::value::RecordType& DescribeRecommendationThreshold(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "RecommendationThreshold"))
          .Field("Name", &T::name, R"(json:"name")")
          .Field("Container", &T::container, R"(json:"container,omitempty")")
          .Field("PercentChange", &T::percent_change, R"(json:"percentChange,omitempty")")
          .Field("UnitChange", &T::unit_change, R"(json:"unitChange,omitempty")")
          .Build();
  return type;
}

// Selector and thresholds can both be left out, so a matcher with neither set has no keys at all.
template <class T>
const platform::value::RecordType& DescribeRecommendationMatcher(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "RecommendationMatcher"))
          .Field("Selector", &T::selector, R"(json:"selector,omitempty")")
          .Field("Thresholds", &T::thresholds, R"(json:"thresholds,omitempty")")
          .Build();
  return type;
}

// The record keeps its own level in the JSON although it has a single member: in a workload the
// applier is found under recommendationHandlers, then applier.
template <class T>
const platform::value::RecordType& DescribeRecommendationHandlers(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "RecommendationHandlers"))
          .Field("Applier", &T::applier, R"(json:"applier,omitempty")")
          .Build();
  return type;
}

// The keys start with "min", unlike percentChange and unitChange in RecommendationThreshold, so
// values of one record cannot be read as the other.
template <class T>
const platform::value::RecordType& DescribeAutoDeployThresholds(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "AutoDeployThresholds"))
          .Field("MinPercentChange", &T::min_percent_change, R"(json:"minPercentChange,omitempty")")
          .Field("MinUnitChange", &T::min_unit_change, R"(json:"minUnitChange,omitempty")")
          .Build();
  return type;
}

// Version 4's workloads also carry a learning period.
template <class T>
const platform::value::RecordType& DescribeWorkload(const T*, std::string_view package) {
  // Built in a lambda for the same reason as in DescribePod: the learning period is registered
  // only for records that have it.
  static const platform::value::RecordType type = [&] {
    platform::value::RecordBuilder<T> b(GoName(package, "Workload"));
    // The keys cluster, resource, namespace and name match those of DescribeWorkloadIdentity.
    // Change them in both places, or a workload and its identity would no longer name these parts
    // alike.
    b.Field("ClusterName", &T::cluster_name, R"(json:"cluster")")
        .Field("Resource", &T::resource, R"(json:"resource")")
        .Field("Namespace", &T::namespace_, R"(json:"namespace,omitempty")")
        .Field("Name", &T::name, R"(json:"name")")
        .Field("Labels", &T::labels, R"(json:"labels,omitempty")")
        .Field("Annotations", &T::annotations, R"(json:"annotations,omitempty")")
        .Field("Schedule", &T::schedule, R"(json:"schedule,omitempty")");
    // The field goes between schedule and recommendationHandlers. Version 3 thus ends up with
    // eleven fields and version 4 with twelve, and the other eleven keep the same relative order.
    if constexpr (requires { &T::learning_period; })
      b.Field("LearningPeriod", &T::learning_period, R"(json:"learningPeriod,omitempty")");
    // Status is the one member of this last group without omitempty, so a workload with no
    // handlers, patch target or pods still carries its status key.
    b.Field("RecommendationHandlers", &T::recommendation_handlers, R"(json:"recommendationHandlers,omitempty")")
        .Field("PatchTarget", &T::patch_target, R"(json:"patchTarget,omitempty")")
        .Field("Pods", &T::pods, R"(json:"pods,omitempty")")
        .Field("Status", &T::status, R"(json:"status")");
    return b.Build();
  }();
  return type;
}

// ---- recommendation records ----

template <class T>
const platform::value::RecordType& DescribeStatusChange(const T*, std::string_view package) {
  // The reason is the string that Apply in the version 3 workload status compares exactly,
  // including case: "Delete" is handled and "delete" is refused. It keeps its key even when empty.
  // For "PatchTargetUnavailable" the message becomes the message of the patchable condition.
  static const platform::value::RecordType type = platform::value::RecordBuilder<T>(GoName(package, "StatusChange"))
                                                      .Field("Reason", &T::reason, R"(json:"reason")")
                                                      .Field("Message", &T::message, R"(json:"message,omitempty")")
                                                      .Field("Details", &T::details, R"(json:"details,omitempty")")
                                                      .Build();
  return type;
}

// The keys are the same as in WorkloadStatus, but the records are separate types with separate
// names, so a field added to one description does not reach the other.
template <class T>
const platform::value::RecordType& DescribeRecommendationStatus(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "RecommendationStatus"))
          .Field("Phase", &T::phase, R"(json:"phase")")
          .Field("Conditions", &T::conditions, R"(json:"conditions,omitempty")")
          .Build();
  return type;
}

// Usage and requests sit side by side under one container name. There is no limits key here,
// unlike in the container values records.
template <class T>
const platform::value::RecordType& DescribeRecommendationContainerResourceUsage(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "RecommendationContainerResourceUsage"))
          .Field("ContainerName", &T::container_name, R"(json:"containerName")")
          .Field("Usage", &T::usage, R"(json:"usage,omitempty")")
          .Field("Requests", &T::requests, R"(json:"requests,omitempty")")
          .Build();
  return type;
}

// Replicas has no omitempty, so a zero is written out and can be told from a missing value. The
// container list does have it and vanishes when empty.
template <class T>
const platform::value::RecordType& DescribeRecommendationPodUsageMetrics(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "RecommendationPodUsageMetrics"))
          .Field("Replicas", &T::replicas, R"(json:"replicas")")
          .Field("ContainerResources", &T::container_resources, R"(json:"containerResources,omitempty")")
          .Build();
  return type;
}

// The members and keys equal those of AutoScalingMetricTarget. MetricTargetType is a template that
// relies only on these member names, so renaming one breaks its use with this record.
template <class T>
const platform::value::RecordType& DescribeRecommendationMetricTarget(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "RecommendationMetricTarget"))
          .Field("AverageUtilization", &T::average_utilization, R"(json:"averageUtilization,omitempty")")
          .Field("AverageValue", &T::average_value, R"(json:"averageValue,omitempty")")
          .Field("Value", &T::value, R"(json:"value,omitempty")")
          .Build();
  return type;
}

// These are the same five alternatives as in AutoScalingMetricSpec, held in a separate record with
// its own Go name. A new alternative has to be added to both descriptions as well as to the
// functions that test the members.
template <class T>
const platform::value::RecordType& DescribeRecommendationAutoScalingMetricSpec(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "RecommendationAutoScalingMetricSpec"))
          .Field("ContainerResource", &T::container_resource, R"(json:"containerResource,omitempty")")
          .Field("External", &T::external, R"(json:"external,omitempty")")
          .Field("Object", &T::object, R"(json:"object,omitempty")")
          .Field("Pods", &T::pods, R"(json:"pods,omitempty")")
          .Field("Resource", &T::resource, R"(json:"resource,omitempty")")
          .Build();
  return type;
}

// Unlike in AutoScalingValues, the metrics key stays when the list is empty, and there is no
// autoscalerTargetRef. Copying the tag from one to the other would change what is written.
template <class T>
const platform::value::RecordType& DescribeRecommendationAutoScalingValues(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "RecommendationAutoScalingValues"))
          .Field("Metrics", &T::metrics, R"(json:"metrics")")
          .Build();
  return type;
}

// The single key has no omitempty, so scheduling values that are present show their categories
// even when there are none.
template <class T>
const platform::value::RecordType& DescribeRecommendationSchedulingValues(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "RecommendationSchedulingValues"))
          .Field("Categories", &T::categories, R"(json:"categories")")
          .Build();
  return type;
}

// Version 3's container values also carry runtime settings.
template <class T>
const platform::value::RecordType& DescribeRecommendationContainerResourceValues(const T*, std::string_view package) {
  // The lambda allows the conditional runtime field, as in DescribePod; its result initializes the
  // static once for each T.
  static const platform::value::RecordType type = [&] {
    platform::value::RecordBuilder<T> b(GoName(package, "RecommendationContainerResourceValues"));
    b.Field("ContainerName", &T::container_name, R"(json:"containerName")")
        .Field("Requests", &T::requests, R"(json:"requests,omitempty")")
        .Field("Limits", &T::limits, R"(json:"limits,omitempty")");
    // Runtime comes last. Version 3 registers containerName, requests, limits, runtime; version 4
    // stops after limits, as its record has no such member for the requires test to find.
    if constexpr (requires { &T::runtime; }) b.Field("Runtime", &T::runtime, R"(json:"runtime,omitempty")");
    return b.Build();
  }();
  return type;
}

// The three keys are those of Values, so both have the same outline, but what lies beneath
// differs: the recommendation's scheduling values, for one, hold categories only.
template <class T>
const platform::value::RecordType& DescribeRecommendationValues(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "RecommendationValues"))
          .Field("ContainerResources", &T::container_resources, R"(json:"containerResources,omitempty")")
          .Field("AutoScaling", &T::auto_scaling, R"(json:"autoScaling,omitempty")")
          .Field("Scheduling", &T::scheduling, R"(json:"scheduling,omitempty")")
          .Build();
  return type;
}

// Metrics and values are both kept when empty, so a reader finds the two keys in any observed part
// that is written.
template <class T>
const platform::value::RecordType& DescribeRecommendationPodObserved(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "RecommendationPodObserved"))
          .Field("Metrics", &T::metrics, R"(json:"metrics")")
          .Field("Values", &T::values, R"(json:"values")")
          .Build();
  return type;
}

// The goal stands beside the values because a pod holds its candidates under one key, and the goal
// tells which aim each set of values serves.
template <class T>
const platform::value::RecordType& DescribeRecommendationPodCandidate(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "RecommendationPodCandidate"))
          .Field("Goal", &T::goal, R"(json:"goal")")
          .Field("Values", &T::values, R"(json:"values")")
          .Build();
  return type;
}

// This is the candidate's form without the goal. It stays a record of its own, so its Go name
// differs from that of the candidate.
template <class T>
const platform::value::RecordType& DescribeRecommendationPodRecommended(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "RecommendationPodRecommended"))
          .Field("Values", &T::values, R"(json:"values")")
          .Build();
  return type;
}

// Only the name can be left out. Observed, candidates, effective and recommended keep their keys,
// so a pod for which nothing has been recommended yet still has the same outline.
template <class T>
const platform::value::RecordType& DescribeRecommendationPod(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "RecommendationPod"))
          .Field("Name", &T::name, R"(json:"name,omitempty")")
          .Field("Observed", &T::observed, R"(json:"observed")")
          .Field("Candidates", &T::candidates, R"(json:"candidates")")
          .Field("Effective", &T::effective, R"(json:"effective")")
          .Field("Recommended", &T::recommended, R"(json:"recommended")")
          .Build();
  return type;
}

// The two cost keys are hyphenated, "cpu-cost" and "memory-cost", where most records here use
// camel case. They must stay as they are: "cpuCost" would be a different key, and values stored
// under the old one would not be found. All five members are left out when empty.
template <class T>
const platform::value::RecordType& DescribeImpactValue(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "ImpactValue"))
          .Field("CPU", &T::cpu, R"(json:"cpu,omitempty")")
          .Field("Memory", &T::memory, R"(json:"memory,omitempty")")
          .Field("CPUCost", &T::cpu_cost, R"(json:"cpu-cost,omitempty")")
          .Field("MemoryCost", &T::memory_cost, R"(json:"memory-cost,omitempty")")
          .Field("Cost", &T::cost, R"(json:"cost,omitempty")")
          .Build();
  return type;
}

// The hyphenated style continues here, so CPUScore maps to "cpu-score". The combined score is a
// member of its own and can be written without the other two.
template <class T>
const platform::value::RecordType& DescribeImpactScore(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "ImpactScore"))
          .Field("CPUScore", &T::cpu_score, R"(json:"cpu-score,omitempty")")
          .Field("MemoryScore", &T::memory_score, R"(json:"memory-score,omitempty")")
          .Field("Score", &T::score, R"(json:"score,omitempty")")
          .Build();
  return type;
}

// The key is hyphenated, as in the two impact records above, and has no omitempty, so it is
// written even with no categories.
template <class T>
const platform::value::RecordType& DescribeSchedulingImpact(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "SchedulingImpact"))
          .Field("InstanceCategories", &T::instance_categories, R"(json:"instance-categories")")
          .Build();
  return type;
}

// This level goes back to camel case, as in "underProvisioned", although the value and score
// records use hyphens. The first nine members, usage to optimization, keep their keys when empty;
// only statusReason and statusMessage can be left out.
template <class T>
const platform::value::RecordType& DescribeRecommendationImpact(const T*, std::string_view package) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<T>(GoName(package, "RecommendationImpact"))
          .Field("Usage", &T::usage, R"(json:"usage")")
          .Field("Current", &T::current, R"(json:"current")")
          .Field("Recommended", &T::recommended, R"(json:"recommended")")
          .Field("Difference", &T::difference, R"(json:"difference")")
          .Field("UnderProvisioned", &T::under_provisioned, R"(json:"underProvisioned")")
          .Field("OverProvisioned", &T::over_provisioned, R"(json:"overProvisioned")")
          .Field("Scheduling", &T::scheduling, R"(json:"scheduling")")
          .Field("Efficiency", &T::efficiency, R"(json:"efficiency")")
          .Field("Optimization", &T::optimization, R"(json:"optimization")")
          .Field("StatusReason", &T::status_reason, R"(json:"statusReason,omitempty")")
          .Field("StatusMessage", &T::status_message, R"(json:"statusMessage,omitempty")")
          .Build();
  return type;
}

}  // namespace veltrane_sdk::records
