// Renders the text templates of an experiment for one trial: the patch
// templates, with the trial's metadata (.Trial.Name, .Trial.Namespace, ...)
// and its assignments (.Values.NAME) as data.
//
//   auto json = RenderPatch(experiment.spec.patches[0], trial);   // JSON bytes
#pragma once

#include <string>

#include "benchvale-controller/pkg/api/v1beta2/types.h"
#include "platform/core/result.h"
#include "platform/template/function.h"

namespace benchvale_controller::internal::tmpl {

// The functions templates may call: the general-purpose library without
// the environment functions, and "percent".
platform::tmpl::FuncMap FuncMap();

// The patch text rendered and converted from YAML to JSON; an empty
// rendering gives "null".
platform::core::Result<std::string> RenderPatch(const api::v1beta2::PatchTemplate& patch,
                                                const api::v1beta2::Trial& trial);

}  // namespace benchvale_controller::internal::tmpl
