#include "veltrane-sdk/v4/pkg/model/matcher.h"

#include <cmath>

#include "platform/kube/labels.h"

namespace veltrane_sdk::v4::model {

namespace core = platform::core;

std::vector<core::Error> RecommendationMatchError::Unwrap() const {
  if (!wrapped) return {};
  return {wrapped};
}

std::map<std::string, Quantity> Aggregate(const RecommendationThreshold& threshold, const std::string& pod,
                                          const std::vector<RecommendationContainerResourceValues>& values) {
  std::map<std::string, Quantity> out;
  bool sum = false;
  const size_t dash = threshold.container.find('-');
  const std::string before = threshold.container.substr(0, dash);
  if (before == "POD") {
    const std::string after = dash == std::string::npos ? "" : threshold.container.substr(dash + 1);
    if (!after.empty() && after != pod) return out;
    sum = true;
  }
  for (const RecommendationContainerResourceValues& c : values) {
    if (!sum && !threshold.container.empty() && c.container_name != threshold.container) continue;
    auto it = c.requests.find(threshold.name);
    if (it == c.requests.end() || !it->second) continue;
    if (sum) {
      auto [slot, fresh] = out.try_emplace(threshold.container, *it->second);
      if (!fresh) slot->second.Add(*it->second);
    } else {
      out.insert_or_assign(c.container_name, *it->second);
    }
  }
  return out;
}

bool ThresholdMatches(const RecommendationThreshold& threshold, const Quantity& o, const Quantity& r) {
  if (o.IsZero() && !r.IsZero()) return true;
  if (threshold.percent_change > 0) {
    const double of = o.AsApproximateFloat64(), rf = r.AsApproximateFloat64();
    // Both zero give NaN, which no comparison holds: not a failure.
    if (static_cast<double>(threshold.percent_change) > std::fabs((rf - of) / of * 100)) return false;
  }
  if (!threshold.unit_change) return true;
  Quantity lower = o, upper = o;
  lower.Sub(*threshold.unit_change);
  upper.Add(*threshold.unit_change);
  if (r.Cmp(lower) <= 0) return true;
  if (r.Cmp(upper) < 0) return false;
  return true;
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
  std::vector<RecommendationThreshold> unmatched;
  for (const RecommendationThreshold& threshold : matcher.thresholds) {
    for (const RecommendationPod& pod : recommendation.pods) {
      const auto observed = Aggregate(threshold, pod.name, pod.observed.values.container_resources);
      const auto recommended = Aggregate(threshold, pod.name, pod.recommended.values.container_resources);
      bool passed = false;
      for (const auto& [key, r] : recommended) {
        auto it = observed.find(key);
        const Quantity o = it == observed.end() ? Quantity() : it->second;
        if (ThresholdMatches(threshold, o, r)) {
          passed = true;
          break;
        }
      }
      if (!passed) unmatched.push_back(threshold);
    }
  }
  if (unmatched.empty()) return {};
  auto err = std::make_shared<RecommendationMatchError>();
  err->unmatched_thresholds = std::move(unmatched);
  return core::Error(err);
}

namespace {

// The threshold carrying the auto-deploy setting of one resource: the only
// threshold of a selector-less matcher, named after the resource.
RecommendationThreshold& EnsureThreshold(std::vector<RecommendationMatcher>& applier, const std::string& resource) {
  for (RecommendationMatcher& m : applier) {
    if (m.selector.empty() && m.thresholds.empty())
      m.thresholds.push_back(RecommendationThreshold{resource, "", 0, {}});
    if (m.selector.empty() && m.thresholds.size() == 1 && m.thresholds[0].name == resource) return m.thresholds[0];
  }
  applier.push_back(RecommendationMatcher{"", {RecommendationThreshold{resource, "", 0, {}}}});
  return applier.back().thresholds[0];
}

}  // namespace

core::Status WorkloadAutoDeployPatch::Apply(Workload& workload) const {
  if (!enabled) return {};
  if (!*enabled) {
    workload.recommendation_handlers.reset();
    return {};
  }
  if (!workload.recommendation_handlers) workload.recommendation_handlers.emplace();
  std::vector<RecommendationMatcher>& applier = workload.recommendation_handlers->applier;
  if (thresholds) {
    for (const std::string resource : {"cpu", "memory"}) {
      if (auto it = thresholds->min_percent_change.find(resource); it != thresholds->min_percent_change.end())
        EnsureThreshold(applier, resource).percent_change = it->second;
      if (auto it = thresholds->min_unit_change.find(resource); it != thresholds->min_unit_change.end()) {
        RecommendationThreshold& t = EnsureThreshold(applier, resource);
        if (it->second && !it->second->IsZero())
          t.unit_change = it->second;
        else
          t.unit_change.reset();
      }
    }
  }
  if (applier.empty()) applier.push_back(RecommendationMatcher{});
  for (RecommendationMatcher& m : applier) {
    std::erase_if(m.thresholds, [](const RecommendationThreshold& t) {
      return !(t.percent_change > 0 || (t.unit_change && !t.unit_change->IsZero()));
    });
  }
  if (applier.size() != 1) {
    std::erase_if(applier, [](const RecommendationMatcher& m) { return m.selector.empty() && m.thresholds.empty(); });
    // An enabled workload always keeps a matcher: with none left it would
    // never deploy again, so one empty matcher (which takes everything)
    // stands in for the dropped ones.
    if (applier.empty()) applier.push_back(RecommendationMatcher{});
  }
  return {};
}

}  // namespace veltrane_sdk::v4::model
