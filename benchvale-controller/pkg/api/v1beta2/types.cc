/*
 * Builds the names of the v1beta2 API from the product domain, answers small questions about
 * experiments and trials from their metadata and spec, and maps each record's members to document
 * keys. Every DescribeRecord overload builds its description once, on first use, and hands out a
 * reference to that one object; Kinds collects the references for the four top-level kinds. The
 * ValueCodec members at the end cover scalars whose document form differs from their C++ form: Set
 * reads a document value into a member and Get writes one out. Where a Set reports an error, the
 * member keeps its earlier value.
 */
#include "benchvale-controller/pkg/api/v1beta2/types.h"

#include <charconv>
#include <cstdint>

#include "ambrell/pkg/veltrane/profile.h"
#include "platform/core/base_encoding.h"
#include "platform/core/duration.h"
#include "platform/core/strings.h"
#include "platform/kube/quantity_value.h"

namespace benchvale_controller::api::v1beta2 {

namespace value = platform::value;
using value::RecordBuilder;
using value::RecordType;

// The group puts "tunora." before the domain, while label and annotation keys use the domain
// alone. With a domain of d.example the group is tunora.d.example, but the trial label is
// d.example/trial.
std::string GroupName() { return "tunora." + std::string(ambrell::veltrane::kProductDomain); }
std::string APIVersion() { return GroupName() + "/" + std::string(kVersion); }
// Gives the prefix/name form that Kubernetes uses for qualified keys. The results are matched as
// exact text against what objects carry, so changing a suffix makes lookups miss objects labelled
// with the old one.
std::string ProductKey(std::string_view suffix) {
  return std::string(ambrell::veltrane::kProductDomain) + "/" + std::string(suffix);
}

// TrialSelector matches on this label, and ExperimentNamespacedName reads the experiment's name
// back out of it, so its value must be the plain experiment name.
std::string LabelExperiment() { return ProductKey("experiment"); }
std::string LabelTrial() { return ProductKey("trial"); }
// GetJobSelector needs this label together with LabelTrial; the role value it looks for is
// "trialRun".
std::string LabelTrialRole() { return ProductKey("trial-role"); }
std::string LabelSetupMode() { return ProductKey("setup-mode"); }
std::string LabelApplication() { return ProductKey("application"); }
std::string LabelScenario() { return ProductKey("scenario"); }
std::string AnnotationInitializer() { return ProductKey("initializer"); }
std::string AnnotationReportTrialURL() { return ProductKey("report-trial-url"); }
std::string ServerFinalizer() { return "serverFinalizer." + std::string(ambrell::veltrane::kProductDomain); }
std::string TrialSetupCreated() { return ProductKey("trial-setup-created"); }
std::string TrialSetupDeleted() { return ProductKey("trial-setup-deleted"); }
std::string TrialPatched() { return ProductKey("trial-patched"); }
std::string TrialReady() { return ProductKey("trial-ready"); }
std::string TrialObserved() { return ProductKey("trial-observed"); }
std::string TrialComplete() { return ProductKey("trial-complete"); }
std::string TrialFailed() { return ProductKey("trial-failed"); }

// Stores the group and version as the single text that Kubernetes documents use: ("apps", "v1",
// "Deployment") gives "apps/v1", and ("", "v1", "Pod") gives "v1". Three empty arguments clear
// both members. The target's namespace, name and match rules are left as they were.
void ResourceTarget::SetGroupVersionKind(std::string_view group, std::string_view version, std::string_view k) {
  if (group.empty() && version.empty() && k.empty()) {
    api_version.clear();
    kind.clear();
    return;
  }
  // The core group has an empty name and is written as the bare version, so the slash appears only
  // when there is a group.
  api_version = group.empty() ? std::string(version) : std::string(group) + "/" + std::string(version);
  kind = std::string(k);
}

// An empty api_version is read as core "v1". A target cleared by SetGroupVersionKind therefore
// reads back with version "v1", not with three empty parts.
platform::kube::GroupVersionKind ResourceTarget::GroupVersionKind() const {
  if (api_version.empty()) return {"", "v1", kind};
  return platform::kube::FromAPIVersionAndKind(api_version, kind);
}

// An experiment being deleted reports 0 whatever its spec says. Otherwise an unset count means 1,
// while an explicit 0 stays 0, because the test is for presence and not for the value.
int32_t Experiment::Replicas() const {
  // A timestamp that is present but zero counts as not deleted.
  if (metadata.deletion_timestamp && !metadata.deletion_timestamp->IsZero()) return 0;
  return spec.replicas ? *spec.replicas : 1;
}

// Clamps instead of failing: -5 is stored as 0 and 3000000000 as 2147483647. The count is set in
// every case, so after SetReplicas(0) Replicas returns 0 and not the default of 1.
void Experiment::SetReplicas(int64_t n) {
  if (n < 0) n = 0;
  if (n > INT32_MAX) n = INT32_MAX;
  // The two clamps must come first; they are what makes this narrowing lossless.
  spec.replicas = static_cast<int32_t>(n);
}

// A selector in the spec is returned whole, even an empty one, and the experiment label is not
// added to it. Without one, trials are found by the experiment label holding this experiment's
// name, so such trials must carry that label.
LabelSelector Experiment::TrialSelector() const {
  if (spec.selector) return *spec.selector;
  LabelSelector s;
  s.match_labels[LabelExperiment()] = metadata.name;
  return s;
}

// Starts from the trial's own namespace and name, then lets the label replace the name, and lastly
// lets the reference replace either part on its own. A trial t-1 in namespace a, labelled with
// experiment e, gives {a, e}; a reference with only the namespace b turns that into {b, e}. With
// neither label nor reference, the trial's own name is returned.
std::pair<std::string, std::string> Trial::ExperimentNamespacedName() const {
  std::pair<std::string, std::string> nn{metadata.namespace_, metadata.name};
  if (auto it = metadata.labels.find(LabelExperiment()); it != metadata.labels.end()) nn.second = it->second;
  if (spec.experiment_ref) {
    // Each part is tested separately, so a reference without a namespace means the trial's own
    // namespace.
    if (!spec.experiment_ref->namespace_.empty()) nn.first = spec.experiment_ref->namespace_;
    if (!spec.experiment_ref->name.empty()) nn.second = spec.experiment_ref->name;
  }
  return nn;
}

// An annotation that is empty or only white space counts as no initializer, the same as a missing
// one.
bool Trial::HasInitializer() const {
  auto it = metadata.annotations.find(AnnotationInitializer());
  return it != metadata.annotations.end() && !platform::core::TrimSpace(it->second).empty();
}

// Scans in order, so the first of two assignments with the same name wins. The flag tells an
// assigned 0 from a name that was not found.
std::pair<IntOrString, bool> Trial::GetAssignment(std::string_view name) const {
  for (const Assignment& a : spec.assignments) {
    if (a.name == name) return {a.value, true};
  }
  // The 0 is only a filler; callers have to look at the flag before using it.
  return {IntOrString::FromInt(0), false};
}

// Follows the same rule as Experiment::TrialSelector: a selector in the spec replaces the default
// entirely. In the default both labels must match, so a job that carries the trial's label under
// another role is not picked up.
LabelSelector Trial::GetJobSelector() const {
  if (spec.selector) return *spec.selector;
  LabelSelector s;
  s.match_labels[LabelTrialRole()] = "trialRun";
  s.match_labels[LabelTrial()] = metadata.name;
  return s;
}

// The pointer only selects the overload and is never read, which is why Kinds may pass null. In
// each description the first text is the Go-style field name, and the json tag gives the document
// key.
const RecordType& DescribeRecord(const TypeMeta*) {
  using R = TypeMeta;
  // The static matters because a reference is returned: the object lives until the program ends,
  // and C++ builds it once even when several threads arrive together.
  static const RecordType t = RecordBuilder<R>("v1.TypeMeta")
                                  .Field("APIVersion", &R::api_version, R"(json:"apiVersion,omitempty")")
                                  .Field("Kind", &R::kind, R"(json:"kind,omitempty")")
                                  .Build();
  return t;
}

// The trailing underscore of namespace_ is there because the plain word is reserved in C++. The
// document key comes from the tag, so renaming a member does not change the document, but editing
// a tag does.
const RecordType& DescribeRecord(const ObjectMeta*) {
  using R = ObjectMeta;
  static const RecordType t =
      RecordBuilder<R>("v1.ObjectMeta")
          .Field("Name", &R::name, R"(json:"name,omitempty")")
          .Field("GenerateName", &R::generate_name, R"(json:"generateName,omitempty")")
          .Field("Namespace", &R::namespace_, R"(json:"namespace,omitempty")")
          .Field("UID", &R::uid, R"(json:"uid,omitempty")")
          .Field("ResourceVersion", &R::resource_version, R"(json:"resourceVersion,omitempty")")
          .Field("Generation", &R::generation, R"(json:"generation,omitempty")")
          .Field("CreationTimestamp", &R::creation_timestamp, R"(json:"creationTimestamp,omitempty")")
          .Field("DeletionTimestamp", &R::deletion_timestamp, R"(json:"deletionTimestamp,omitempty")")
          .Field("Labels", &R::labels, R"(json:"labels,omitempty")")
          .Field("Annotations", &R::annotations, R"(json:"annotations,omitempty")")
          .Field("OwnerReferences", &R::owner_references, R"(json:"ownerReferences,omitempty")")
          .Field("Finalizers", &R::finalizers, R"(json:"finalizers,omitempty")")
          .Build();
  return t;
}

// Here continue_ avoids a C++ keyword; the document key is still "continue".
const RecordType& DescribeRecord(const ListMeta*) {
  using R = ListMeta;
  static const RecordType t =
      RecordBuilder<R>("v1.ListMeta")
          .Field("ResourceVersion", &R::resource_version, R"(json:"resourceVersion,omitempty")")
          .Field("Continue", &R::continue_, R"(json:"continue,omitempty")")
          .Field("RemainingItemCount", &R::remaining_item_count, R"(json:"remainingItemCount,omitempty")")
          .Build();
  return t;
}

// The key and operator have no omitempty and are written even when empty. The values may be
// absent, since the Kubernetes operators Exists and DoesNotExist take none.
const RecordType& DescribeRecord(const LabelSelectorRequirement*) {
  using R = LabelSelectorRequirement;
  static const RecordType t = RecordBuilder<R>("v1.LabelSelectorRequirement")
                                  .Field("Key", &R::key, R"(json:"key")")
                                  .Field("Operator", &R::operator_, R"(json:"operator")")
                                  .Field("Values", &R::values, R"(json:"values,omitempty")")
                                  .Build();
  return t;
}

// Kubernetes requires both parts of a selector to hold, so adding an expression beside the labels
// narrows the match.
const RecordType& DescribeRecord(const LabelSelector*) {
  using R = LabelSelector;
  static const RecordType t =
      RecordBuilder<R>("v1.LabelSelector")
          .Field("MatchLabels", &R::match_labels, R"(json:"matchLabels,omitempty")")
          .Field("MatchExpressions", &R::match_expressions, R"(json:"matchExpressions,omitempty")")
          .Build();
  return t;
}

// Every key has omitempty, so a reference may carry just some of its parts.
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

// With its one key marked omitempty, a reference without a name is written as an empty object.
const RecordType& DescribeRecord(const LocalObjectReference*) {
  using R = LocalObjectReference;
  static const RecordType t =
      RecordBuilder<R>("v1.LocalObjectReference").Field("Name", &R::name, R"(json:"name,omitempty")").Build();
  return t;
}

const RecordType& DescribeRecord(const Optimization*) {
  using R = Optimization;
  static const RecordType t = RecordBuilder<R>("v1beta2.Optimization")
                                  .Field("Name", &R::name, R"(json:"name")")
                                  .Field("Value", &R::value, R"(json:"value")")
                                  .Build();
  return t;
}

// Only the name is always written. A parameter given by bounds alone appears without values, and
// one given by a list of values appears without min and max.
const RecordType& DescribeRecord(const Parameter*) {
  using R = Parameter;
  static const RecordType t = RecordBuilder<R>("v1beta2.Parameter")
                                  .Field("Name", &R::name, R"(json:"name")")
                                  .Field("Baseline", &R::baseline, R"(json:"baseline,omitempty")")
                                  .Field("Min", &R::min, R"(json:"min,omitempty")")
                                  .Field("Max", &R::max, R"(json:"max,omitempty")")
                                  .Field("Values", &R::values, R"(json:"values,omitempty")")
                                  .Build();
  return t;
}

const RecordType& DescribeRecord(const OrderConstraint*) {
  using R = OrderConstraint;
  static const RecordType t = RecordBuilder<R>("v1beta2.OrderConstraint")
                                  .Field("LowerParameter", &R::lower_parameter, R"(json:"lowerParameter")")
                                  .Field("UpperParameter", &R::upper_parameter, R"(json:"upperParameter")")
                                  .Build();
  return t;
}

// The weight has no omitempty, so a weight of zero still shows in the document instead of looking
// forgotten.
const RecordType& DescribeRecord(const SumConstraintParameter*) {
  using R = SumConstraintParameter;
  static const RecordType t = RecordBuilder<R>("v1beta2.SumConstraintParameter")
                                  .Field("Name", &R::name, R"(json:"name")")
                                  .Field("Weight", &R::weight, R"(json:"weight")")
                                  .Build();
  return t;
}

// A missing isUpperBound stands for false, because the tag leaves a false one out. The bound
// itself is always written, zero included.
const RecordType& DescribeRecord(const SumConstraint*) {
  using R = SumConstraint;
  static const RecordType t = RecordBuilder<R>("v1beta2.SumConstraint")
                                  .Field("Bound", &R::bound, R"(json:"bound")")
                                  .Field("IsUpperBound", &R::is_upper_bound, R"(json:"isUpperBound,omitempty")")
                                  .Field("Parameters", &R::parameters, R"(json:"parameters")")
                                  .Build();
  return t;
}

// The name, order and sum are all optional keys, and which of order and sum is present tells what
// kind of constraint it is.
const RecordType& DescribeRecord(const Constraint*) {
  using R = Constraint;
  static const RecordType t = RecordBuilder<R>("v1beta2.Constraint")
                                  .Field("Name", &R::name, R"(json:"name,omitempty")")
                                  .Field("Order", &R::order, R"(json:"order,omitempty")")
                                  .Field("Sum", &R::sum, R"(json:"sum,omitempty")")
                                  .Build();
  return t;
}

// The apiVersion and kind keys hold the pair that SetGroupVersionKind writes and GroupVersionKind
// splits again. Once cleared they drop out of the document.
const RecordType& DescribeRecord(const ResourceTarget*) {
  using R = ResourceTarget;
  static const RecordType t =
      RecordBuilder<R>("v1beta2.ResourceTarget")
          .Field("APIVersion", &R::api_version, R"(json:"apiVersion,omitempty")")
          .Field("Kind", &R::kind, R"(json:"kind,omitempty")")
          .Field("Namespace", &R::namespace_, R"(json:"namespace,omitempty")")
          .Field("Name", &R::name, R"(json:"name,omitempty")")
          .Field("MatchLabels", &R::match_labels, R"(json:"matchLabels,omitempty")")
          .Field("MatchExpressions", &R::match_expressions, R"(json:"matchExpressions,omitempty")")
          .Build();
  return t;
}

// The name and query are always written. A false minimize is left out, so a reader has to take its
// absence as false.
const RecordType& DescribeRecord(const Metric*) {
  using R = Metric;
  static const RecordType t = RecordBuilder<R>("v1beta2.Metric")
                                  .Field("Name", &R::name, R"(json:"name")")
                                  .Field("Minimize", &R::minimize, R"(json:"minimize,omitempty")")
                                  .Field("Min", &R::min, R"(json:"min,omitempty")")
                                  .Field("Max", &R::max, R"(json:"max,omitempty")")
                                  .Field("Optimize", &R::optimize, R"(json:"optimize,omitempty")")
                                  .Field("Type", &R::type, R"(json:"type,omitempty")")
                                  .Field("Query", &R::query, R"(json:"query")")
                                  .Field("ErrorQuery", &R::error_query, R"(json:"errorQuery,omitempty")")
                                  .Field("URL", &R::url, R"(json:"url,omitempty")")
                                  .Field("Target", &R::target, R"(json:"target,omitempty")")
                                  .Build();
  return t;
}

const RecordType& DescribeRecord(const PatchReadinessGate*) {
  using R = PatchReadinessGate;
  static const RecordType t = RecordBuilder<R>("v1beta2.PatchReadinessGate")
                                  .Field("ConditionType", &R::condition_type, R"(json:"conditionType")")
                                  .Build();
  return t;
}

// The patch text is the one key written even when empty; the type and target may be absent.
const RecordType& DescribeRecord(const PatchTemplate*) {
  using R = PatchTemplate;
  static const RecordType t = RecordBuilder<R>("v1beta2.PatchTemplate")
                                  .Field("Type", &R::type, R"(json:"type,omitempty")")
                                  .Field("TargetRef", &R::target_ref, R"(json:"targetRef,omitempty")")
                                  .Field("Patch", &R::patch, R"(json:"patch")")
                                  .Field("ReadinessGates", &R::readiness_gates, R"(json:"readinessGates,omitempty")")
                                  .Build();
  return t;
}

// Embed with a name and a key follows Go's embedded structs: the fields belong to the record in Go
// terms, yet the document nests them under "metadata". The ",inline" form used by Experiment adds
// no such level.
const RecordType& DescribeRecord(const NamespaceTemplateSpec*) {
  using R = NamespaceTemplateSpec;
  static const RecordType t = RecordBuilder<R>("v1beta2.NamespaceTemplateSpec")
                                  .Embed("ObjectMeta", &R::metadata, R"(json:"metadata,omitempty")")
                                  .Field("Spec", &R::spec, R"(json:"spec,omitempty")")
                                  .Build();
  return t;
}

// The value is always written, so an assigned 0 stays distinct from a missing assignment, the same
// distinction GetAssignment reports through its flag.
const RecordType& DescribeRecord(const Assignment*) {
  using R = Assignment;
  static const RecordType t = RecordBuilder<R>("v1beta2.Assignment")
                                  .Field("Name", &R::name, R"(json:"name")")
                                  .Field("Value", &R::value, R"(json:"value")")
                                  .Build();
  return t;
}

// In this namespace Value means the API record described here. The codecs at the end sit in
// platform::value, where the same word means the generic document value.
const RecordType& DescribeRecord(const Value*) {
  using R = Value;
  static const RecordType t =
      RecordBuilder<R>("v1beta2.Value")
          .Field("Name", &R::name, R"(json:"name")")
          .Field("Value", &R::value, R"(json:"value")")
          .Field("Error", &R::error, R"(json:"error,omitempty")")
          .Field("AttemptsRemaining", &R::attempts_remaining, R"(json:"attemptsRemaining,omitempty")")
          .Build();
  return t;
}

// The described name leaves out the enclosing HelmValueSource, as Go has no nested named types.
const RecordType& DescribeRecord(const HelmValueSource::ParameterSelector*) {
  using R = HelmValueSource::ParameterSelector;
  static const RecordType t =
      RecordBuilder<R>("v1beta2.ParameterSelector").Field("Name", &R::name, R"(json:"name")").Build();
  return t;
}

const RecordType& DescribeRecord(const HelmValueSource*) {
  using R = HelmValueSource;
  static const RecordType t = RecordBuilder<R>("v1beta2.HelmValueSource")
                                  .Field("ParameterRef", &R::parameter_ref, R"(json:"parameterRef,omitempty")")
                                  .Build();
  return t;
}

// The value and valueFrom are separate optional keys, so a literal is written without an empty
// valueFrom beside it.
const RecordType& DescribeRecord(const HelmValue*) {
  using R = HelmValue;
  static const RecordType t = RecordBuilder<R>("v1beta2.HelmValue")
                                  .Field("Name", &R::name, R"(json:"name")")
                                  .Field("ForceString", &R::force_string, R"(json:"forceString,omitempty")")
                                  .Field("Value", &R::value, R"(json:"value,omitempty")")
                                  .Field("ValueFrom", &R::value_from, R"(json:"valueFrom,omitempty")")
                                  .Build();
  return t;
}

const RecordType& DescribeRecord(const HelmValuesFromSource*) {
  using R = HelmValuesFromSource;
  static const RecordType t = RecordBuilder<R>("v1beta2.HelmValuesFromSource")
                                  .Field("ConfigMap", &R::config_map, R"(json:"configMap,omitempty")")
                                  .Build();
  return t;
}

// Only the name is always written. A missing skipCreate or skipDelete stands for false, so a task
// has to ask for either skip explicitly.
const RecordType& DescribeRecord(const SetupTask*) {
  using R = SetupTask;
  static const RecordType t =
      RecordBuilder<R>("v1beta2.SetupTask")
          .Field("Name", &R::name, R"(json:"name")")
          .Field("Image", &R::image, R"(json:"image,omitempty")")
          .Field("Command", &R::command, R"(json:"command,omitempty")")
          .Field("Args", &R::args, R"(json:"args,omitempty")")
          .Field("SkipCreate", &R::skip_create, R"(json:"skipCreate,omitempty")")
          .Field("SkipDelete", &R::skip_delete, R"(json:"skipDelete,omitempty")")
          .Field("VolumeMounts", &R::volume_mounts, R"(json:"volumeMounts,omitempty")")
          .Field("Env", &R::env, R"(json:"env,omitempty")")
          .Field("Labels", &R::labels, R"(json:"labels,omitempty")")
          .Field("HelmChart", &R::helm_chart, R"(json:"helmChart,omitempty")")
          .Field("HelmChartVersion", &R::helm_chart_version, R"(json:"helmChartVersion,omitempty")")
          .Field("HelmValues", &R::helm_values, R"(json:"helmValues,omitempty")")
          .Field("HelmValuesFrom", &R::helm_values_from, R"(json:"helmValuesFrom,omitempty")")
          .Field("HelmRepository", &R::helm_repository, R"(json:"helmRepository,omitempty")")
          .Build();
  return t;
}

// The kind, name and apiVersion sit directly in the gate here, whereas ReadinessCheck keeps its
// target under targetRef.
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

// Several of these optional keys steer the Trial methods: experimentRef overrides the label in
// ExperimentNamespacedName, assignments feed GetAssignment, and a selector replaces the default of
// GetJobSelector.
const RecordType& DescribeRecord(const TrialSpec*) {
  using R = TrialSpec;
  static const RecordType t =
      RecordBuilder<R>("v1beta2.TrialSpec")
          .Field("ExperimentRef", &R::experiment_ref, R"(json:"experimentRef,omitempty")")
          .Field("Assignments", &R::assignments, R"(json:"assignments,omitempty")")
          .Field("Selector", &R::selector, R"(json:"selector,omitempty")")
          .Field("InitialDelaySeconds", &R::initial_delay_seconds, R"(json:"initialDelaySeconds,omitempty")")
          .Field("StartTimeOffset", &R::start_time_offset, R"(json:"startTimeOffset,omitempty")")
          .Field("SetupTasks", &R::setup_tasks, R"(json:"setupTasks,omitempty")")
          .Field("SetupVolumes", &R::setup_volumes, R"(json:"setupVolumes,omitempty")")
          .Field("SetupServiceAccountName", &R::setup_service_account_name,
                 R"(json:"setupServiceAccountName,omitempty")")
          .Field("SetupDefaultClusterRole", &R::setup_default_cluster_role,
                 R"(json:"setupDefaultClusterRole,omitempty")")
          .Field("SetupDefaultRules", &R::setup_default_rules, R"(json:"setupDefaultRules,omitempty")")
          .Field("ApproximateRuntime", &R::approximate_runtime, R"(json:"approximateRuntime,omitempty")")
          .Field("ReadinessGates", &R::readiness_gates, R"(json:"readinessGates,omitempty")")
          .Field("JobTemplate", &R::job_template, R"(json:"jobTemplate,omitempty")")
          .Field("TTLSecondsAfterFinished", &R::ttl_seconds_after_finished,
                 R"(json:"ttlSecondsAfterFinished,omitempty")")
          .Field("TTLSecondsAfterFailure", &R::ttl_seconds_after_failure, R"(json:"ttlSecondsAfterFailure,omitempty")")
          .Field("Values", &R::values, R"(json:"values,omitempty")")
          .Build();
  return t;
}

// Metadata and a spec, without the inlined apiVersion and kind or a status: a template is part of
// another object and not an object of its own.
const RecordType& DescribeRecord(const TrialTemplateSpec*) {
  using R = TrialTemplateSpec;
  static const RecordType t = RecordBuilder<R>("v1beta2.TrialTemplateSpec")
                                  .Embed("ObjectMeta", &R::metadata, R"(json:"metadata,omitempty")")
                                  .Field("Spec", &R::spec, R"(json:"spec,omitempty")")
                                  .Build();
  return t;
}

// The described name is v1beta2.ExperimentCondition although the C++ type is Condition. Both times
// lack omitempty, so they are written even when unset.
const RecordType& DescribeRecord(const Condition*) {
  using R = Condition;
  static const RecordType t = RecordBuilder<R>("v1beta2.ExperimentCondition")
                                  .Field("Type", &R::type, R"(json:"type")")
                                  .Field("Status", &R::status, R"(json:"status")")
                                  .Field("LastProbeTime", &R::last_probe_time, R"(json:"lastProbeTime")")
                                  .Field("LastTransitionTime", &R::last_transition_time, R"(json:"lastTransitionTime")")
                                  .Field("Reason", &R::reason, R"(json:"reason,omitempty")")
                                  .Field("Message", &R::message, R"(json:"message,omitempty")")
                                  .Build();
  return t;
}

// An absent replicas and a replicas of 0 mean different things: Experiment::Replicas reads the
// first as 1 and the second as 0. The parameters and metrics are always written, even when empty.
const RecordType& DescribeRecord(const ExperimentSpec*) {
  using R = ExperimentSpec;
  static const RecordType t =
      RecordBuilder<R>("v1beta2.ExperimentSpec")
          .Field("Replicas", &R::replicas, R"(json:"replicas,omitempty")")
          .Field("Optimization", &R::optimization, R"(json:"optimization,omitempty")")
          .Field("Parameters", &R::parameters, R"(json:"parameters")")
          .Field("Constraints", &R::constraints, R"(json:"constraints,omitempty")")
          .Field("Metrics", &R::metrics, R"(json:"metrics")")
          .Field("Patches", &R::patches, R"(json:"patches,omitempty")")
          .Field("NamespaceSelector", &R::namespace_selector, R"(json:"namespaceSelector,omitempty")")
          .Field("NamespaceTemplate", &R::namespace_template, R"(json:"namespaceTemplate,omitempty")")
          .Field("Selector", &R::selector, R"(json:"selector,omitempty")")
          .Field("TrialTemplate", &R::trial_template, R"(json:"trialTemplate,omitempty")")
          .Build();
  return t;
}

// The activeTrials key is always written, so a count of 0 is visible instead of looking unknown.
const RecordType& DescribeRecord(const ExperimentStatus*) {
  using R = ExperimentStatus;
  static const RecordType t = RecordBuilder<R>("v1beta2.ExperimentStatus")
                                  .Field("Phase", &R::phase, R"(json:"phase")")
                                  .Field("ActiveTrials", &R::active_trials, R"(json:"activeTrials")")
                                  .Field("Conditions", &R::conditions, R"(json:"conditions,omitempty")")
                                  .Build();
  return t;
}

// The inlined type_meta puts apiVersion and kind at the top level of the document, next to
// metadata, spec and status, which is where Kubernetes expects them.
const RecordType& DescribeRecord(const Experiment*) {
  using R = Experiment;
  static const RecordType t = RecordBuilder<R>("v1beta2.Experiment")
                                  .Embed(&R::type_meta, R"(json:",inline")")
                                  .Embed("ObjectMeta", &R::metadata, R"(json:"metadata,omitempty")")
                                  .Field("Spec", &R::spec, R"(json:"spec,omitempty")")
                                  .Field("Status", &R::status, R"(json:"status,omitempty")")
                                  .Build();
  return t;
}

// The list's metadata is an ordinary field and not an embedded one, though it uses the same
// document key. Without omitempty on items, an empty list still shows its items key.
const RecordType& DescribeRecord(const ExperimentList*) {
  using R = ExperimentList;
  static const RecordType t = RecordBuilder<R>("v1beta2.ExperimentList")
                                  .Embed(&R::type_meta, R"(json:",inline")")
                                  .Field("ListMeta", &R::metadata, R"(json:"metadata,omitempty")")
                                  .Field("Items", &R::items, R"(json:"items")")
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

// Unlike a gate, a check also carries progress: the attempts left and the time of the last check.
const RecordType& DescribeRecord(const ReadinessCheck*) {
  using R = ReadinessCheck;
  static const RecordType t =
      RecordBuilder<R>("v1beta2.ReadinessCheck")
          .Field("TargetRef", &R::target_ref, R"(json:"targetRef")")
          .Field("Selector", &R::selector, R"(json:"selector,omitempty")")
          .Field("ConditionTypes", &R::condition_types, R"(json:"conditionTypes,omitempty")")
          .Field("InitialDelaySeconds", &R::initial_delay_seconds, R"(json:"initialDelaySeconds,omitempty")")
          .Field("PeriodSeconds", &R::period_seconds, R"(json:"periodSeconds,omitempty")")
          .Field("AttemptsRemaining", &R::attempts_remaining, R"(json:"attemptsRemaining,omitempty")")
          .Field("LastCheckTime", &R::last_check_time, R"(json:"lastCheckTime,omitempty")")
          .Build();
  return t;
}

// The assignments and values are always written here, while the keys of the same names in
// TrialSpec drop out when empty.
const RecordType& DescribeRecord(const TrialStatus*) {
  using R = TrialStatus;
  static const RecordType t = RecordBuilder<R>("v1beta2.TrialStatus")
                                  .Field("Phase", &R::phase, R"(json:"phase")")
                                  .Field("Assignments", &R::assignments, R"(json:"assignments")")
                                  .Field("Values", &R::values, R"(json:"values")")
                                  .Field("StartTime", &R::start_time, R"(json:"startTime,omitempty")")
                                  .Field("CompletionTime", &R::completion_time, R"(json:"completionTime,omitempty")")
                                  .Field("Conditions", &R::conditions, R"(json:"conditions,omitempty")")
                                  .Field("PatchOperations", &R::patch_operations, R"(json:"patchOperations,omitempty")")
                                  .Field("ReadinessChecks", &R::readiness_checks, R"(json:"readinessChecks,omitempty")")
                                  .Build();
  return t;
}

const RecordType& DescribeRecord(const Trial*) {
  using R = Trial;
  static const RecordType t = RecordBuilder<R>("v1beta2.Trial")
                                  .Embed(&R::type_meta, R"(json:",inline")")
                                  .Embed("ObjectMeta", &R::metadata, R"(json:"metadata,omitempty")")
                                  .Field("Spec", &R::spec, R"(json:"spec,omitempty")")
                                  .Field("Status", &R::status, R"(json:"status,omitempty")")
                                  .Build();
  return t;
}

// Has the same shape as ExperimentList: inlined type, metadata as a plain field, and items written
// even when empty.
const RecordType& DescribeRecord(const TrialList*) {
  using R = TrialList;
  static const RecordType t = RecordBuilder<R>("v1beta2.TrialList")
                                  .Embed(&R::type_meta, R"(json:",inline")")
                                  .Field("ListMeta", &R::metadata, R"(json:"metadata,omitempty")")
                                  .Field("Items", &R::items, R"(json:"items")")
                                  .Build();
  return t;
}

// Pairs each top-level kind name with a pointer to its description. The pointers stay valid after
// the vector is gone because the descriptions are statics. A new top-level kind has to be added
// here to be listed; nested records are not.
std::vector<KindInfo> Kinds() {
  // The casts are needed: a bare nullptr would fit every DescribeRecord overload equally well, and
  // the call would be ambiguous.
  return {{"Experiment", &DescribeRecord(static_cast<const Experiment*>(nullptr))},
          {"ExperimentList", &DescribeRecord(static_cast<const ExperimentList*>(nullptr))},
          {"Trial", &DescribeRecord(static_cast<const Trial*>(nullptr))},
          {"TrialList", &DescribeRecord(static_cast<const TrialList*>(nullptr))}};
}

}  // namespace benchvale_controller::api::v1beta2

namespace platform::value {

namespace v1beta2 = benchvale_controller::api::v1beta2;

// Null leaves x as it was. Text stays text, so "80" in quotes becomes the string form and only an
// unquoted 80 becomes the integer form. Any number has to fit 32 bits; other kinds of value are a
// mismatch.
core::Status ValueCodec<v1beta2::IntOrString>::Set(v1beta2::IntOrString& x, const Value& v, BindState& state) {
  if (v.IsNull()) return {};
  if (v.IsString()) {
    x = v1beta2::IntOrString::FromString(v.AsString());
    return {};
  }
  int64_t n = 0;
  if (v.IsInt()) {
    n = v.AsInt();
  } else if (v.IsNumberText()) {
    std::string_view text = v.AsNumberText();
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text has to be consumed. For "1.5" from_chars reads 1 and stops at the point, and
    // for "1e3" it stops at the "e", so both are refused instead of being cut to 1. A number too
    // large for 64 bits is reported through ec.
    if (ec != std::errc() || end != text.data() + text.size()) return detail::MismatchError(v, GoType(), state);
  } else {
    return detail::MismatchError(v, GoType(), state);
  }
  // Checked while n is still 64 bits wide: 2147483648 is refused here, where the cast below could
  // not represent it.
  if (n < INT32_MIN || n > INT32_MAX) return detail::MismatchError(v, GoType(), state);
  x = v1beta2::IntOrString::FromInt(static_cast<int32_t>(n));
  return {};
}

// Raw bytes need not be valid text, so they travel as standard base64: the two bytes of "hi"
// become "aGk=".
Value ValueCodec<v1beta2::Bytes>::Get(const v1beta2::Bytes& x, const Holder&) {
  return Value::String(core::Base64Encoding::Std().Encode(x.data));
}

// Null empties the bytes, unlike the integer-or-string and duration codecs, where null changes
// nothing.
core::Status ValueCodec<v1beta2::Bytes>::Set(v1beta2::Bytes& x, const Value& v, BindState& state) {
  if (v.IsNull()) {
    x.data.clear();
    return {};
  }
  if (!v.IsString()) return detail::MismatchError(v, GoType(), state);
  auto decoded = core::Base64Encoding::Std().Decode(v.AsString());
  // Returning before the assignment keeps the old bytes when the text is not valid base64.
  if (!decoded) return decoded.error();
  x.data = std::move(*decoded);
  return {};
}

// Accepts a time already held as such, or RFC 3339 text. Null and the empty text both reset
// x.time, so an earlier time does not survive them.
core::Status ValueCodec<v1beta2::Time>::Set(v1beta2::Time& x, const Value& v, BindState& state) {
  if (v.IsNull()) {
    x.time.reset();
    return {};
  }
  if (v.IsTime()) {
    x.time = v.AsTime();
    return {};
  }
  if (!v.IsString()) return detail::MismatchError(v, GoType(), state);
  // Tested before parsing, because the empty text is not an RFC 3339 time and would otherwise end
  // in the error below.
  if (v.AsString().empty()) {
    x.time.reset();
    return {};
  }
  auto t = ParseRfc3339(v.AsString());
  if (!t) return core::New("parsing time \"" + std::string(v.AsString()) + "\" as RFC 3339: not a time");
  x.time = *t;
  return {};
}

// Written as text and not as a count, since Set accepts only text.
Value ValueCodec<v1beta2::Duration>::Get(const v1beta2::Duration& x, const Holder&) {
  return Value::String(core::FormatDuration(x.value));
}

// Null keeps the duration already in x, so a value put there before binding survives. A bare
// number such as 30 is a mismatch, because it has no unit.
core::Status ValueCodec<v1beta2::Duration>::Set(v1beta2::Duration& x, const Value& v, BindState& state) {
  if (v.IsNull()) return {};
  if (!v.IsString()) return detail::MismatchError(v, GoType(), state);
  auto d = core::ParseDuration(v.AsString());
  // The parser's own error is passed on, and x.value is written only after a successful parse.
  if (!d) return d.error();
  x.value = *d;
  return {};
}

}  // namespace platform::value
