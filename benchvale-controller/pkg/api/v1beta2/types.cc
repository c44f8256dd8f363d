#include "benchvale-controller/pkg/api/v1beta2/types.h"
#include <charconv>
#include <cstdint>

#include "ambrell/pkg/veltrane/profile.h"
#include "platform/core/base_encoding.h"

namespace benchvale_controller::api::v1beta2 {

namespace value = platform::value;
using value::RecordBuilder;
using value::RecordType;

std::string GroupName() { return "tunora." + std::string(ambrell::veltrane::kProductDomain); }
std::string APIVersion() { return GroupName() + "/" + std::string(kVersion); }
std::string ProductKey(std::string_view suffix) {
  return std::string(ambrell::veltrane::kProductDomain) + "/" + std::string(suffix);
}

const RecordType& DescribeRecord(const TypeMeta*) {
  static const RecordType t = RecordBuilder<TypeMeta>("v1.TypeMeta")
                                  .Field("APIVersion", &TypeMeta::api_version, R"(json:"apiVersion,omitempty")")
                                  .Field("Kind", &TypeMeta::kind, R"(json:"kind,omitempty")")
                                  .Build();
  return t;
}

const RecordType& DescribeRecord(const ObjectMeta*) {
  static const RecordType t = RecordBuilder<ObjectMeta>("v1.ObjectMeta")
                                  .Field("Name", &ObjectMeta::name, R"(json:"name,omitempty")")
                                  .Field("GenerateName", &ObjectMeta::generate_name, R"(json:"generateName,omitempty")")
                                  .Field("Namespace", &ObjectMeta::namespace_, R"(json:"namespace,omitempty")")
                                  .Field("Labels", &ObjectMeta::labels, R"(json:"labels,omitempty")")
                                  .Field("Annotations", &ObjectMeta::annotations, R"(json:"annotations,omitempty")")
                                  .Build();
  return t;
}

const RecordType& DescribeRecord(const ObjectReference*) {
  using R = ObjectReference;
  static const RecordType t = RecordBuilder<R>("v1.ObjectReference")
                                  .Field("Kind", &R::kind, R"(json:"kind,omitempty")")
                                  .Field("Namespace", &R::namespace_, R"(json:"namespace,omitempty")")
                                  .Field("Name", &R::name, R"(json:"name,omitempty")")
                                  .Field("UID", &R::uid, R"(json:"uid,omitempty")")
                                  .Field("APIVersion", &R::api_version, R"(json:"apiVersion,omitempty")")
                                  .Field("ResourceVersion", &R::resource_version, R"(json:"resourceVersion,omitempty")")
                                  .Field("FieldPath", &R::field_path, R"(json:"fieldPath,omitempty")")
                                  .Build();
  return t;
}

const RecordType& DescribeRecord(const Parameter*) {
  static const RecordType t = RecordBuilder<Parameter>("v1beta2.Parameter")
                                  .Field("Name", &Parameter::name, R"(json:"name")")
                                  .Field("Baseline", &Parameter::baseline, R"(json:"baseline,omitempty")")
                                  .Field("Min", &Parameter::min, R"(json:"min,omitempty")")
                                  .Field("Max", &Parameter::max, R"(json:"max,omitempty")")
                                  .Field("Values", &Parameter::values, R"(json:"values,omitempty")")
                                  .Build();
  return t;
}

const RecordType& DescribeRecord(const PatchReadinessGate*) {
  static const RecordType t =
      RecordBuilder<PatchReadinessGate>("v1beta2.PatchReadinessGate")
          .Field("ConditionType", &PatchReadinessGate::condition_type, R"(json:"conditionType")")
          .Build();
  return t;
}

const RecordType& DescribeRecord(const PatchTemplate*) {
  static const RecordType t =
      RecordBuilder<PatchTemplate>("v1beta2.PatchTemplate")
          .Field("Type", &PatchTemplate::type, R"(json:"type,omitempty")")
          .Field("TargetRef", &PatchTemplate::target_ref, R"(json:"targetRef,omitempty")")
          .Field("Patch", &PatchTemplate::patch, R"(json:"patch")")
          .Field("ReadinessGates", &PatchTemplate::readiness_gates, R"(json:"readinessGates,omitempty")")
          .Build();
  return t;
}

const RecordType& DescribeRecord(const ExperimentSpec*) {
  static const RecordType t = RecordBuilder<ExperimentSpec>("v1beta2.ExperimentSpec")
                                  .Field("Replicas", &ExperimentSpec::replicas, R"(json:"replicas,omitempty")")
                                  .Field("Parameters", &ExperimentSpec::parameters, R"(json:"parameters")")
                                  .Field("Patches", &ExperimentSpec::patches, R"(json:"patches,omitempty")")
                                  .Build();
  return t;
}

const RecordType& DescribeRecord(const Experiment*) {
  static const RecordType t = RecordBuilder<Experiment>("v1beta2.Experiment")
                                  .Embed(&Experiment::type_meta, R"(json:",inline")")
                                  .Field("ObjectMeta", &Experiment::metadata, R"(json:"metadata,omitempty")")
                                  .Field("Spec", &Experiment::spec, R"(json:"spec,omitempty")")
                                  .Build();
  return t;
}

const RecordType& DescribeRecord(const Assignment*) {
  static const RecordType t = RecordBuilder<Assignment>("v1beta2.Assignment")
                                  .Field("Name", &Assignment::name, R"(json:"name")")
                                  .Field("Value", &Assignment::value, R"(json:"value")")
                                  .Build();
  return t;
}

const RecordType& DescribeRecord(const TrialReadinessGate*) {
  using R = TrialReadinessGate;
  static const RecordType t =
      RecordBuilder<R>("v1beta2.TrialReadinessGate")
          .Field("Kind", &R::kind, R"(json:"kind,omitempty")")
          .Field("Name", &R::name, R"(json:"name,omitempty")")
          .Field("APIVersion", &R::api_version, R"(json:"apiVersion,omitempty")")
          .Field("Selector", &R::selector, R"(json:"selector,omitempty")")
          .Field("ConditionTypes", &R::condition_types, R"(json:"conditionTypes,omitempty")")
          .Field("InitialDelaySeconds", &R::initial_delay_seconds, R"(json:"initialDelaySeconds,omitempty")")
          .Field("PeriodSeconds", &R::period_seconds, R"(json:"periodSeconds,omitempty")")
          .Field("FailureThreshold", &R::failure_threshold, R"(json:"failureThreshold,omitempty")")
          .Build();
  return t;
}

const RecordType& DescribeRecord(const TrialSpec*) {
  static const RecordType t =
      RecordBuilder<TrialSpec>("v1beta2.TrialSpec")
          .Field("ExperimentRef", &TrialSpec::experiment_ref, R"(json:"experimentRef,omitempty")")
          .Field("Assignments", &TrialSpec::assignments, R"(json:"assignments,omitempty")")
          .Field("ReadinessGates", &TrialSpec::readiness_gates, R"(json:"readinessGates,omitempty")")
          .Build();
  return t;
}

const RecordType& DescribeRecord(const PatchOperation*) {
  using R = PatchOperation;
  static const RecordType t =
      RecordBuilder<R>("v1beta2.PatchOperation")
          .Field("TargetRef", &R::target_ref, R"(json:"targetRef")")
          .Field("PatchType", &R::patch_type, R"(json:"patchType")")
          .Field("Data", &R::data, R"(json:"data")")
          .Field("AttemptsRemaining", &R::attempts_remaining, R"(json:"attemptsRemaining,omitempty")")
          .Build();
  return t;
}

const RecordType& DescribeRecord(const ReadinessCheck*) {
  using R = ReadinessCheck;
  static const RecordType t =
      RecordBuilder<R>("v1beta2.ReadinessCheck")
          .Field("TargetRef", &R::target_ref, R"(json:"targetRef")")
          .Field("ConditionTypes", &R::condition_types, R"(json:"conditionTypes,omitempty")")
          .Field("InitialDelaySeconds", &R::initial_delay_seconds, R"(json:"initialDelaySeconds,omitempty")")
          .Field("PeriodSeconds", &R::period_seconds, R"(json:"periodSeconds,omitempty")")
          .Field("AttemptsRemaining", &R::attempts_remaining, R"(json:"attemptsRemaining,omitempty")")
          .Build();
  return t;
}

const RecordType& DescribeRecord(const TrialStatus*) {
  using R = TrialStatus;
  static const RecordType t = RecordBuilder<R>("v1beta2.TrialStatus")
                                  .Field("Phase", &R::phase, R"(json:"phase")")
                                  .Field("Assignments", &R::assignments, R"(json:"assignments")")
                                  .Field("Values", &R::values, R"(json:"values")")
                                  .Field("PatchOperations", &R::patch_operations, R"(json:"patchOperations,omitempty")")
                                  .Field("ReadinessChecks", &R::readiness_checks, R"(json:"readinessChecks,omitempty")")
                                  .Build();
  return t;
}

const RecordType& DescribeRecord(const Trial*) {
  static const RecordType t = RecordBuilder<Trial>("v1beta2.Trial")
                                  .Embed(&Trial::type_meta, R"(json:",inline")")
                                  .Field("ObjectMeta", &Trial::metadata, R"(json:"metadata,omitempty")")
                                  .Field("Spec", &Trial::spec, R"(json:"spec,omitempty")")
                                  .Field("Status", &Trial::status, R"(json:"status,omitempty")")
                                  .Build();
  return t;
}

}  // namespace benchvale_controller::api::v1beta2

