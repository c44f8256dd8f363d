/*
 * Decides whether a recommendation passes a matcher and records why it does not. Matches checks
 * the label selector first, then lets records::UnmetThresholds test the thresholds over the pods,
 * with Aggregate supplying a pod's values for a threshold. The first failing stage ends the check,
 * so an error never mixes label and threshold details. An empty Status means a match.
 */
#include "veltrane-sdk/v4/pkg/model/matcher.h"

#include "platform/kube/labels.h"
#include "veltrane-sdk/pkg/records/thresholds.h"

namespace veltrane_sdk::v4::model {

namespace core = platform::core;

// An unset wrapped error gives an empty list, so only the bad-selector case adds a cause to the
// chain.
std::vector<core::Error> RecommendationMatchError::Unwrap() const {
  if (!wrapped) return {};
  return {wrapped};
}

std::map<std::string, Quantity> Aggregate(const RecommendationThreshold& threshold, const std::string& pod,
                                          const std::vector<RecommendationContainerResourceValues>& values) {
  std::map<std::string, Quantity> out;
  bool sum = false;
  // Only the first dash splits, so "POD-web-0" gives "POD" and the pod name "web-0". A container
  // such as "side-car" has "side" before the dash and is compared whole.
  const size_t dash = threshold.container.find('-');
  const std::string before = threshold.container.substr(0, dash);
  if (before == "POD") {
    const std::string after = dash == std::string::npos ? "" : threshold.container.substr(dash + 1);
    // A threshold scoped to another pod yields an empty map, not a sum of zero.
    if (!after.empty() && after != pod) return out;
    sum = true;
  }
  for (const RecommendationContainerResourceValues& c : values) {
    if (!sum && !threshold.container.empty() && c.container_name != threshold.container) continue;
    auto it = c.requests.find(threshold.name);
    if (it == c.requests.end() || !it->second) continue;
    if (sum) {
      // The first container starts the sum and later ones add to it: 100m and 50m give 150m.
      // Without summing, a repeated container name keeps its last value.
      auto [slot, fresh] = out.try_emplace(threshold.container, *it->second);
      if (!fresh) slot->second.Add(*it->second);
    } else {
      out.insert_or_assign(c.container_name, *it->second);
    }
  }
  return out;
}

bool ThresholdMatches(const RecommendationThreshold& threshold, const Quantity& o, const Quantity& r) {
  return records::ThresholdMet(threshold, o, r);
}

core::Status Matches(const RecommendationMatcher& matcher, const Recommendation& recommendation) {
  core::Result<platform::kube::Selector> selector = platform::kube::ParseSelector(matcher.selector);
  if (!selector) {
    auto err = std::make_shared<RecommendationMatchError>();
    err->selector = matcher.selector;
    err->wrapped = selector.error();
    return core::Error(err);
  }
  platform::kube::LabelSet labels(recommendation.labels.begin(), recommendation.labels.end());
  if (!selector->Matches(labels)) {
    auto err = std::make_shared<RecommendationMatchError>();
    err->selector = matcher.selector;
    err->labels = recommendation.labels;
    return core::Error(err);
  }
  std::vector<RecommendationThreshold> unmatched = records::UnmetThresholds(
      matcher.thresholds, recommendation.pods,
      [](const RecommendationThreshold& threshold, const std::string& pod, const RecommendationValues& values) {
        return Aggregate(threshold, pod, values.container_resources);
      });
  if (unmatched.empty()) return {};
  auto err = std::make_shared<RecommendationMatchError>();
  err->unmatched_thresholds = std::move(unmatched);
  return core::Error(err);
}

// Changes the workload in place and always returns an empty Status.
core::Status WorkloadAutoDeployPatch::Apply(Workload& workload) const {
  records::ApplyAutoDeploy(enabled, thresholds, workload);
  return {};
}

}  // namespace veltrane_sdk::v4::model
