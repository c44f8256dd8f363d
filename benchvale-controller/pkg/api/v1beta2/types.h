// The experiment tooling's cluster records, as experiment manifests hold
// them: an Experiment names its tunable parameters, the metrics each trial
// measures, the patch templates that apply one set of parameter values to
// the application and a template of its trials; a Trial is one run under
// one set of values (its assignments), with its setup tasks, its run Job
// and, once measured, its values.
//
// The Kubernetes core types that the records only carry (volumes,
// environment variables, policy rules, a Job template, a namespace spec)
// are kept as generic data, so that every key of a manifest survives.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/result.h"
#include "platform/kube/gvk.h"
#include "platform/kube/quantity.h"
#include "platform/value/record.h"
#include "platform/value/slice.h"

namespace benchvale_controller::api::v1beta2 {

// "tunora." followed by the product domain.
std::string GroupName();
inline constexpr std::string_view kVersion = "v1beta2";
// GroupName() + "/" + kVersion.
std::string APIVersion();

// A key of the tooling's vocabulary: the product domain, "/" and suffix.
std::string ProductKey(std::string_view suffix);

// Label, annotation and condition keys of the vocabulary.
std::string LabelExperiment();           // "/experiment"
std::string LabelTrial();                // "/trial"
std::string LabelTrialRole();            // "/trial-role"
std::string LabelSetupMode();            // "/setup-mode"
std::string LabelApplication();          // "/application"
std::string LabelScenario();             // "/scenario"
std::string AnnotationInitializer();     // "/initializer"
std::string AnnotationReportTrialURL();  // "/report-trial-url"
// "serverFinalizer." followed by the product domain.
std::string ServerFinalizer();

// The trial condition types.
std::string TrialSetupCreated();
std::string TrialSetupDeleted();
std::string TrialPatched();
std::string TrialReady();
std::string TrialObserved();
std::string TrialComplete();
std::string TrialFailed();

struct TypeMeta {
  std::string api_version;
  std::string kind;
};

// A metav1.Time: an RFC 3339 text, null when zero.
struct Time {
  std::optional<platform::value::TimeValue> time;
  bool IsZero() const { return !time; }
  friend bool operator==(const Time&, const Time&) = default;
};

// A metav1.Duration: Go's duration text ("1m30s").
struct Duration {
  std::chrono::nanoseconds value{0};
  friend bool operator==(const Duration&, const Duration&) = default;
};

struct ObjectMeta {
  std::string name;
  std::string generate_name;
  std::string namespace_;
  std::string uid;
  std::string resource_version;
  int64_t generation = 0;
  Time creation_timestamp;
  std::optional<Time> deletion_timestamp;
  std::map<std::string, std::string> labels;
  std::map<std::string, std::string> annotations;
  // Owner references and managed fields, kept as they came.
  platform::value::Value owner_references;
  std::vector<std::string> finalizers;
};

struct ListMeta {
  std::string resource_version;
  std::string continue_;
  std::optional<int64_t> remaining_item_count;
};

struct LabelSelectorRequirement {
  std::string key;
  std::string operator_;
  std::vector<std::string> values;
};

struct LabelSelector {
  std::map<std::string, std::string> match_labels;
  std::vector<LabelSelectorRequirement> match_expressions;
};

struct ObjectReference {
  std::string kind;
  std::string namespace_;
  std::string name;
  std::string uid;
  std::string api_version;
  std::string resource_version;
  std::string field_path;
};

struct LocalObjectReference {
  std::string name;
};

// A JSON integer (32 bits) or a JSON string.
struct IntOrString {
  bool is_string = false;
  int32_t int_val = 0;
  std::string str_val;

