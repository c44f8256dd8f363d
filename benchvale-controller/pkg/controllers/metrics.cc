/*
 * Defines the experiment controller's three metric families and registers them once with the
 * default registry. NewControllerMetrics creates the collectors, All lists them, and Register ties
 * the two together behind a once flag and remembers the outcome.
 */
#include "benchvale-controller/pkg/controllers/metrics.h"

#include <mutex>

namespace benchvale_controller::controllers {

namespace pm = platform::metrics;

std::vector<std::shared_ptr<pm::Collector>> ControllerMetrics::All() const {
  return {reconcile_conflict_errors, experiment_trials, experiment_active_trials};
}

// Each call creates separate collectors; code that wants the registered ones has to go through
// Register.
ControllerMetrics NewControllerMetrics() {
  ControllerMetrics m;
  m.reconcile_conflict_errors = std::make_shared<pm::CounterVec>(
      pm::Desc{std::string(kFrameworkMetricPrefix) + "_reconcile_conflict_errors_total",
               "Total number of reconciliation conflict errors per controller",
               {"controller"}});
  m.experiment_trials = std::make_shared<pm::GaugeVec>(
      pm::Desc{"tunora_experiment_trials_total", "Total number of trials present for an experiment", {"experiment"}});
  m.experiment_active_trials =
      std::make_shared<pm::GaugeVec>(pm::Desc{"tunora_experiment_active_trials_total",
                                              "Total number of active trials present for an experiment",
                                              {"experiment"}});
  return m;
}

platform::core::Result<const ControllerMetrics*> Register() {
  static std::once_flag once;
  static ControllerMetrics* metrics = nullptr;
  static platform::core::Status status;
  // Concurrent first callers wait here until one of them has finished, so each sees both the
  // pointer and the status set. A failed registration is not retried: the stored status is
  // returned to later callers too.
  std::call_once(once, [] {
    metrics = new ControllerMetrics(NewControllerMetrics());  // lives until the process ends
    status = pm::DefaultRegistry().Register(metrics->All());
  });
  if (status) return platform::core::Fail(status);
  return metrics;
}

}  // namespace benchvale_controller::controllers
