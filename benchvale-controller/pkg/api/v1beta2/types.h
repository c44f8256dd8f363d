// The experiment tooling's cluster records, as experiment manifests hold
// them: an Experiment names its parameters and the patch templates that
// apply one set of parameter values to the application; a Trial is one run
// under one set of values (its assignments), with the patch operations
// rendered for it.
//
// The records carry the members the tooling reads so far; other members of
// a manifest are not kept.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/record.h"

namespace benchvale_controller::api::v1beta2 {

// "tunora." followed by the product domain.
std::string GroupName();
inline constexpr std::string_view kVersion = "v1beta2";
// GroupName() + "/" + kVersion.
std::string APIVersion();

// A key of the tooling's vocabulary: the product domain, "/" and suffix.
std::string ProductKey(std::string_view suffix);

struct TypeMeta {
  std::string api_version;
  std::string kind;
};

struct ObjectMeta {
  std::string name;
  std::string generate_name;
  std::string namespace_;
  std::map<std::string, std::string> labels;
  std::map<std::string, std::string> annotations;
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

struct Parameter {
  std::string name;
  std::optional<IntOrString> baseline;
  int32_t min = 0;
  int32_t max = 0;
  std::vector<std::string> values;
};

struct PatchReadinessGate {
  std::string condition_type;
};

struct PatchTemplate {
  // "json", "merge" or "strategic"; empty means strategic.
  std::string type;
  std::optional<ObjectReference> target_ref;
  std::string patch;
  // Absent and empty differ: absent gives the default readiness check.
  std::optional<std::vector<PatchReadinessGate>> readiness_gates;
};

struct ExperimentSpec {
  std::optional<int32_t> replicas;
  std::vector<Parameter> parameters;
  std::vector<PatchTemplate> patches;
};

struct Experiment {
  TypeMeta type_meta;
  ObjectMeta metadata;
  ExperimentSpec spec;
};

struct Assignment {
  std::string name;
  IntOrString value;
};

struct TrialReadinessGate {
  std::string kind;
  std::string name;
  std::string api_version;
  // A label selector, kept as it came.
  platform::value::Value selector;
  std::vector<std::string> condition_types;
  int32_t initial_delay_seconds = 0;
  int32_t period_seconds = 0;
  int32_t failure_threshold = 0;
};

struct TrialSpec {
  std::optional<ObjectReference> experiment_ref;
  std::vector<Assignment> assignments;
  std::vector<TrialReadinessGate> readiness_gates;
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
  std::vector<std::string> condition_types;
  int32_t initial_delay_seconds = 0;
  int32_t period_seconds = 0;
  int32_t attempts_remaining = 0;
};

struct TrialStatus {
  std::string phase;
  std::string assignments;
  std::string values;
  std::vector<PatchOperation> patch_operations;
  std::vector<ReadinessCheck> readiness_checks;
};

struct Trial {
  TypeMeta type_meta;
  ObjectMeta metadata;
  TrialSpec spec;
  TrialStatus status;
};

const platform::value::RecordType& DescribeRecord(const TypeMeta*);
const platform::value::RecordType& DescribeRecord(const ObjectMeta*);
const platform::value::RecordType& DescribeRecord(const ObjectReference*);
const platform::value::RecordType& DescribeRecord(const Parameter*);
const platform::value::RecordType& DescribeRecord(const PatchReadinessGate*);
const platform::value::RecordType& DescribeRecord(const PatchTemplate*);
const platform::value::RecordType& DescribeRecord(const ExperimentSpec*);
const platform::value::RecordType& DescribeRecord(const Experiment*);
const platform::value::RecordType& DescribeRecord(const Assignment*);
const platform::value::RecordType& DescribeRecord(const TrialReadinessGate*);
const platform::value::RecordType& DescribeRecord(const TrialSpec*);
const platform::value::RecordType& DescribeRecord(const PatchOperation*);
const platform::value::RecordType& DescribeRecord(const ReadinessCheck*);
const platform::value::RecordType& DescribeRecord(const TrialStatus*);
const platform::value::RecordType& DescribeRecord(const Trial*);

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
}  // namespace platform::value
