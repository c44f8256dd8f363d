#include "benchvale-controller/defaults.h"

#include "benchvale-controller/internal/registry/registry.h"

namespace benchvale_controller {

void UpdateDefaults(const platform::core::Environment& env) { internal::registry::UpdateLater(env); }

}  // namespace benchvale_controller
