// What the experiment tooling offers the program outside it: keeping the
// default images and chart in step with each command's environment. The
// defaults themselves live in internal/registry, which only this folder
// may use.
#pragma once

namespace benchvale_controller {

// Renders the default images and chart from the process environment; the
// entry point runs it as an initialiser before each command.
void UpdateDefaults();

}  // namespace benchvale_controller
