// The custom resources of the rightsizing agent, API group "tunora." plus
// the product domain, version v1: the agent's configuration (AgentConfig)
// and the workload optimizer (WorkloadOptimizer and its list), which says
// how one workload is optimised. The from-optimizer workload edit reads
// optimizer documents and converts them with ResourcePatch
// (resource_patch.h); Validate (validation.h) checks them.
//
// Keys are written only when set. Object and list metadata are kept as
// they came; the conversion reads only the namespace.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/kube/quantity.h"
#include "platform/kube/quantity_value.h"
#include "platform/value/record.h"

namespace veltrane_agent::api::v1 {

using Quantity = platform::kube::Quantity;
using OptionalQuantity = std::optional<Quantity>;

// "tunora." followed by the product domain.
std::string GroupName();
inline constexpr std::string_view kVersion = "v1";

// TypeMeta is embedded in optimizers, their lists and the agent configuration. Both strings start
// empty, so an unset key and an empty one look the same.
struct TypeMeta {
  std::string api_version;
  std::string kind;
};

// ValidateWorkloadTarget holds kind to four plural lower-case words, while ValidatePatchTarget
// only asks that kind and name are not empty. Neither reads api_version.
struct TargetRef {
  std::string kind;
  std::string name;
  std::string api_version;
};
using PatchTargetRef = TargetRef;

struct WorkloadSettings {
  // Accepted as savings, balanced or reliability, with or without a capital first letter; an empty
  // goal fails ValidateWorkloadSettings.
  std::string goal;
};

// Each bound is optional by itself, so an unset bound differs from a bound of zero. Validate does
// not read containers, so code using both bounds cannot assume that min is at or below max.
struct CommonResource {
  OptionalQuantity min;
  OptionalQuantity max;
  std::string patch_path;
};

struct RequestsSettings {
  CommonResource common;
};

struct LimitsSettings {
  CommonResource common;
  // A Quantity rather than an integer, so a fraction fits: 1.5 can be written as 1500m in
  // Kubernetes notation.
  OptionalQuantity limit_request_ratio;
};

// Requests and limits are optional separately, so a document can set bounds for one and stay
// silent on the other.
struct ResourceSettings {
  std::string policy;
  std::optional<RequestsSettings> requests;
  std::optional<LimitsSettings> limits;
};

// The two resources are fixed fields here, while workload and thresholds in the spec are maps
// keyed by resource name.
struct Container {
  std::string name;
  std::optional<ResourceSettings> cpu;
  std::optional<ResourceSettings> memory;
};

struct AutoscalerIdentifier {
  std::string name;
  platform::value::Value selector;  // a Kubernetes label selector, kept as it came
};

struct AutoscalerContainerResource {
  std::string name;
  std::string container;
};

struct AutoscalerObject {
  AutoscalerIdentifier identifier;
  // Not held to the four workload kinds: ValidateWorkloadTarget reads only the spec's target_ref.
  TargetRef described_object;
};

struct AutoscalerResource {
  std::string name;
};

// The bounds are plain integers that start at 0, so unlike in CommonResource an unset bound cannot
// be told from a written zero.
struct AutoscalerTarget {
  std::string type;
  int64_t min = 0;
  int64_t max = 0;
  std::string patch_path;
};

// Each metric source has its own optional, and the struct itself does not stop several from being
// set, or none. Code reading it has to test each one before use.
struct AutoscalerMetrics {
  std::optional<AutoscalerContainerResource> container_resource;
  std::optional<AutoscalerIdentifier> external;
  std::optional<AutoscalerObject> object;
  std::optional<AutoscalerIdentifier> pods;
  std::optional<AutoscalerResource> resource;
  std::optional<AutoscalerTarget> target;
};

struct Autoscaler {
  // Separate from the spec's patch_target_ref, which is the one ValidatePatchTarget checks.
  std::optional<PatchTargetRef> patch_target_ref;
  std::vector<AutoscalerMetrics> metrics;
};

struct PodSchedulingNodeAffinity {
  std::string type;
  int32_t weight = 0;
};

struct PodSchedulingInstanceCategories {
  std::string patch_path;
  std::string patch_format;
  std::optional<PodSchedulingNodeAffinity> node_affinity;
};

struct PodScheduling {
  std::string scheduling_optimization_policy;
  std::optional<PodSchedulingInstanceCategories> instance_categories;
};

// Both limits are optional, so a change of 0 percent is a setting and not the same as no limit.
// ValidateThresholds checks the map keys, not these values.
struct Threshold {
  std::optional<int32_t> min_percent_change;
  OptionalQuantity min_unit_change;
};

// An absent target_ref fails validation, but an absent patch_target_ref passes. The maps iterate
// in key order, which decides which bad key a check reports first.
struct WorkloadOptimizerSpec {
  std::optional<TargetRef> target_ref;
  std::optional<PatchTargetRef> patch_target_ref;
  std::map<std::string, WorkloadSettings> workload;  // by resource name
  std::string schedule;
  // Stays off unless the document turns it on.
  bool auto_deploy = false;
  std::vector<Container> containers;
  std::optional<Autoscaler> autoscaler;
  std::optional<PodScheduling> pod_scheduling;
  std::map<std::string, Threshold> thresholds;  // by resource name
};

struct WorkloadOptimizerStatus {
  std::string state;
};

struct WorkloadOptimizer {
  TypeMeta type_meta;
  platform::value::Value metadata;
  WorkloadOptimizerSpec spec;
  WorkloadOptimizerStatus status;

