/*
 * Fills new trials from an experiment's template and completes copies of metrics with values taken
 * from a trial. Populating copies the template first and then supplies defaults for what it left
 * empty, while the experiment label and reference are set regardless. Completing a metric reads
 * the trial's name and namespace, so these should be settled before it is called. The experiment
 * and the metric passed in are not changed.
 */
#include "benchvale-controller/pkg/experiment/trial.h"

#include "benchvale-controller/pkg/internal/trial/trial.h"
#include "platform/core/time.h"

namespace benchvale_controller::experiment {

namespace v1beta2 = api::v1beta2;
namespace value = platform::value;

namespace {

// The map under key, made when missing or null; none when something else
// is there.
value::Value* ChildMap(value::Value& parent, std::string_view key) {
  // Indexing creates a null entry for a missing key, which then becomes a map. A value of another
  // type is left as it is and the caller skips it. The parent must already be a map.
  value::Value& child = parent.MutableMap()[key];
  if (child.IsNull()) child = value::Value::MakeMap();
  return child.IsMap() ? &child : nullptr;
}

// Accepts null so that the result of ChildMap can be passed straight in.
void SetCreationTimestamp(value::Value* meta, const value::Value& now) {
  if (meta) meta->MutableMap().Set(value::Key("creationTimestamp"), now);
}

}  // namespace

void PopulateTrialFromTemplate(const v1beta2::Experiment& experiment, v1beta2::Trial& trial) {
  const v1beta2::TrialTemplateSpec& tmpl = experiment.spec.trial_template;
  // These copies drop whatever the trial held, so they must come before every default below.
  trial.metadata = tmpl.metadata;
  trial.spec = tmpl.spec;

  // The Job template is kept as it came; a template that is no object has
  // no metadata to stamp.
  value::Value& job = trial.spec.job_template;
  if (job.IsMap()) {
    // Read once, so both stamps carry the same time.
    const value::Value now =
        value::Value::String(platform::core::Format(platform::core::Now().UTC(), platform::core::kRFC3339));
    SetCreationTimestamp(ChildMap(job, "metadata"), now);
    // Missing levels are made on the way: an empty Job template ends up with spec, template and
    // metadata maps.
    if (value::Value* spec = ChildMap(job, "spec")) {
      if (value::Value* pod = ChildMap(*spec, "template")) SetCreationTimestamp(ChildMap(*pod, "metadata"), now);
    }
  }

  // Set after the copy, so it wins over a value the template gives for this label.
  trial.metadata.labels[v1beta2::LabelExperiment()] = experiment.metadata.name;
  trial.spec.experiment_ref =
      v1beta2::ObjectReference{.namespace_ = experiment.metadata.namespace_, .name = experiment.metadata.name};
  if (trial.metadata.name.empty() && trial.metadata.generate_name.empty()) {
    trial.metadata.generate_name = experiment.metadata.name + "-";
  }
  // With a selector or a namespace template the namespace stays empty here, as the experiment's
  // own would be the wrong default.
  if (trial.metadata.namespace_.empty() && !experiment.spec.namespace_selector && !experiment.spec.namespace_template) {
    trial.metadata.namespace_ = experiment.metadata.namespace_;
  }
  if (!trial.spec.setup_tasks.empty() && trial.spec.setup_service_account_name.empty()) {
    trial.spec.setup_service_account_name = experiment.metadata.name + "-setup";
  }
  for (const v1beta2::Parameter& p : experiment.spec.parameters) {
    if (auto v = ParameterConstant(p)) trial.spec.assignments.push_back({p.name, std::move(*v)});
  }
}

std::optional<v1beta2::IntOrString> ParameterConstant(const v1beta2::Parameter& parameter) {
  // Bounds left out are both 0, so a parameter with nothing but a name is the constant 0. Values
  // take precedence: min 2, max 2 with values x and y gives none.
  if (parameter.min == parameter.max && parameter.values.empty()) return v1beta2::IntOrString::FromInt(parameter.max);
  if (parameter.values.size() == 1) return v1beta2::IntOrString::FromString(parameter.values.front());
  return std::nullopt;
}

v1beta2::Metric CopyWithDefaults(const v1beta2::Trial& trial, const v1beta2::Metric& metric) {
  v1beta2::Metric out = metric;
  const std::string& ns = trial.metadata.namespace_;
  if (out.type == v1beta2::kMetricPrometheus && out.url.empty()) {
    out.url = "http://tunora-" + ns + "-prometheus." + ns + ":9090/";
  }
  if (!out.target) return out;

  v1beta2::ResourceTarget& target = *out.target;
  // Replaces the whole target, so a selector given without a kind is dropped.
  if (target.kind.empty()) {
    // A trial read from a manifest no longer carries its type metadata;
    // the record's own kind stands in, so the target is never kind-less.
    target = v1beta2::ResourceTarget{};
    target.api_version = trial.type_meta.api_version.empty() ? v1beta2::APIVersion() : trial.type_meta.api_version;
    target.kind = trial.type_meta.kind.empty() ? "Trial" : trial.type_meta.kind;
    target.name = trial.metadata.name;
    target.namespace_ = ns;
  }
  v1beta2::ObjectReference ref{.kind = target.kind,
                               .namespace_ = target.namespace_,
                               .name = target.name,
                               .api_version = target.GroupVersionKind().ApiVersion()};
  // Checked after the kind is filled in and before the namespace is, so the reference still shows
  // what the metric left out.
  if (internal::trial::IsTrialJobReference(trial, ref)) {
    target.api_version = "batch/v1";
    target.kind = "Job";
    target.name = internal::trial::RunJobName(trial);
    target.namespace_ = ns;
  }
  if (target.namespace_.empty()) target.namespace_ = ns;
  return out;
}

}  // namespace benchvale_controller::experiment
