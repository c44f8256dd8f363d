/*
 * Gives the API types their document form. For each type, a DescribeRecord overload ties the
 * members to the keys used in YAML and JSON, and nested types are reached through the members that
 * hold them. The descriptions are built on first use and then shared. Values are not judged here:
 * texts such as policies and kinds are stored as given, and their meaning is settled by validation
 * and by the patch conversion. Two small functions supply the API group name and the namespace of
 * an object.
 */
#include "veltrane-agent/pkg/api/v1/types.h"

#include "ambrell/pkg/veltrane/profile.h"

namespace veltrane_agent::api::v1 {

namespace pv = platform::value;
using pv::RecordBuilder;
using pv::RecordType;

// Joins a fixed prefix to the product domain from the profile, so a change of that constant
// changes the group. The explicit std::string makes the plus sign work on strings.
std::string GroupName() { return "tunora." + std::string(ambrell::veltrane::kProductDomain); }

// Metadata is kept as an untyped value, so its shape has to be checked step by step. If it is not
// a map, has no namespace, or holds something other than text there, as in namespace: 5, the
// result is empty and no error is raised.
std::string WorkloadOptimizer::Namespace() const {
  if (!metadata.IsMap()) return "";
  const pv::Value* ns = metadata.AsMap().Find("namespace");
  return ns && ns->IsString() ? std::string(ns->AsString()) : "";
}

// The pointer parameter has no name and is never read; its type alone selects the overload, so no
// object is needed to ask for a description. The other overloads follow the same pattern.
const RecordType& DescribeRecord(const TypeMeta*) {
  // Being a function static, it is built once, on the first call, with initialization that C++
  // makes thread-safe. It also has to outlive the call, since a reference to it is returned.
  static const RecordType type = RecordBuilder<TypeMeta>("v1.TypeMeta")
                                     .Field("APIVersion", &TypeMeta::api_version, R"(json:"apiVersion,omitempty")")
                                     .Field("Kind", &TypeMeta::kind, R"(json:"kind,omitempty")")
                                     .Build();
  return type;
}

// Kind and name have no omitempty, so they are written even when empty; only the API version
// disappears.
const RecordType& DescribeRecord(const TargetRef*) {
  static const RecordType type = RecordBuilder<TargetRef>("v1.TargetRef")
                                     .Field("Kind", &TargetRef::kind, R"(json:"kind")")
                                     .Field("Name", &TargetRef::name, R"(json:"name")")
                                     .Field("APIVersion", &TargetRef::api_version, R"(json:"apiVersion,omitempty")")
                                     .Build();
  return type;
}

// The document key is optimizationGoal although the member is goal. Validation messages use the
// member's name, so the two differ in what a user sees.
const RecordType& DescribeRecord(const WorkloadSettings*) {
  static const RecordType type = RecordBuilder<WorkloadSettings>("v1.WorkloadSettings")
                                     .Field("Goal", &WorkloadSettings::goal, R"(json:"optimizationGoal,omitempty")")
                                     .Build();
  return type;
}

// Shared by requests and limits, which embed it. A bound that is present but zero can be stored
// here, yet the patch conversion treats it as absent.
const RecordType& DescribeRecord(const CommonResource*) {
  static const RecordType type = RecordBuilder<CommonResource>("v1.CommonResource")
                                     .Field("Min", &CommonResource::min, R"(json:"min,omitempty")")
                                     .Field("Max", &CommonResource::max, R"(json:"max,omitempty")")
                                     .Field("PatchPath", &CommonResource::patch_path, R"(json:"patchPath,omitempty")")
                                     .Build();
  return type;
}

// Embedding inline puts the shared fields at this level: requests: {min: 1} fills common.min, and
// the document has no common key.
const RecordType& DescribeRecord(const RequestsSettings*) {
  static const RecordType type = RecordBuilder<RequestsSettings>("v1.RequestsSettings")
                                     .Embed(&RequestsSettings::common, R"(json:",inline")")
                                     .Build();
  return type;
}

// The shared bounds sit beside the ratio in one block. The ratio is a quantity, so a document may
// write 1500m, which the conversion turns into 1.5.
const RecordType& DescribeRecord(const LimitsSettings*) {
  static const RecordType type =
      RecordBuilder<LimitsSettings>("v1.LimitsSettings")
          .Embed(&LimitsSettings::common, R"(json:",inline")")
          .Field("LimitRequestRatio", &LimitsSettings::limit_request_ratio, R"(json:"limitRequestRatio,omitempty")")
          .Build();
  return type;
}

// The policy is plain text and is stored in the letter case given; the conversion lowers it before
// comparing, so DoNotOptimize and donotoptimize act alike. Requests and limits are optional
// blocks, and some policies make the conversion ignore them.
const RecordType& DescribeRecord(const ResourceSettings*) {
  static const RecordType type =
      RecordBuilder<ResourceSettings>("v1.ResourceSettings")
          .Field("Policy", &ResourceSettings::policy, R"(json:"optimizationPolicy,omitempty")")
          .Field("Requests", &ResourceSettings::requests, R"(json:"requests,omitempty")")
          .Field("Limits", &ResourceSettings::limits, R"(json:"limits,omitempty")")
          .Build();
  return type;
}

// The name is written even when empty. The resource blocks are optional, and their presence
// matters beyond their content: a container without a memory block gets no memory limits entry in
// the patch.
const RecordType& DescribeRecord(const Container*) {
  static const RecordType type = RecordBuilder<Container>("v1.Container")
                                     .Field("Name", &Container::name, R"(json:"name")")
                                     .Field("CPU", &Container::cpu, R"(json:"cpu,omitempty")")
                                     .Field("Memory", &Container::memory, R"(json:"memory,omitempty")")
                                     .Build();
  return type;
}

// Identifies a metric by name. It serves on its own for some sources and is embedded in
// AutoscalerObject, so a new key here shows up there as well.
const RecordType& DescribeRecord(const AutoscalerIdentifier*) {
  static const RecordType type = RecordBuilder<AutoscalerIdentifier>("v1.AutoscalerIdentifier")
                                     .Field("Name", &AutoscalerIdentifier::name, R"(json:"name")")
                                     .Field("Selector", &AutoscalerIdentifier::selector, R"(json:"selector,omitempty")")
                                     .Build();
  return type;
}

// Needs a container beside the resource name, which sets it apart from AutoscalerResource. Both
// keys are dropped when empty.
const RecordType& DescribeRecord(const AutoscalerContainerResource*) {
  static const RecordType type =
      RecordBuilder<AutoscalerContainerResource>("v1.AutoscalerContainerResource")
          .Field("Name", &AutoscalerContainerResource::name, R"(json:"name,omitempty")")
          .Field("Container", &AutoscalerContainerResource::container, R"(json:"container,omitempty")")
          .Build();
  return type;
}

// The identifier is inlined, so name and describedObject stand side by side in the document. The
// described object is a TargetRef and is written even when empty.
const RecordType& DescribeRecord(const AutoscalerObject*) {
  static const RecordType type =
      RecordBuilder<AutoscalerObject>("v1.AutoscalerObject")
          .Embed(&AutoscalerObject::identifier, R"(json:",inline")")
          .Field("DescribedObject", &AutoscalerObject::described_object, R"(json:"describedObject")")
          .Build();
  return type;
}

// Unlike the identifier used for other metrics, an empty name is omitted here.
const RecordType& DescribeRecord(const AutoscalerResource*) {
  static const RecordType type = RecordBuilder<AutoscalerResource>("v1.AutoscalerResource")
                                     .Field("Name", &AutoscalerResource::name, R"(json:"name,omitempty")")
                                     .Build();
  return type;
}

// The type is matched exactly by the conversion, so Value works and value does not. The bounds are
// plain numbers with omitempty, so a 0 is left out when written and cannot be told from an unset
// bound.
const RecordType& DescribeRecord(const AutoscalerTarget*) {
  static const RecordType type = RecordBuilder<AutoscalerTarget>("v1.AutoscalerTarget")
                                     .Field("Type", &AutoscalerTarget::type, R"(json:"type,omitempty")")
                                     .Field("Min", &AutoscalerTarget::min, R"(json:"min,omitempty")")
                                     .Field("Max", &AutoscalerTarget::max, R"(json:"max,omitempty")")
                                     .Field("PatchPath", &AutoscalerTarget::patch_path, R"(json:"patchPath,omitempty")")
                                     .Build();
  return type;
}

// The sources are separate optional blocks with one target beside them, and nothing here stops a
// document from giving two. In that case the conversion uses the first in the order listed here,
// so pods wins over resource.
const RecordType& DescribeRecord(const AutoscalerMetrics*) {
  using T = AutoscalerMetrics;
  static const RecordType type =
      RecordBuilder<T>("v1.AutoscalerMetrics")
          .Field("ContainerResource", &T::container_resource, R"(json:"containerResource,omitempty")")
          .Field("External", &T::external, R"(json:"external,omitempty")")
          .Field("Object", &T::object, R"(json:"object,omitempty")")
          .Field("Pods", &T::pods, R"(json:"pods,omitempty")")
          .Field("Resource", &T::resource, R"(json:"resource,omitempty")")
          .Field("Target", &T::target, R"(json:"target,omitempty")")
          .Build();
  return type;
}

// Appears in the spec under the key hpaSettings. The patch target here belongs to the autoscaler
// and is separate from the one in the spec that has the same key.
const RecordType& DescribeRecord(const Autoscaler*) {
  static const RecordType type =
      RecordBuilder<Autoscaler>("v1.Autoscaler")
          .Field("PatchTargetRef", &Autoscaler::patch_target_ref, R"(json:"patchTargetRef,omitempty")")
          .Field("Metrics", &Autoscaler::metrics, R"(json:"metrics,omitempty")")
          .Build();
  return type;
}

// Short and long type names are both stored as written and sorted out by the conversion. The
// weight must fit its number type; the tests expect 99999999999 to fail at parsing.
const RecordType& DescribeRecord(const PodSchedulingNodeAffinity*) {
  static const RecordType type = RecordBuilder<PodSchedulingNodeAffinity>("v1.PodSchedulingNodeAffinity")
                                     .Field("Type", &PodSchedulingNodeAffinity::type, R"(json:"type,omitempty")")
                                     .Field("Weight", &PodSchedulingNodeAffinity::weight, R"(json:"weight,omitempty")")
                                     .Build();
  return type;
}

// The affinity is optional so that its absence can be seen: the conversion then falls back to the
// preferred type with weight 70.
const RecordType& DescribeRecord(const PodSchedulingInstanceCategories*) {
  using T = PodSchedulingInstanceCategories;
  static const RecordType type = RecordBuilder<T>("v1.PodSchedulingInstanceCategories")
                                     .Field("PatchPath", &T::patch_path, R"(json:"patchPath,omitempty")")
                                     .Field("PatchFormat", &T::patch_format, R"(json:"patchFormat,omitempty")")
                                     .Field("NodeAffinity", &T::node_affinity, R"(json:"nodeAffinity,omitempty")")
                                     .Build();
  return type;
}

// The policy decides whether the block beside it counts. The conversion reads instanceCategories
// only when the policy is InstanceCategories, in any letter case.
const RecordType& DescribeRecord(const PodScheduling*) {
  using T = PodScheduling;
  static const RecordType type =
      RecordBuilder<T>("v1.PodScheduling")
          .Field("SchedulingOptimizationPolicy", &T::scheduling_optimization_policy,
                 R"(json:"schedulingOptimizationPolicy,omitempty")")
          .Field("InstanceCategories", &T::instance_categories, R"(json:"instanceCategories,omitempty")")
          .Build();
  return type;
}

// Both limits can be unset. A unit change is a quantity and a zero there is ignored by the
// conversion, while a percentage of 0 is passed on once it is set.
const RecordType& DescribeRecord(const Threshold*) {
  static const RecordType type =
      RecordBuilder<Threshold>("v1.Threshold")
          .Field("MinPercentChange", &Threshold::min_percent_change, R"(json:"minPercentChange,omitempty")")
          .Field("MinUnitChange", &Threshold::min_unit_change, R"(json:"minUnitChange,omitempty")")
          .Build();
  return type;
}

// Several keys differ from their members: workload is workloadSettings, containers is
// containerSettings, autoscaler is hpaSettings and target_ref is workloadTargetRef. The keys are
// what existing documents contain, so a member can be renamed freely but a changed key stops those
// documents from filling the field.
const RecordType& DescribeRecord(const WorkloadOptimizerSpec*) {
  using T = WorkloadOptimizerSpec;
  static const RecordType type =
      RecordBuilder<T>("v1.WorkloadOptimizerSpec")
          .Field("TargetRef", &T::target_ref, R"(json:"workloadTargetRef,omitempty")")
          .Field("PatchTargetRef", &T::patch_target_ref, R"(json:"patchTargetRef,omitempty")")
          .Field("Workload", &T::workload, R"(json:"workloadSettings,omitempty")")
          .Field("Schedule", &T::schedule, R"(json:"schedule,omitempty")")
          .Field("AutoDeploy", &T::auto_deploy, R"(json:"autoDeploy,omitempty")")
          .Field("Containers", &T::containers, R"(json:"containerSettings,omitempty")")
          .Field("Autoscaler", &T::autoscaler, R"(json:"hpaSettings,omitempty")")
          .Field("PodScheduling", &T::pod_scheduling, R"(json:"podScheduling,omitempty")")
          .Field("Thresholds", &T::thresholds, R"(json:"thresholds,omitempty")")
          .Build();
  return type;
}

// An empty state is omitted, so a fresh status is written as an empty object.
const RecordType& DescribeRecord(const WorkloadOptimizerStatus*) {
  static const RecordType type = RecordBuilder<WorkloadOptimizerStatus>("v1.WorkloadOptimizerStatus")
                                     .Field("State", &WorkloadOptimizerStatus::state, R"(json:"state,omitempty")")
                                     .Build();
  return type;
}

// The type fields are inlined, which puts apiVersion and kind at the top level of the document.
// Spec and status lack omitempty and are written even when they hold nothing, while empty metadata
// is dropped.
const RecordType& DescribeRecord(const WorkloadOptimizer*) {
  static const RecordType type = RecordBuilder<WorkloadOptimizer>("v1.WorkloadOptimizer")
                                     .Embed(&WorkloadOptimizer::type_meta, R"(json:",inline")")
                                     .Field("ObjectMeta", &WorkloadOptimizer::metadata, R"(json:"metadata,omitempty")")
                                     .Field("Spec", &WorkloadOptimizer::spec, R"(json:"spec")")
                                     .Field("Status", &WorkloadOptimizer::status, R"(json:"status")")
                                     .Build();
  return type;
}

// Items has no omitempty, so an empty list is written as {"items":[]} and readers can rely on
// finding the key.
const RecordType& DescribeRecord(const WorkloadOptimizerList*) {
  static const RecordType type =
      RecordBuilder<WorkloadOptimizerList>("v1.WorkloadOptimizerList")
          .Embed(&WorkloadOptimizerList::type_meta, R"(json:",inline")")
          .Field("ListMeta", &WorkloadOptimizerList::metadata, R"(json:"metadata,omitempty")")
          .Field("Items", &WorkloadOptimizerList::items, R"(json:"items")")
          .Build();
  return type;
}

// Holds a kind as free text; the tests use Rollout here, whereas a workload target names its kind
// in the plural, as in deployments.
const RecordType& DescribeRecord(const WorkloadResource*) {
  static const RecordType type = RecordBuilder<WorkloadResource>("v1.WorkloadResource")
                                     .Field("Kind", &WorkloadResource::kind, R"(json:"kind,omitempty")")
                                     .Build();
  return type;
}

// Apart from the inlined type fields, each option carries omitempty, so a config that sets only
// allowNamespaces is written back without the others. Their defaults are not part of this
// description.
const RecordType& DescribeRecord(const AgentConfig*) {
  using T = AgentConfig;
  static const RecordType type =
      RecordBuilder<T>("v1.AgentConfig")
          .Embed(&T::type_meta, R"(json:",inline")")
          .Field("AutoDiscovery", &T::auto_discovery, R"(json:"autoDiscovery,omitempty")")
          .Field("AllowNamespaces", &T::allow_namespaces, R"(json:"allowNamespaces,omitempty")")
          .Field("DenyNamespaces", &T::deny_namespaces, R"(json:"denyNamespaces,omitempty")")
          .Field("WorkloadSyncInterval", &T::workload_sync_interval, R"(json:"workloadSyncInterval,omitempty")")
          .Field("CollectLabels", &T::collect_labels, R"(json:"collectLabels,omitempty")")
          .Field("InactiveWorkloadsGC", &T::inactive_workloads_gc, R"(json:"inactiveWorkloadsGC,omitempty")")
          .Field("WatchWorkloadResources", &T::watch_workload_resources, R"(json:"watchWorkloadResources,omitempty")")
          .Field("WorkloadResources", &T::workload_resources, R"(json:"workloadResources,omitempty")")
          .Build();
  return type;
}

}  // namespace veltrane_agent::api::v1
