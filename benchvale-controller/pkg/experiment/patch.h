// A trial's patches: the experiment's patch templates rendered for the
// trial's assignments into patch operations (what to patch, with which
// patch media type, how often to retry) and readiness checks (which patched
// objects must report ready before the trial runs).
//
//   if (auto err = InitPatchStatus(experiment, trial)) return err;
//   for (const auto& op : trial.status.patch_operations) ...
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "benchvale-controller/pkg/api/v1beta2/types.h"
#include "platform/core/result.h"

namespace benchvale_controller::experiment {

// The object a template patches and the rendered patch as JSON: its
// targetRef, or else for a strategic-merge patch the apiVersion, kind, name
// and namespace the patch itself names; the trial's namespace when none is
// given. Only the trial's own Job (batch/v1) may go without a name.
platform::core::Result<std::pair<api::v1beta2::ObjectReference, std::string>> RenderTemplate(
    const api::v1beta2::Trial& trial, const api::v1beta2::PatchTemplate& patch);

// The operation of a rendered patch; none when it renders to nothing. A
// patch of the trial's own run Job gets no retries and must be a
// strategic merge.
platform::core::Result<std::optional<api::v1beta2::PatchOperation>> CreatePatchOperation(
    const api::v1beta2::Trial& trial, const api::v1beta2::PatchTemplate& patch,
    const api::v1beta2::ObjectReference& ref, std::string data);

// Checks the trial's assignments against the experiment's parameters and
// appends the rendered operations (ConfigMaps and Secrets first) and the
// readiness checks of the patched objects to its status, the checks before
// those it had. On an error the status is left as it was.
platform::core::Status InitPatchStatus(const api::v1beta2::Experiment& experiment, api::v1beta2::Trial& trial);

}  // namespace benchvale_controller::experiment
