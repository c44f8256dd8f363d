// The applier matchers as versions 3 and 4 both apply and edit them:
// whether the change from an observed quantity to a recommended one is
// large enough, which thresholds the pods of a recommendation miss, and
// the rewriting of a workload's matchers by its auto-deploy setting. How a
// threshold gathers a pod's quantities is each version's own.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace veltrane_sdk::records {

// Large enough: a quantity recommended where none was observed; else a
// change of at least the threshold's percentage (when it has one) and
// reaching at least its unit change either way (when it has one).
template <class Threshold, class Quantity>
bool ThresholdMet(const Threshold& threshold, const Quantity& observed, const Quantity& recommended) {
  if (observed.IsZero() && !recommended.IsZero()) return true;
  if (threshold.percent_change > 0) {
    const double o = observed.AsApproximateFloat64(), r = recommended.AsApproximateFloat64();
    // Both zero give NaN, which no comparison holds: not a failure.
    if (static_cast<double>(threshold.percent_change) > std::fabs((r - o) / o * 100)) return false;
  }
  if (!threshold.unit_change) return true;
  Quantity lower = observed, upper = observed;
  lower.Sub(*threshold.unit_change);
  upper.Add(*threshold.unit_change);
  return recommended.Cmp(lower) <= 0 || recommended.Cmp(upper) >= 0;
}

// The thresholds missed, once for each pod that misses it. A pod meets a
// threshold when one of its recommended quantities, as gather(threshold,
// pod name, values) keys them, meets it against the observed quantity of
// the same key (zero when none is observed).
template <class Threshold, class Pod, class Gather>
std::vector<Threshold> UnmetThresholds(const std::vector<Threshold>& thresholds, const std::vector<Pod>& pods,
                                       const Gather& gather) {
  std::vector<Threshold> unmet;
  for (const Threshold& threshold : thresholds) {
    for (const Pod& pod : pods) {
      const auto observed = gather(threshold, pod.name, pod.observed.values);
      const auto recommended = gather(threshold, pod.name, pod.recommended.values);
      bool met = false;
      for (const auto& [key, quantity] : recommended) {
        auto it = observed.find(key);
        if (ThresholdMet(threshold, it == observed.end() ? decltype(quantity){} : it->second, quantity)) {
          met = true;
          break;
        }
      }
      if (!met) unmet.push_back(threshold);
    }
  }
  return unmet;
}

// The threshold carrying the auto-deploy setting of one resource: the only
// threshold of a selector-less matcher, named after the resource; made
// when there is none.
template <class Matcher>
auto& AutoDeployThreshold(std::vector<Matcher>& applier, std::string_view resource) {
  using Threshold = typename decltype(Matcher::thresholds)::value_type;
  for (Matcher& m : applier) {
    if (!m.selector.empty()) continue;
    if (m.thresholds.empty()) m.thresholds.push_back(Threshold{.name = std::string(resource)});
    if (m.thresholds.size() == 1 && m.thresholds.front().name == resource) return m.thresholds.front();
  }
  applier.push_back(Matcher{.thresholds = {Threshold{.name = std::string(resource)}}});
  return applier.back().thresholds.front();
}

// The auto-deploy setting as an edit of the workload's applier matchers:
// unset changes nothing, disabled drops the handlers, enabled sets the cpu
// and memory thresholds given (a zero or absent unit change clears it) and
// drops the thresholds that no longer test anything.
template <class Workload, class Thresholds>
void ApplyAutoDeploy(const std::optional<bool>& enabled, const std::optional<Thresholds>& thresholds,
                     Workload& workload) {
  if (!enabled) return;
  if (!*enabled) {
    workload.recommendation_handlers.reset();
    return;
  }
  if (!workload.recommendation_handlers) workload.recommendation_handlers.emplace();
  auto& applier = workload.recommendation_handlers->applier;
  using Matcher = typename std::decay_t<decltype(applier)>::value_type;
  if (thresholds) {
    for (const std::string resource : {"cpu", "memory"}) {
      if (auto it = thresholds->min_percent_change.find(resource); it != thresholds->min_percent_change.end())
        AutoDeployThreshold(applier, resource).percent_change = it->second;
      if (auto it = thresholds->min_unit_change.find(resource); it != thresholds->min_unit_change.end()) {
        auto& t = AutoDeployThreshold(applier, resource);
        if (it->second && !it->second->IsZero())
          t.unit_change = it->second;
        else
          t.unit_change.reset();
      }
    }
  }
  if (applier.empty()) applier.push_back(Matcher{});
  for (Matcher& m : applier) {
    std::erase_if(m.thresholds,
                  [](const auto& t) { return !(t.percent_change > 0 || (t.unit_change && !t.unit_change->IsZero())); });
  }
  if (applier.size() != 1) {
    std::erase_if(applier, [](const Matcher& m) { return m.selector.empty() && m.thresholds.empty(); });
    // An enabled workload always keeps a matcher: with none left it would
    // never deploy again, so one empty matcher (which takes everything)
    // stands in for the dropped ones.
    if (applier.empty()) applier.push_back(Matcher{});
  }
}

}  // namespace veltrane_sdk::records