  static IntOrString FromInt(int32_t v) { return {false, v, ""}; }
  static IntOrString FromString(std::string_view s) { return {true, 0, std::string(s)}; }
  std::string String() const { return is_string ? str_val : std::to_string(int_val); }
  friend bool operator==(const IntOrString&, const IntOrString&) = default;
};

// Bytes written to JSON as base64 text.
struct Bytes {
  std::string data;
};

struct Optimization {
  std::string name;
  std::string value;
};

struct Parameter {
  std::string name;
  std::optional<IntOrString> baseline;
  int32_t min = 0;
  int32_t max = 0;
  std::vector<std::string> values;
};

struct OrderConstraint {
  std::string lower_parameter;
  std::string upper_parameter;
};

struct SumConstraintParameter {
  std::string name;
  platform::kube::Quantity weight;
};

struct SumConstraint {
  platform::kube::Quantity bound;
  bool is_upper_bound = false;
  platform::value::Slice<SumConstraintParameter> parameters;
};

struct Constraint {
  std::string name;
  std::optional<OrderConstraint> order;
  std::optional<SumConstraint> sum;
};

inline constexpr std::string_view kMetricKubernetes = "kubernetes";
inline constexpr std::string_view kMetricPrometheus = "prometheus";
inline constexpr std::string_view kMetricDatadog = "datadog";
inline constexpr std::string_view kMetricNewRelic = "newrelic";
inline constexpr std::string_view kMetricJSONPath = "jsonpath";

// The object or objects a Kubernetes metric reads: one object when Name is
// set, else those the selector (written inline) matches.
struct ResourceTarget {
  std::string api_version;
  std::string kind;
  std::string namespace_;
  std::string name;
  // The label selector, written inline beside the other keys.
  std::map<std::string, std::string> match_labels;
  std::vector<LabelSelectorRequirement> match_expressions;

  bool HasSelector() const { return !match_labels.empty() || !match_expressions.empty(); }
  void SetGroupVersionKind(std::string_view group, std::string_view version, std::string_view kind);
  platform::kube::GroupVersionKind GroupVersionKind() const;
  std::pair<std::string, std::string> NamespacedName() const { return {namespace_, name}; }
};

struct Metric {
  std::string name;
  bool minimize = false;
  std::optional<platform::kube::Quantity> min;
  std::optional<platform::kube::Quantity> max;
  std::optional<bool> optimize;
  std::string type;
  std::string query;
  std::string error_query;
  std::string url;
  std::optional<ResourceTarget> target;
};

struct PatchReadinessGate {
  std::string condition_type;
};

inline constexpr std::string_view kPatchJSON = "json";
inline constexpr std::string_view kPatchMerge = "merge";
inline constexpr std::string_view kPatchStrategic = "strategic";

struct PatchTemplate {
  // "json", "merge" or "strategic"; empty means strategic.
  std::string type;
  std::optional<ObjectReference> target_ref;
  std::string patch;
  // Absent and empty differ: absent gives the default readiness check.
  std::optional<std::vector<PatchReadinessGate>> readiness_gates;
};

struct NamespaceTemplateSpec {
  ObjectMeta metadata;
  platform::value::Value spec;
};

struct Assignment {
  std::string name;
  IntOrString value;
};

struct Value {
  std::string name;
  std::string value;
  std::string error;
  int64_t attempts_remaining = 0;
};

struct HelmValueSource {
  struct ParameterSelector {
    std::string name;
  };
  std::optional<ParameterSelector> parameter_ref;
};

struct HelmValue {
  std::string name;
  bool force_string = false;
  IntOrString value;
  std::optional<HelmValueSource> value_from;
};

struct HelmValuesFromSource {
  std::optional<LocalObjectReference> config_map;
};

struct SetupTask {
  std::string name;
  std::string image;
  std::vector<std::string> command;
  std::vector<std::string> args;
  bool skip_create = false;
  bool skip_delete = false;
  platform::value::Value volume_mounts;
  platform::value::Value env;
  std::map<std::string, std::string> labels;
  std::string helm_chart;
  std::string helm_chart_version;
  std::vector<HelmValue> helm_values;
  std::vector<HelmValuesFromSource> helm_values_from;
  std::string helm_repository;
};

struct TrialReadinessGate {
  std::string kind;
  std::string name;
  std::string api_version;
  std::optional<LabelSelector> selector;
  std::vector<std::string> condition_types;
  int32_t initial_delay_seconds = 0;
  int32_t period_seconds = 0;
  int32_t failure_threshold = 0;
};

struct TrialSpec {
  std::optional<ObjectReference> experiment_ref;
  std::vector<Assignment> assignments;
  std::optional<LabelSelector> selector;
  int32_t initial_delay_seconds = 0;
  std::optional<Duration> start_time_offset;
  std::vector<SetupTask> setup_tasks;
  platform::value::Value setup_volumes;
  std::string setup_service_account_name;
  std::string setup_default_cluster_role;
  platform::value::Value setup_default_rules;
  std::optional<Duration> approximate_runtime;
  std::vector<TrialReadinessGate> readiness_gates;
  // A batch/v1 JobTemplateSpec, kept as it came.
  platform::value::Value job_template;
  std::optional<int32_t> ttl_seconds_after_finished;
  std::optional<int32_t> ttl_seconds_after_failure;
  std::vector<Value> values;
};

struct TrialTemplateSpec {
  ObjectMeta metadata;
  TrialSpec spec;
};

struct Condition {
  std::string type;
  std::string status;
  Time last_probe_time;
  Time last_transition_time;
  std::string reason;
  std::string message;
};
using ExperimentCondition = Condition;
using TrialCondition = Condition;

struct ExperimentSpec {
  std::optional<int32_t> replicas;
  std::vector<Optimization> optimization;
  // Always written: null when no document gave them, as a missing list is.
  platform::value::Slice<Parameter> parameters;
  std::vector<Constraint> constraints;
  platform::value::Slice<Metric> metrics;
  std::vector<PatchTemplate> patches;
  std::optional<LabelSelector> namespace_selector;
  std::optional<NamespaceTemplateSpec> namespace_template;
  std::optional<LabelSelector> selector;
  TrialTemplateSpec trial_template;
};

struct ExperimentStatus {
  std::string phase;
  int32_t active_trials = 0;
  std::vector<Condition> conditions;
};

struct Experiment {
  TypeMeta type_meta;
  ObjectMeta metadata;
  ExperimentSpec spec;
  ExperimentStatus status;

