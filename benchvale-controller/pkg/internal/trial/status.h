// A trial's status as people read it: the phase summarised from its
// conditions, its assignments and measured values as one line each, and
// the readiness checks of its own readiness gates.
//
//   InitReadyStatus(trial);             // one check per readiness gate
//   if (UpdateStatus(trial)) ...        // phase, assignments or values changed
#pragma once

#include "benchvale-controller/pkg/api/v1beta2/types.h"

namespace benchvale_controller::internal::trial {

// Sorts the trial's conditions into the order a trial goes through them and
// recomputes the status's phase, assignments and values texts; true when
// any of the three changed. Conditions of a type outside the trial's
// vocabulary go after all others, keeping their order among themselves.
bool UpdateStatus(api::v1beta2::Trial& trial);

// Appends one readiness check per readiness gate of the trial's spec, in
// gate order, after the checks already there.
void InitReadyStatus(api::v1beta2::Trial& trial);

}  // namespace benchvale_controller::internal::trial
