// The applier matchers: whether a recommendation may be deployed
// automatically (its labels match the selector and every threshold sees a
// large enough change in every pod), and the rewriting of a workload's
// matchers by its auto-deploy setting (WorkloadAutoDeployPatch::Apply).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "veltrane-sdk/v4/pkg/model/recommendation.h"
#include "veltrane-sdk/v4/pkg/model/workload.h"

namespace veltrane_sdk::v4::model {

// Why a recommendation was not matched; the text is always
// "recommendation was not matched" and the fields tell the case: wrapped
// (a bad selector), labels (the selector did not match) or unmatched
// thresholds (values did not change enough).
class RecommendationMatchError : public platform::core::ErrorBase {
 public:
  std::string Message() const override { return "recommendation was not matched"; }
  std::vector<platform::core::Error> Unwrap() const override;

  std::string selector;
  Labels labels;
  std::vector<RecommendationThreshold> unmatched_thresholds;
  platform::core::Error wrapped;
};

// Nothing when the recommendation passes, else a RecommendationMatchError.
platform::core::Status Matches(const RecommendationMatcher& matcher, const Recommendation& recommendation);

// The threshold's values of one pod, keyed by container name, or summed
// under the threshold's own container text for "POD" and "POD-<pod>".
std::map<std::string, Quantity> Aggregate(const RecommendationThreshold& threshold, const std::string& pod,
                                          const std::vector<RecommendationContainerResourceValues>& values);

// Whether the change from observed o to recommended r is large enough.
bool ThresholdMatches(const RecommendationThreshold& threshold, const Quantity& o, const Quantity& r);

}  // namespace veltrane_sdk::v4::model