  // The replica count: 0 while deleted, else spec.replicas or 1.
  int32_t Replicas() const;
  // A negative count is stored as 0.
  void SetReplicas(int64_t n);
  // spec.selector, or one matching the experiment label with this name.
  LabelSelector TrialSelector() const;
};

struct ExperimentList {
  TypeMeta type_meta;
  ListMeta metadata;
  std::vector<Experiment> items;
};

struct PatchOperation {
  ObjectReference target_ref;
  // A patch media type ("application/strategic-merge-patch+json", ...).
  std::string patch_type;
  Bytes data;
  int64_t attempts_remaining = 0;
};

struct ReadinessCheck {
  ObjectReference target_ref;
  std::optional<LabelSelector> selector;
  std::vector<std::string> condition_types;
  int32_t initial_delay_seconds = 0;
  int32_t period_seconds = 0;
  int32_t attempts_remaining = 0;
  std::optional<Time> last_check_time;
};

struct TrialStatus {
  std::string phase;
  std::string assignments;
  std::string values;
  std::optional<Time> start_time;
  std::optional<Time> completion_time;
  std::vector<Condition> conditions;
  std::vector<PatchOperation> patch_operations;
  std::vector<ReadinessCheck> readiness_checks;
};

struct Trial {
  TypeMeta type_meta;
  ObjectMeta metadata;
  TrialSpec spec;
  TrialStatus status;

