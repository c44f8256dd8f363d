// One experiment in its two forms: the cluster record users write in
// manifests, and the service record of the experiments service, which
// holds only what the optimiser needs. FromClusterExperiment makes the
// service record (and the baseline trial) from a cluster experiment;
// ToClusterTrial applies the service's trial assignments to a cluster
// trial.
//
//   auto converted = FromClusterExperiment(experiment);
//   ToClusterTrial(trial, assignments);
#pragma once

#include <optional>
#include <string>

#include "benchvale-controller/pkg/api/v1beta2/types.h"
#include "benchvale-sdk/pkg/api/experiments/v1alpha1/api.h"
#include "platform/core/result.h"

namespace benchvale_controller::internal::server {

struct ServiceExperiment {
  benchvale_sdk::api::experiments::v1alpha1::ExperimentName name;
  benchvale_sdk::api::experiments::v1alpha1::Experiment experiment;
  // The baseline trial, when the experiment gives baselines.
  std::optional<benchvale_sdk::api::experiments::v1alpha1::TrialAssignments> baseline;
};

// The service form of the experiment. Parameters with a single possible
// value are left out: they are constants, not something to optimise. A
// baseline must be given for every service parameter or for none; the
// baseline of a single-valued parameter is checked but not sent, so
// giving it or not makes no difference. Fails with "baseline out of range
// for parameter '%s'", "baseline must be specified on all or none of the
// parameters", or the baseline's constraint failure.
platform::core::Result<ServiceExperiment> FromClusterExperiment(const api::v1beta2::Experiment& experiment);

// Applies the service's assignments to the trial: the report annotation
// (the assignments' Location), a name from the Location for a trial that
// has only a generate-name, the assignments (numbers clamped to 32 bits),
// the labels (an empty value removes one), the status texts and phase
// recomputed, and the server finalizer. The
// trial must have an annotation map.
void ToClusterTrial(api::v1beta2::Trial& trial,
                    const benchvale_sdk::api::experiments::v1alpha1::TrialAssignments& assignments);

}  // namespace benchvale_controller::internal::server
