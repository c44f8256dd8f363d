// Cluster records (the cluster that runs the agent, its list entries and
// the API resources known in it) and the account-wide configuration.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/result.h"
#include "platform/value/record.h"
#include "veltrane-sdk/pkg/model/common.h"
#include "veltrane-sdk/pkg/model/status.h"

namespace veltrane_sdk::model {

// Status of a cluster, with its data held here and the shared logic in Status. The members are
// public so that DescribeRecord can take pointers to them.
class ClusterStatus : public Status {
 public:
  State phase;
  std::vector<Condition> conditions;

  // HeartBeat marks the cluster active.
  platform::core::Status Apply(const std::vector<StatusChange>& changes,
                               const platform::value::TimeValue& now) override;
  // Returns false and changes nothing when the created condition is True already.
  bool SetCreated(const platform::value::TimeValue& now) override;

 protected:
  // These four overrides give the base class its way to phase and conditions. They return
  // references to the members themselves, so a write through the first two changes this object.
  State& phase_ref() override { return phase; }
  std::vector<Condition>& conditions_ref() override { return conditions; }
  const State& phase_ref() const override { return phase; }
  const std::vector<Condition>& conditions_ref() const override { return conditions; }
};

struct VeltraneProduct {
  std::string name;
  std::string version;
};

struct VeltraneInfo {
  std::vector<VeltraneProduct> products;
};

struct KubernetesInfo {
  std::string version;
  std::string system_namespace_uid;
  std::string provider;
};

struct AutoScalerInfo {
  std::string name;
  std::string version;
};

struct InstanceCategory {
  std::string name;
  std::string title;
  // Written even when it is 0, since its tag has no omitempty.
  float memory_cpu_ratio = 0;
};

struct InstanceInfo {
  std::string category_key;
  std::vector<InstanceCategory> category_values;
};

struct Node {
  std::string name;
  Labels labels;
};

struct Cluster {
  std::string name;
  Labels labels;
  Annotations annotations;
  VeltraneInfo veltrane;
  KubernetesInfo kubernetes;
  // Optional so that a cluster without an auto scaler differs from one whose auto scaler has empty
  // texts; when absent, the key is left out.
  std::optional<AutoScalerInfo> auto_scaler;
  std::optional<InstanceInfo> node_instances;
  // A plain vector is enough here: an empty list is left out of the JSON, so null never has to be
  // told apart from empty.
  std::vector<Node> nodes;
  ClusterStatus status;
};

struct ClusterForm {
  std::string name;
  Labels labels;
};

struct ClusterItem {
  std::string reference;
  std::string name;
  State state;
  Labels labels;
};

struct ClusterIndex {
  // Absent and empty differ: an absent list is written as null, an empty one as a list without
  // items.
  std::optional<std::vector<ClusterItem>> clusters;
};

// Read with its own rule: a document without "apiVersion" takes it from
// "group" and "version" (see DescribeRecord).
struct APIResource {
  std::string name;
  std::string singular_name;
  std::string api_version;
  std::string kind;
  bool namespaced = false;
  std::vector<std::string> short_names;
};

struct ClusterAPIResources {
  std::optional<std::vector<APIResource>> resources;
};

struct ClusterPreferredResource {
  std::string group_version;
  // Keyed "resources" in JSON. An entry without "apiVersion" falls back on its own "group" and
  // "version", not on the group_version above.
  std::optional<std::vector<APIResource>> api_resources;
};

struct Configuration {
  // Optional keeps a cost of zero apart from a cost that was not set.
  std::optional<double> cost_cpu_core_per_hour;
  std::optional<double> cost_memory_gibibyte_per_hour;
};

// One overload for each record, chosen by the pointer's type. A new record needs its declaration
// here and its table in the source file.
const platform::value::RecordType& DescribeRecord(const ClusterStatus*);
const platform::value::RecordType& DescribeRecord(const VeltraneProduct*);
const platform::value::RecordType& DescribeRecord(const VeltraneInfo*);
const platform::value::RecordType& DescribeRecord(const KubernetesInfo*);
const platform::value::RecordType& DescribeRecord(const AutoScalerInfo*);
const platform::value::RecordType& DescribeRecord(const InstanceCategory*);
const platform::value::RecordType& DescribeRecord(const InstanceInfo*);
const platform::value::RecordType& DescribeRecord(const Node*);
const platform::value::RecordType& DescribeRecord(const Cluster*);
const platform::value::RecordType& DescribeRecord(const ClusterForm*);
const platform::value::RecordType& DescribeRecord(const ClusterItem*);
const platform::value::RecordType& DescribeRecord(const ClusterIndex*);
const platform::value::RecordType& DescribeRecord(const APIResource*);
const platform::value::RecordType& DescribeRecord(const ClusterAPIResources*);
const platform::value::RecordType& DescribeRecord(const ClusterPreferredResource*);
const platform::value::RecordType& DescribeRecord(const Configuration*);

}  // namespace veltrane_sdk::model