  // The experiment of the trial as (namespace, name).
  std::pair<std::string, std::string> ExperimentNamespacedName() const;
  // Whether the initializer annotation holds more than white space.
  bool HasInitializer() const;
  // The first assignment of that name; integer 0 and false when none.
  std::pair<IntOrString, bool> GetAssignment(std::string_view name) const;
  // spec.selector, or one matching this trial's run Job.
  LabelSelector GetJobSelector() const;
};

struct TrialList {
  TypeMeta type_meta;
  ListMeta metadata;
  std::vector<Trial> items;
};

const platform::value::RecordType& DescribeRecord(const TypeMeta*);
const platform::value::RecordType& DescribeRecord(const ObjectMeta*);
const platform::value::RecordType& DescribeRecord(const ListMeta*);
const platform::value::RecordType& DescribeRecord(const LabelSelectorRequirement*);
const platform::value::RecordType& DescribeRecord(const LabelSelector*);
const platform::value::RecordType& DescribeRecord(const ObjectReference*);
const platform::value::RecordType& DescribeRecord(const LocalObjectReference*);
const platform::value::RecordType& DescribeRecord(const Optimization*);
const platform::value::RecordType& DescribeRecord(const Parameter*);
const platform::value::RecordType& DescribeRecord(const OrderConstraint*);
const platform::value::RecordType& DescribeRecord(const SumConstraintParameter*);
const platform::value::RecordType& DescribeRecord(const SumConstraint*);
const platform::value::RecordType& DescribeRecord(const Constraint*);
const platform::value::RecordType& DescribeRecord(const ResourceTarget*);
const platform::value::RecordType& DescribeRecord(const Metric*);
const platform::value::RecordType& DescribeRecord(const PatchReadinessGate*);
const platform::value::RecordType& DescribeRecord(const PatchTemplate*);
const platform::value::RecordType& DescribeRecord(const NamespaceTemplateSpec*);
const platform::value::RecordType& DescribeRecord(const Assignment*);
const platform::value::RecordType& DescribeRecord(const Value*);
const platform::value::RecordType& DescribeRecord(const HelmValueSource::ParameterSelector*);
const platform::value::RecordType& DescribeRecord(const HelmValueSource*);
const platform::value::RecordType& DescribeRecord(const HelmValue*);
const platform::value::RecordType& DescribeRecord(const HelmValuesFromSource*);
const platform::value::RecordType& DescribeRecord(const SetupTask*);
const platform::value::RecordType& DescribeRecord(const TrialReadinessGate*);
const platform::value::RecordType& DescribeRecord(const TrialSpec*);
const platform::value::RecordType& DescribeRecord(const TrialTemplateSpec*);
const platform::value::RecordType& DescribeRecord(const Condition*);
const platform::value::RecordType& DescribeRecord(const ExperimentSpec*);
const platform::value::RecordType& DescribeRecord(const ExperimentStatus*);
const platform::value::RecordType& DescribeRecord(const Experiment*);
const platform::value::RecordType& DescribeRecord(const ExperimentList*);
const platform::value::RecordType& DescribeRecord(const PatchOperation*);
const platform::value::RecordType& DescribeRecord(const ReadinessCheck*);
const platform::value::RecordType& DescribeRecord(const TrialStatus*);
const platform::value::RecordType& DescribeRecord(const Trial*);
const platform::value::RecordType& DescribeRecord(const TrialList*);

// The kinds of the group version, for a type scheme: kind name, record
// type, and whether it is a list.
struct KindInfo {
  std::string_view kind;
  const platform::value::RecordType* record;
};
std::vector<KindInfo> Kinds();

}  // namespace benchvale_controller::api::v1beta2

namespace platform::value {
template <>
struct ValueCodec<benchvale_controller::api::v1beta2::IntOrString> : detail::ScalarCodec {
  static Value Get(const benchvale_controller::api::v1beta2::IntOrString& x, const Holder&) {
    return x.is_string ? Value::String(x.str_val) : Value::Int(x.int_val, NumType::kInt32);
  }
  static core::Status Set(benchvale_controller::api::v1beta2::IntOrString& x, const Value& v, BindState& state);
  static bool IsZero(const benchvale_controller::api::v1beta2::IntOrString& x) {
    return !x.is_string && x.int_val == 0;
  }
  static std::string GoType() { return "intstr.IntOrString"; }
};
template <>
struct ValueCodec<benchvale_controller::api::v1beta2::Bytes> : detail::ScalarCodec {
  static Value Get(const benchvale_controller::api::v1beta2::Bytes& x, const Holder&);
  static core::Status Set(benchvale_controller::api::v1beta2::Bytes& x, const Value& v, BindState& state);
  static bool IsZero(const benchvale_controller::api::v1beta2::Bytes& x) { return x.data.empty(); }
  static std::string GoType() { return "[]uint8"; }
};
template <>
struct ValueCodec<benchvale_controller::api::v1beta2::Time> : detail::ScalarCodec {
  static Value Get(const benchvale_controller::api::v1beta2::Time& x, const Holder&) {
    return x.time ? Value(*x.time) : Value();
  }
  static core::Status Set(benchvale_controller::api::v1beta2::Time& x, const Value& v, BindState& state);
  // A struct in Go: never empty for omitempty.
  static bool IsZero(const benchvale_controller::api::v1beta2::Time&) { return false; }
  static std::string GoType() { return "v1.Time"; }
};
template <>
struct ValueCodec<benchvale_controller::api::v1beta2::Duration> : detail::ScalarCodec {
  static Value Get(const benchvale_controller::api::v1beta2::Duration& x, const Holder&);
  static core::Status Set(benchvale_controller::api::v1beta2::Duration& x, const Value& v, BindState& state);
  static bool IsZero(const benchvale_controller::api::v1beta2::Duration&) { return false; }
  static std::string GoType() { return "v1.Duration"; }
};
}  // namespace platform::value
