// The Application record: the experiment product's short description of an
// application to tune: where its resources come from, which of their
// settings may change, how load is put on it (scenarios) and what is to be
// improved (objectives made of goals). Defaulting fills in the
// conventional parts of such a description.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "benchvale-controller/pkg/api/v1beta2/types.h"
#include "platform/kube/quantity.h"
#include "platform/value/record.h"

namespace benchvale_controller::application::api::apps::v1alpha1 {

// "apps.tunora." followed by the product domain.
std::string GroupName();
inline constexpr std::string_view kVersion = "v1alpha1";
std::string APIVersion();

// The resource filter of the gathering library, embedded inline.
struct ResourceMetaFilter {
  std::string group;
  std::string version;
  std::string kind;
  std::string namespace_;
  std::string name;
  std::string label_selector;
  std::string annotation_selector;
  bool invert_match = false;
};

struct ContainerResources {
  ResourceMetaFilter filter;
  std::string selector;
  std::string container_name;
  std::string path;
  std::vector<std::string> resources;
  bool create_if_not_present = false;
  // Kubernetes limit-range items, kept as they came.
  platform::value::Value container_limit_range;

  void Default();
};

struct Replicas {
  ResourceMetaFilter filter;
  std::string selector;
  std::string path;
  bool create_if_not_present = false;

  void Default();
};

struct EnvironmentVariable {
  ResourceMetaFilter filter;
  std::string variable_name;
  std::string container_name;
  std::string path;
  std::string value_prefix;
  std::string value_suffix;
  std::vector<std::string> values;

  void Default();
};

struct Parameter {
  std::optional<ContainerResources> container_resources;
  std::optional<Replicas> replicas;
  std::optional<EnvironmentVariable> environment_variable;

  void Default();
};

struct Ingress {
  std::string url;
};

struct VeltraneScenario {
  std::string test_case;
  std::string test_case_file;
};

struct LocustScenario {
  std::string locustfile;
  std::optional<int64_t> users;
  std::optional<int64_t> spawn_rate;
  std::optional<::benchvale_controller::api::v1beta2::Duration> run_time;
};

struct K6Scenario {
  std::string script;
};

struct JMeterScenario {
  std::string test_plan;
  std::vector<std::string> args;
};

struct CustomScenario {
  bool use_push_gateway = false;
  // A Kubernetes pod template, kept as it came.
  platform::value::Value pod_template;
  int32_t initial_delay_seconds = 0;
  int32_t approximate_runtime_seconds = 0;
  std::string image;
};

struct Scenario {
  std::string name;
  std::optional<VeltraneScenario> veltrane;
  std::optional<LocustScenario> locust;
  std::optional<K6Scenario> k6;
  std::optional<JMeterScenario> jmeter;
  std::optional<CustomScenario> custom;

  void Default();
};

struct RequestsGoal {
  std::string selector;
  std::map<std::string, platform::kube::Quantity> weights;
};

struct PrometheusGoal {
  std::string query;
  std::string url;
  bool maximize = false;
};

struct DatadogGoal {
  std::string query;
  std::string aggregator;
  bool maximize = false;
};

struct Goal {
  std::string name;
  std::optional<platform::kube::Quantity> max;
  std::optional<platform::kube::Quantity> min;
  std::optional<bool> optimize;
  std::optional<RequestsGoal> requests;
  std::optional<std::string> latency;
  std::optional<std::string> error_rate;
  std::optional<std::string> duration;
  std::optional<PrometheusGoal> prometheus;
  std::optional<DatadogGoal> datadog;
  // In-memory marks, never written.
  bool implemented = false;
  bool ignorable = false;

  void Default();
};

struct Objective {
  std::string name;
  std::vector<Goal> goals;

  void Default();
};

struct Application {
  ::benchvale_controller::api::v1beta2::TypeMeta type_meta;
  ::benchvale_controller::api::v1beta2::ObjectMeta metadata;
  // Resource sources: argument texts or objects with one source-kind key,
  // kept as they were written.
  platform::value::Value resources;
  std::vector<Parameter> configuration;
  std::optional<Ingress> ingress;
  std::vector<Scenario> scenarios;
  std::vector<Objective> objectives;

  void Default();
};

// The canonical latency statistic a text names, or "".
std::string FixLatency(std::string_view text);
// The resource weights a goal name implies, or none.
std::map<std::string, platform::kube::Quantity> DefaultCostWeights(std::string_view name);

const platform::value::RecordType& DescribeRecord(const ResourceMetaFilter*);
const platform::value::RecordType& DescribeRecord(const ContainerResources*);
const platform::value::RecordType& DescribeRecord(const Replicas*);
const platform::value::RecordType& DescribeRecord(const EnvironmentVariable*);
const platform::value::RecordType& DescribeRecord(const Parameter*);
const platform::value::RecordType& DescribeRecord(const Ingress*);
const platform::value::RecordType& DescribeRecord(const VeltraneScenario*);
const platform::value::RecordType& DescribeRecord(const LocustScenario*);
const platform::value::RecordType& DescribeRecord(const K6Scenario*);
const platform::value::RecordType& DescribeRecord(const JMeterScenario*);
const platform::value::RecordType& DescribeRecord(const CustomScenario*);
const platform::value::RecordType& DescribeRecord(const Scenario*);
const platform::value::RecordType& DescribeRecord(const RequestsGoal*);
const platform::value::RecordType& DescribeRecord(const PrometheusGoal*);
const platform::value::RecordType& DescribeRecord(const DatadogGoal*);
const platform::value::RecordType& DescribeRecord(const Goal*);
const platform::value::RecordType& DescribeRecord(const Objective*);
const platform::value::RecordType& DescribeRecord(const Application*);

}  // namespace benchvale_controller::application::api::apps::v1alpha1