  // The metadata's namespace, or "".
  std::string Namespace() const;
};

struct WorkloadOptimizerList {
  TypeMeta type_meta;
  platform::value::Value metadata;
  std::vector<WorkloadOptimizer> items;
};

struct WorkloadResource {
  std::string kind;
};

// Switches and intervals are kept as strings, so a key left out stays distinct from one written as
// "false".
struct AgentConfig {
  TypeMeta type_meta;
  std::string auto_discovery;
  std::vector<std::string> allow_namespaces;
  std::vector<std::string> deny_namespaces;
  std::string workload_sync_interval;
  std::string collect_labels;
  std::string inactive_workloads_gc;
  std::string watch_workload_resources;
  std::vector<WorkloadResource> workload_resources;
};

// The pointer is unnamed and only its type matters: it picks the overload for one struct. Each
// struct above has one, and PatchTargetRef shares TargetRef's because it is an alias. A new struct
// needs an overload of its own to be described in the same way.
const platform::value::RecordType& DescribeRecord(const TypeMeta*);
const platform::value::RecordType& DescribeRecord(const TargetRef*);
const platform::value::RecordType& DescribeRecord(const WorkloadSettings*);
const platform::value::RecordType& DescribeRecord(const CommonResource*);
const platform::value::RecordType& DescribeRecord(const RequestsSettings*);
const platform::value::RecordType& DescribeRecord(const LimitsSettings*);
const platform::value::RecordType& DescribeRecord(const ResourceSettings*);
const platform::value::RecordType& DescribeRecord(const Container*);
const platform::value::RecordType& DescribeRecord(const AutoscalerIdentifier*);
const platform::value::RecordType& DescribeRecord(const AutoscalerContainerResource*);
const platform::value::RecordType& DescribeRecord(const AutoscalerObject*);
const platform::value::RecordType& DescribeRecord(const AutoscalerResource*);
const platform::value::RecordType& DescribeRecord(const AutoscalerTarget*);
const platform::value::RecordType& DescribeRecord(const AutoscalerMetrics*);
const platform::value::RecordType& DescribeRecord(const Autoscaler*);
const platform::value::RecordType& DescribeRecord(const PodSchedulingNodeAffinity*);
const platform::value::RecordType& DescribeRecord(const PodSchedulingInstanceCategories*);
const platform::value::RecordType& DescribeRecord(const PodScheduling*);
const platform::value::RecordType& DescribeRecord(const Threshold*);
const platform::value::RecordType& DescribeRecord(const WorkloadOptimizerSpec*);
const platform::value::RecordType& DescribeRecord(const WorkloadOptimizerStatus*);
const platform::value::RecordType& DescribeRecord(const WorkloadOptimizer*);
const platform::value::RecordType& DescribeRecord(const WorkloadOptimizerList*);
const platform::value::RecordType& DescribeRecord(const WorkloadResource*);
const platform::value::RecordType& DescribeRecord(const AgentConfig*);

}  // namespace veltrane_agent::api::v1