namespace platform::value {

core::Status ValueCodec<benchvale_controller::api::v1beta2::IntOrString>::Set(
    benchvale_controller::api::v1beta2::IntOrString& x, const Value& v, BindState& state) {
  using benchvale_controller::api::v1beta2::IntOrString;
  if (v.IsNull()) return {};
  if (v.IsString()) {
    x = IntOrString::FromString(v.AsString());
    return {};
  }
  int64_t n = 0;
  if (v.IsInt()) {
    n = v.AsInt();
  } else if (v.IsNumberText()) {
    std::string_view text = v.AsNumberText();
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return detail::MismatchError(v, GoType(), state);
  } else {
    return detail::MismatchError(v, GoType(), state);
  }
  if (n < INT32_MIN || n > INT32_MAX) return detail::MismatchError(v, GoType(), state);
  x = IntOrString::FromInt(static_cast<int32_t>(n));
  return {};
}

Value ValueCodec<benchvale_controller::api::v1beta2::Bytes>::Get(const benchvale_controller::api::v1beta2::Bytes& x,
                                                                 const Holder&) {
  return Value::String(core::Base64Encoding::Std().Encode(x.data));
}

core::Status ValueCodec<benchvale_controller::api::v1beta2::Bytes>::Set(benchvale_controller::api::v1beta2::Bytes& x,
                                                                        const Value& v, BindState& state) {
  if (v.IsNull()) {
    x.data.clear();
    return {};
  }
  if (!v.IsString()) return detail::MismatchError(v, GoType(), state);
  auto decoded = core::Base64Encoding::Std().Decode(v.AsString());
  if (!decoded) return decoded.error();
  x.data = std::move(*decoded);
  return {};
}

}  // namespace platform::value
