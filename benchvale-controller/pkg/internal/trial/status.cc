/*
 * Turns a trial's conditions, assignments and measured values into the short texts kept in its
 * status, and its readiness gates into checks with usable defaults. UpdateStatus runs Phase first,
 * which also sorts the stored conditions in place; ValuesText then takes the first failure in that
 * order. A trial with an initializer skips the sorting, so there the stored order decides.
 * InitReadyStatus is independent of this and appends on every call, so calling it twice doubles
 * the checks.
 */
#include "benchvale-controller/pkg/internal/trial/status.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace benchvale_controller::internal::trial {

namespace v1beta2 = api::v1beta2;

namespace {

// The condition types in the order a trial reaches them.
const std::array<std::string, 7>& ConditionOrder() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid.
  static const std::array<std::string, 7> order = {
      v1beta2::TrialSetupCreated(), v1beta2::TrialSetupDeleted(), v1beta2::TrialPatched(), v1beta2::TrialReady(),
      v1beta2::TrialObserved(),     v1beta2::TrialComplete(),     v1beta2::TrialFailed(),
  };
  return order;
}

// A condition's place in that order; every other type shares the place
// after the last, so ranks compare as a strict weak order whatever the
// conditions are.
size_t Rank(std::string_view type) {
  // A type that is not found gives the distance to the end, which is 7, while for example
  // TrialPatched gives 2.
  const auto& order = ConditionOrder();
  return static_cast<size_t>(std::find(order.begin(), order.end(), type) - order.begin());
}

// Names for the indexes of ConditionOrder, used by the switch in Phase. Both lists must keep the
// same order, or a condition would be read as another type.
enum : size_t { kSetupCreated, kSetupDeleted, kPatched, kReady, kObserved, kComplete, kFailed };

std::string Phase(v1beta2::Trial& trial) {
  if (trial.HasInitializer()) return "Setting up";

  auto& conditions = trial.status.conditions;
  std::vector<std::pair<size_t, v1beta2::Condition>> ranked;
  ranked.reserve(conditions.size());
  // std::move is just a cast here, so Rank reads the type before the pair takes over the
  // condition's contents.
  for (auto& c : conditions) ranked.emplace_back(Rank(c.type), std::move(c));
  // Stability keeps conditions of equal rank, such as duplicates and foreign types, in their
  // stored order.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < ranked.size(); ++i) conditions[i] = std::move(ranked[i].second);

  const bool started = trial.status.start_time && !trial.status.start_time->IsZero();
  std::string phase = "Created";
  // Later conditions overwrite the phase of earlier ones, so the furthest stage with something to
  // say wins. The strings are read from conditions because those in ranked have been moved away.
  for (size_t i = 0; i < ranked.size(); ++i) {
    const std::string& status = conditions[i].status;
    const bool is_true = status == "True";
    // False and Unknown mostly read alike; where the table says "no
    // change", nothing is set.
    const bool not_true = status == "False" || status == "Unknown";
    switch (ranked[i].first) {
      case kSetupCreated:
        if (is_true) phase = "Setup Created";
        if (not_true) phase = "Setting up";
        break;
      case kSetupDeleted:
        if (is_true) phase = "Setup Deleted";
        // Unknown is left out on purpose of the table: the phase from the setup condition then
        // stays.
        if (status == "False") phase = "Tearing Down";
        break;
      case kPatched:
        if (is_true) phase = "Patched";
        if (not_true) phase = "Patching";
        break;
      case kReady:
        if (is_true) phase = started ? "Running" : "Stabilized";
        if (not_true) phase = "Waiting";
        break;
      case kObserved:
        if (is_true) phase = "Captured";
        if (not_true) phase = "Capturing";
        break;
      case kComplete:
        // Returning at once lets a true Complete win over a true Failed, which ranks after it.
        if (is_true) return "Completed";
        break;
      case kFailed:
        if (is_true) return "Failed";
        break;
      default: break;
    }
  }
  return phase;
}

std::string AssignmentsText(const v1beta2::Trial& trial) {
  std::string out;
  for (const v1beta2::Assignment& a : trial.spec.assignments) {
    if (!out.empty()) out += ", ";
    out += a.name + "=" + a.value.String();
  }
  return out;
}

std::string ValuesText(const v1beta2::Trial& trial) {
  for (const v1beta2::Condition& c : trial.status.conditions) {
    // A true failure replaces the values with its message, as does the reason InvalidSetupTask on
    // any condition with any status.
    if ((c.type == v1beta2::TrialFailed() && c.status == "True") || c.reason == "InvalidSetupTask") return c.message;
  }
  std::string out;
  for (const v1beta2::Value& v : trial.spec.values) {
    // A value with attempts left is still to be measured and is not listed.
    if (v.attempts_remaining != 0) continue;
    if (!out.empty()) out += ", ";
    out += v.name + "=" + v.value;
  }
  return out;
}

bool Assign(std::string& field, std::string text) {
  if (field == text) return false;
  field = std::move(text);
  return true;
}

}  // namespace

bool UpdateStatus(v1beta2::Trial& trial) {
  // The phase sorts the conditions, and the values text reads them in
  // that order.
  bool changed = Assign(trial.status.phase, Phase(trial));
  // Uses |= because a short-circuiting || would skip the remaining assignments after the first
  // change.
  changed |= Assign(trial.status.assignments, AssignmentsText(trial));
  changed |= Assign(trial.status.values, ValuesText(trial));
  return changed;
}

void InitReadyStatus(v1beta2::Trial& trial) {
  for (const v1beta2::TrialReadinessGate& gate : trial.spec.readiness_gates) {
    v1beta2::ReadinessCheck check;
    check.target_ref.kind = gate.kind;
    check.target_ref.name = gate.name;
    check.target_ref.api_version = gate.api_version;
    // The checked object is looked for in the trial's own namespace.
    check.target_ref.namespace_ = trial.metadata.namespace_;
    check.selector = gate.selector;
    check.condition_types = gate.condition_types;
    check.initial_delay_seconds = gate.initial_delay_seconds;
    // Zero counts as unset and gives 10, and a negative period is raised to 1. The threshold below
    // follows the same pattern with 3 and 1.
    check.period_seconds = gate.period_seconds == 0 ? 10 : gate.period_seconds < 0 ? 1 : gate.period_seconds;
    check.attempts_remaining = gate.failure_threshold == 0  ? 3
                               : gate.failure_threshold < 0 ? 1
                                                            : gate.failure_threshold;
    trial.status.readiness_checks.push_back(std::move(check));
  }
}

}  // namespace benchvale_controller::internal::trial
