// The records of the service's management endpoints: cluster configuration,
// workload configuration and summary, and the patches of a workload.
//
// Every field is always written (no field is left out when empty), and the
// client sends and reads them as they are: the service's schema documents
// defaults, but the client applies none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/record.h"
#include "platform/value/value.h"

namespace veltrane_sdk::api::management::model {

struct ClusterConfigCategoryValue {
  std::string title;
  std::string value;
  std::string cpu_memory_ratio;
};

struct ClusterConfigNodeInstances {
  // The node label holding the instance category.
  std::string category_key;
  std::vector<ClusterConfigCategoryValue> category_values;
};

struct ClusterConfig {
  ClusterConfigNodeInstances node_instances;
};

struct WorkloadSummary {
  bool view_only = false;
  bool managed_in_cluster = false;
};

struct WorkloadConfigSchedule {
  std::string expression;
};

struct WorkloadConfigAutoDeployThreshold {
  std::string unit;
  std::string percent;
};

struct WorkloadConfigAutoDeployThresholds {
  WorkloadConfigAutoDeployThreshold cpu;
  WorkloadConfigAutoDeployThreshold memory;
};

struct WorkloadConfigAutoDeploy {
  std::optional<bool> enabled;  // null when unset
  WorkloadConfigAutoDeployThresholds thresholds;
};

struct WorkloadConfigPodSchedulingInstanceCategories {
  std::string node_affinity_type;
  int64_t node_affinity_weight = 0;
};

struct WorkloadConfigPodScheduling {
  std::string scheduling_optimization_policy;
  WorkloadConfigPodSchedulingInstanceCategories instance_categories;
};

struct WorkloadConfigResource {
  std::string optimization_goal;
};

struct WorkloadConfigHPATarget {
  std::string target_utilization_min;
  std::string target_utilization_max;
};

struct WorkloadConfigHPA {
  bool enabled = false;  // read-only
  WorkloadConfigHPATarget cpu;
  WorkloadConfigHPATarget memory;
};

struct WorkloadConfigContainerResource {
  std::string optimization_policy;
  std::string requests_min;
  std::string requests_max;
  std::string requests_patch_path;
  std::string limits_min;
  std::string limits_max;
  std::string limits_patch_path;
  std::string limit_request_ratio;
};

struct WorkloadConfigContainer {
  std::string name;
  WorkloadConfigContainerResource cpu;
  WorkloadConfigContainerResource memory;
};

// What ApplyWorkloadConfig sends: a dedicated apply representation gives
// the patch body. The read records below refuse, since sending a read
// record back would overwrite read-only and defaulted fields.
class WorkloadConfigApplyConfiguration {
 public:
  virtual ~WorkloadConfigApplyConfiguration() = default;
  virtual platform::value::Value AsApplyPatch() const = 0;
};

struct WorkloadConfig : WorkloadConfigApplyConfiguration {
  WorkloadConfigSchedule schedule;
  WorkloadConfigAutoDeploy auto_deploy;
  WorkloadConfigPodScheduling pod_scheduling;
  WorkloadConfigResource cpu;
  WorkloadConfigResource memory;
  WorkloadConfigHPA hpa;
  std::vector<WorkloadConfigContainer> containers;

  // Stops the process: a read record is no apply representation.
  platform::value::Value AsApplyPatch() const override;
};

struct WorkloadPatch {
  std::string title;
  std::string filename;
  std::string command;
  std::string data;
};

struct WorkloadPatches {
  bool node_affinity_preview_available = false;  // read-only
  std::vector<WorkloadPatch> patches;
};

// The answers, each one JSON object holding its parts' fields inline.
struct GetClusterConfigOK {
  ClusterConfig cluster_config;
};
struct GetWorkloadConfigOK : WorkloadConfigApplyConfiguration {
  WorkloadSummary workload_summary;
  WorkloadConfig workload_config;
  platform::value::Value AsApplyPatch() const override;  // stops the process
};
struct GetWorkloadPatchesOK {
  WorkloadPatches workload_patches;
};
struct ApplyWorkloadConfigOK : WorkloadConfigApplyConfiguration {
  WorkloadConfig workload_config;
  platform::value::Value AsApplyPatch() const override;  // stops the process
};

// Any JSON value as the apply patch body.
class ApplyPatch final : public WorkloadConfigApplyConfiguration {
 public:
  explicit ApplyPatch(platform::value::Value body) : body_(std::move(body)) {}
  platform::value::Value AsApplyPatch() const override { return body_; }

 private:
  platform::value::Value body_;
};

const platform::value::RecordType& DescribeRecord(const ClusterConfigCategoryValue*);
const platform::value::RecordType& DescribeRecord(const ClusterConfigNodeInstances*);
const platform::value::RecordType& DescribeRecord(const ClusterConfig*);
const platform::value::RecordType& DescribeRecord(const WorkloadSummary*);
const platform::value::RecordType& DescribeRecord(const WorkloadConfigSchedule*);
const platform::value::RecordType& DescribeRecord(const WorkloadConfigAutoDeployThreshold*);
const platform::value::RecordType& DescribeRecord(const WorkloadConfigAutoDeployThresholds*);
const platform::value::RecordType& DescribeRecord(const WorkloadConfigAutoDeploy*);
const platform::value::RecordType& DescribeRecord(const WorkloadConfigPodSchedulingInstanceCategories*);
const platform::value::RecordType& DescribeRecord(const WorkloadConfigPodScheduling*);
const platform::value::RecordType& DescribeRecord(const WorkloadConfigResource*);
const platform::value::RecordType& DescribeRecord(const WorkloadConfigHPATarget*);
const platform::value::RecordType& DescribeRecord(const WorkloadConfigHPA*);
const platform::value::RecordType& DescribeRecord(const WorkloadConfigContainerResource*);
const platform::value::RecordType& DescribeRecord(const WorkloadConfigContainer*);
const platform::value::RecordType& DescribeRecord(const WorkloadConfig*);
const platform::value::RecordType& DescribeRecord(const WorkloadPatch*);
const platform::value::RecordType& DescribeRecord(const WorkloadPatches*);
const platform::value::RecordType& DescribeRecord(const GetClusterConfigOK*);
const platform::value::RecordType& DescribeRecord(const GetWorkloadConfigOK*);
const platform::value::RecordType& DescribeRecord(const GetWorkloadPatchesOK*);
const platform::value::RecordType& DescribeRecord(const ApplyWorkloadConfigOK*);

}  // namespace veltrane_sdk::api::management::model
