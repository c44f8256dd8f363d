#include "benchvale-controller/defaults.h"

#include "benchvale-controller/internal/registry/registry.h"

namespace benchvale_controller {

void UpdateDefaults() { internal::registry::MustUpdate(); }

}  // namespace benchvale_controller
