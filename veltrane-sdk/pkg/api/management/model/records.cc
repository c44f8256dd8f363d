/*
 * Describes the management records to the value library, tying each C++ member to its JSON key.
 * Each DescribeRecord overload builds its description once, on first use, and returns the same
 * object from then on. Small records are nested as named fields of larger ones, while the answer
 * records embed their parts inline, so an answer is one flat object at its top level. The records
 * that were read from the service also implement the apply interface here, but only to stop the
 * process when asked for a patch body.
 */
#include "veltrane-sdk/pkg/api/management/model/records.h"

#include <cstdio>
#include <cstdlib>

#include "platform/core/defect.h"

namespace veltrane_sdk::api::management::model {

namespace value = platform::value;

namespace {

// The noreturn mark lets the three overrides below end without returning a Value. It is also a
// promise to the compiler: Defect must not come back, or behaviour is undefined.
[[noreturn]] void NotAnApplyRepresentation() {
  platform::core::Defect("Do not use WorkloadConfig as an apply representation");
}

}  // namespace

// These records derive from the apply interface, so passing one where a patch body is wanted
// compiles and the refusal comes only at run time. The message names WorkloadConfig whichever of
// the three was called. A caller with a body to send can wrap it in ApplyPatch.
value::Value WorkloadConfig::AsApplyPatch() const { NotAnApplyRepresentation(); }
value::Value GetWorkloadConfigOK::AsApplyPatch() const { NotAnApplyRepresentation(); }
value::Value ApplyWorkloadConfigOK::AsApplyPatch() const { NotAnApplyRepresentation(); }

// The pointer parameter is unnamed and never read; its type alone picks the overload, so a null
// pointer of the right type is enough. The same holds for the overloads below.
const value::RecordType& DescribeRecord(const ClusterConfigCategoryValue*) {
  // A function-local static is initialised once, even when several threads arrive together, and
  // lives until the program ends, so the returned reference can be kept. All three members here
  // are strings, so a member paired with the wrong key would still compile.
  static const value::RecordType type =
      value::RecordBuilder<ClusterConfigCategoryValue>("management.ClusterConfigCategoryValue")
          .Field("Title", &ClusterConfigCategoryValue::title, R"(json:"title")")
          .Field("Value", &ClusterConfigCategoryValue::value, R"(json:"value")")
          .Field("CPUMemoryRatio", &ClusterConfigCategoryValue::cpu_memory_ratio, R"(json:"cpuMemoryRatio")")
          .Build();
  return type;
}

// One label key applies to the whole list: categoryKey stands beside categoryValues, not inside
// each value, as in {"categoryKey": "k", "categoryValues": [{"title": "t", "value": "v",
// "cpuMemoryRatio": "r"}]}.
const value::RecordType& DescribeRecord(const ClusterConfigNodeInstances*) {
  static const value::RecordType type =
      value::RecordBuilder<ClusterConfigNodeInstances>("management.ClusterConfigNodeInstances")
          .Field("CategoryKey", &ClusterConfigNodeInstances::category_key, R"(json:"categoryKey")")
          .Field("CategoryValues", &ClusterConfigNodeInstances::category_values, R"(json:"categoryValues")")
          .Build();
  return type;
}

// The wrapper adds a level of nesting: the label key is reached as nodeInstances.categoryKey, not
// at the top.
const value::RecordType& DescribeRecord(const ClusterConfig*) {
  static const value::RecordType type =
      value::RecordBuilder<ClusterConfig>("management.ClusterConfig")
          .Field("NodeInstances", &ClusterConfig::node_instances, R"(json:"nodeInstances")")
          .Build();
  return type;
}

// These two flags appear on the wire only as part of GetWorkloadConfigOK, which embeds this record
// beside the configuration. Their keys must therefore stay distinct from those of WorkloadConfig.
const value::RecordType& DescribeRecord(const WorkloadSummary*) {
  static const value::RecordType type =
      value::RecordBuilder<WorkloadSummary>("management.WorkloadSummary")
          .Field("ViewOnly", &WorkloadSummary::view_only, R"(json:"viewOnly")")
          .Field("ManagedInCluster", &WorkloadSummary::managed_in_cluster, R"(json:"managedInCluster")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const WorkloadConfigSchedule*) {
  static const value::RecordType type =
      value::RecordBuilder<WorkloadConfigSchedule>("management.WorkloadConfigSchedule")
          .Field("Expression", &WorkloadConfigSchedule::expression, R"(json:"expression")")
          .Build();
  return type;
}

// The percentage is a string member, so it travels as JSON text such as "10" rather than the
// number 10; changing the member's type would change the wire format.
const value::RecordType& DescribeRecord(const WorkloadConfigAutoDeployThreshold*) {
  static const value::RecordType type =
      value::RecordBuilder<WorkloadConfigAutoDeployThreshold>("management.WorkloadConfigAutoDeployThreshold")
          .Field("Unit", &WorkloadConfigAutoDeployThreshold::unit, R"(json:"unit")")
          .Field("Percent", &WorkloadConfigAutoDeployThreshold::percent, R"(json:"percent")")
          .Build();
  return type;
}

// CPU and memory share one threshold type, so only the key tells them apart: cpu.percent and
// memory.percent are separate settings.
const value::RecordType& DescribeRecord(const WorkloadConfigAutoDeployThresholds*) {
  static const value::RecordType type =
      value::RecordBuilder<WorkloadConfigAutoDeployThresholds>("management.WorkloadConfigAutoDeployThresholds")
          .Field("CPU", &WorkloadConfigAutoDeployThresholds::cpu, R"(json:"cpu")")
          .Field("Memory", &WorkloadConfigAutoDeployThresholds::memory, R"(json:"memory")")
          .Build();
  return type;
}

// The enabled member is optional, which gives three states on the wire: true, false, and null for
// unset. A plain bool would merge unset with false.
const value::RecordType& DescribeRecord(const WorkloadConfigAutoDeploy*) {
  static const value::RecordType type =
      value::RecordBuilder<WorkloadConfigAutoDeploy>("management.WorkloadConfigAutoDeploy")
          .Field("Enabled", &WorkloadConfigAutoDeploy::enabled, R"(json:"enabled")")
          .Field("Thresholds", &WorkloadConfigAutoDeploy::thresholds, R"(json:"thresholds")")
          .Build();
  return type;
}

// Unlike the many numeric-looking settings here that are kept as text, the weight is a real 64-bit
// integer and starts at 0, so an untouched record sends 0.
const value::RecordType& DescribeRecord(const WorkloadConfigPodSchedulingInstanceCategories*) {
  static const value::RecordType type =
      value::RecordBuilder<WorkloadConfigPodSchedulingInstanceCategories>(
          "management.WorkloadConfigPodSchedulingInstanceCategories")
          .Field("NodeAffinityType", &WorkloadConfigPodSchedulingInstanceCategories::node_affinity_type,
                 R"(json:"nodeAffinityType")")
          .Field("NodeAffinityWeight", &WorkloadConfigPodSchedulingInstanceCategories::node_affinity_weight,
                 R"(json:"nodeAffinityWeight")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const WorkloadConfigPodScheduling*) {
  static const value::RecordType type =
      value::RecordBuilder<WorkloadConfigPodScheduling>("management.WorkloadConfigPodScheduling")
          .Field("SchedulingOptimizationPolicy", &WorkloadConfigPodScheduling::scheduling_optimization_policy,
                 R"(json:"schedulingOptimizationPolicy")")
          .Field("InstanceCategories", &WorkloadConfigPodScheduling::instance_categories,
                 R"(json:"instanceCategories")")
          .Build();
  return type;
}

// Serves both the cpu and memory keys at workload level. It holds just a goal; the request and
// limit bounds belong to the separate per-container resource record.
const value::RecordType& DescribeRecord(const WorkloadConfigResource*) {
  static const value::RecordType type =
      value::RecordBuilder<WorkloadConfigResource>("management.WorkloadConfigResource")
          .Field("OptimizationGoal", &WorkloadConfigResource::optimization_goal, R"(json:"optimizationGoal")")
          .Build();
  return type;
}

// Both bounds are text and are passed on as given; nothing here checks that the minimum is not
// above the maximum.
const value::RecordType& DescribeRecord(const WorkloadConfigHPATarget*) {
  static const value::RecordType type =
      value::RecordBuilder<WorkloadConfigHPATarget>("management.WorkloadConfigHPATarget")
          .Field("TargetUtilizationMin", &WorkloadConfigHPATarget::target_utilization_min,
                 R"(json:"targetUtilizationMin")")
          .Field("TargetUtilizationMax", &WorkloadConfigHPATarget::target_utilization_max,
                 R"(json:"targetUtilizationMax")")
          .Build();
  return type;
}

// Here enabled is a plain bool, unlike the optional one in the auto-deploy record, so this record
// cannot express unset: an untouched value reads as false.
const value::RecordType& DescribeRecord(const WorkloadConfigHPA*) {
  static const value::RecordType type = value::RecordBuilder<WorkloadConfigHPA>("management.WorkloadConfigHPA")
                                            .Field("Enabled", &WorkloadConfigHPA::enabled, R"(json:"enabled")")
                                            .Field("CPU", &WorkloadConfigHPA::cpu, R"(json:"cpu")")
                                            .Field("Memory", &WorkloadConfigHPA::memory, R"(json:"memory")")
                                            .Build();
  return type;
}

// All eight members are strings, so the compiler cannot notice a minimum tied to a maximum's key,
// or a requests member tied to a limits key. Check each member against its key when editing this
// list.
const value::RecordType& DescribeRecord(const WorkloadConfigContainerResource*) {
  static const value::RecordType type =
      value::RecordBuilder<WorkloadConfigContainerResource>("management.WorkloadConfigContainerResource")
          .Field("OptimizationPolicy", &WorkloadConfigContainerResource::optimization_policy,
                 R"(json:"optimizationPolicy")")
          .Field("RequestsMin", &WorkloadConfigContainerResource::requests_min, R"(json:"requestsMin")")
          .Field("RequestsMax", &WorkloadConfigContainerResource::requests_max, R"(json:"requestsMax")")
          .Field("RequestsPatchPath", &WorkloadConfigContainerResource::requests_patch_path,
                 R"(json:"requestsPatchPath")")
          .Field("LimitsMin", &WorkloadConfigContainerResource::limits_min, R"(json:"limitsMin")")
          .Field("LimitsMax", &WorkloadConfigContainerResource::limits_max, R"(json:"limitsMax")")
          .Field("LimitsPatchPath", &WorkloadConfigContainerResource::limits_patch_path, R"(json:"limitsPatchPath")")
          .Field("LimitRequestRatio", &WorkloadConfigContainerResource::limit_request_ratio,
                 R"(json:"limitRequestRatio")")
          .Build();
  return type;
}

// The cpu and memory keys here hold the container resource record with its bounds and patch paths,
// whereas the same keys one level up in WorkloadConfig hold only an optimisation goal. The
// container is identified by its name field within a list, not by a map key.
const value::RecordType& DescribeRecord(const WorkloadConfigContainer*) {
  static const value::RecordType type =
      value::RecordBuilder<WorkloadConfigContainer>("management.WorkloadConfigContainer")
          .Field("Name", &WorkloadConfigContainer::name, R"(json:"name")")
          .Field("CPU", &WorkloadConfigContainer::cpu, R"(json:"cpu")")
          .Field("Memory", &WorkloadConfigContainer::memory, R"(json:"memory")")
          .Build();
  return type;
}

// Lists just the data members; the apply interface the record inherits from has no data and so
// adds nothing to the JSON. Two answer records embed this one, so a field added here shows up at
// the top level of both.
const value::RecordType& DescribeRecord(const WorkloadConfig*) {
  static const value::RecordType type =
      value::RecordBuilder<WorkloadConfig>("management.WorkloadConfig")
          .Field("Schedule", &WorkloadConfig::schedule, R"(json:"schedule")")
          .Field("AutoDeploy", &WorkloadConfig::auto_deploy, R"(json:"autoDeploy")")
          .Field("PodScheduling", &WorkloadConfig::pod_scheduling, R"(json:"podScheduling")")
          .Field("CPU", &WorkloadConfig::cpu, R"(json:"cpu")")
          .Field("Memory", &WorkloadConfig::memory, R"(json:"memory")")
          .Field("HPA", &WorkloadConfig::hpa, R"(json:"hpa")")
          .Field("Containers", &WorkloadConfig::containers, R"(json:"containers")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const WorkloadPatch*) {
  static const value::RecordType type = value::RecordBuilder<WorkloadPatch>("management.WorkloadPatch")
                                            .Field("Title", &WorkloadPatch::title, R"(json:"title")")
                                            .Field("Filename", &WorkloadPatch::filename, R"(json:"filename")")
                                            .Field("Command", &WorkloadPatch::command, R"(json:"command")")
                                            .Field("Data", &WorkloadPatch::data, R"(json:"data")")
                                            .Build();
  return type;
}

// The patches are nested as a list under their own key, next to the preview flag, and each entry
// carries its own title, filename, command and data.
const value::RecordType& DescribeRecord(const WorkloadPatches*) {
  static const value::RecordType type =
      value::RecordBuilder<WorkloadPatches>("management.WorkloadPatches")
          .Field("NodeAffinityPreviewAvailable", &WorkloadPatches::node_affinity_preview_available,
                 R"(json:"nodeAffinityPreviewAvailable")")
          .Field("Patches", &WorkloadPatches::patches, R"(json:"patches")")
          .Build();
  return type;
}

// Embedding with ",inline" adds no key for the member itself: the answer is {"nodeInstances":
// ...}, not {"clusterConfig": {"nodeInstances": ...}}. Using Field here would add that extra level
// and no longer match the flat answer.
const value::RecordType& DescribeRecord(const GetClusterConfigOK*) {
  static const value::RecordType type = value::RecordBuilder<GetClusterConfigOK>("management.GetClusterConfigOK")
                                            .Embed(&GetClusterConfigOK::cluster_config, R"(json:",inline")")
                                            .Build();
  return type;
}

// Two parts share one object, so viewOnly and managedInCluster sit beside schedule, autoDeploy and
// the other configuration keys. A key added to one part must not already exist in the other.
const value::RecordType& DescribeRecord(const GetWorkloadConfigOK*) {
  static const value::RecordType type = value::RecordBuilder<GetWorkloadConfigOK>("management.GetWorkloadConfigOK")
                                            .Embed(&GetWorkloadConfigOK::workload_summary, R"(json:",inline")")
                                            .Embed(&GetWorkloadConfigOK::workload_config, R"(json:",inline")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const GetWorkloadPatchesOK*) {
  static const value::RecordType type = value::RecordBuilder<GetWorkloadPatchesOK>("management.GetWorkloadPatchesOK")
                                            .Embed(&GetWorkloadPatchesOK::workload_patches, R"(json:",inline")")
                                            .Build();
  return type;
}

// The answer to an apply has the configuration's keys but not the summary's two flags, so code
// that needs those must take them from GetWorkloadConfigOK.
const value::RecordType& DescribeRecord(const ApplyWorkloadConfigOK*) {
  static const value::RecordType type = value::RecordBuilder<ApplyWorkloadConfigOK>("management.ApplyWorkloadConfigOK")
                                            .Embed(&ApplyWorkloadConfigOK::workload_config, R"(json:",inline")")
                                            .Build();
  return type;
}

}  // namespace veltrane_sdk::api::management::model
