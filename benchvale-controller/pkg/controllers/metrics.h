// The metrics the experiment controller registers when the process starts:
// reconciliation conflicts per controller, and the trials and active
// trials of each experiment. This program only defines and registers
// them; nothing here updates, gathers or serves them.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/result.h"
#include "platform/metrics/registry.h"

namespace benchvale_controller::controllers {

// The metric-name prefix of the controller framework, whose own metrics
// the conflict counter sits beside.
inline constexpr std::string_view kFrameworkMetricPrefix = "controller_runtime";

struct ControllerMetrics {
  std::shared_ptr<platform::metrics::CounterVec> reconcile_conflict_errors;
  std::shared_ptr<platform::metrics::GaugeVec> experiment_trials;
  std::shared_ptr<platform::metrics::GaugeVec> experiment_active_trials;

  // The three in registration order.
  std::vector<std::shared_ptr<platform::metrics::Collector>> All() const;
};

// New, unregistered definitions.
ControllerMetrics NewControllerMetrics();

// Makes the definitions and registers them, together, with the
// process-wide registry once per process; later calls give the same
// definitions, or the same failure.
platform::core::Result<const ControllerMetrics*> Register();

}  // namespace benchvale_controller::controllers
