// New trials of an experiment: filled from its trial template, with the
// parameters that can take only one value assigned up front, and metrics
// completed with what depends on the trial (the Prometheus server of its
// namespace, the objects its targets name).
//
//   v1beta2::Trial trial;
//   PopulateTrialFromTemplate(experiment, trial);
//   trial.spec.assignments.push_back({"cpu", IntOrString::FromInt(500)});
//   v1beta2::Metric m = CopyWithDefaults(trial, experiment.spec.metrics[0]);
#pragma once

#include <optional>

#include "benchvale-controller/pkg/api/v1beta2/types.h"

namespace benchvale_controller::experiment {

// Replaces the trial's metadata and spec with copies of the experiment's
// trial template, labels it and links it to the experiment, gives it a
// generated name, a namespace and a setup service account where the
// template leaves them out, and appends the assignments of the constant
// parameters.
void PopulateTrialFromTemplate(const api::v1beta2::Experiment& experiment, api::v1beta2::Trial& trial);

// The one value the parameter can take: the integer bound when min equals
// max and it has no values, else its only value; none otherwise.
std::optional<api::v1beta2::IntOrString> ParameterConstant(const api::v1beta2::Parameter& parameter);

// A copy of the metric with the trial's defaults: the URL of the
// namespace's Prometheus for a Prometheus metric without one, and a target
// that names the trial when it gives no kind, the trial's run Job when it
// names that, and the trial's namespace when it gives none.
api::v1beta2::Metric CopyWithDefaults(const api::v1beta2::Trial& trial, const api::v1beta2::Metric& metric);

}  // namespace benchvale_controller::experiment
