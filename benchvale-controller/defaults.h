// What the experiment tooling offers the program outside it: keeping the
// default images and chart in step with each command's environment. The
// defaults themselves live in internal/registry, which only this folder
// may use.
#pragma once

#include "platform/core/environment.h"

namespace benchvale_controller {

// Has the default images and chart rendered from the invocation's
// environment when one is first read; the start-up step runs it as an
// initialiser before each command.
void UpdateDefaults(const platform::core::Environment& env);

}  // namespace benchvale_controller
