// Workload lookups, applier matchers and the auto-deploy edit.
#include <cmath>
#include <cstdlib>

#include "platform/core/defect.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/kube/labels.h"
#include "platform/value/value.h"
#include "veltrane-sdk/pkg/model/recommendation.h"
#include "veltrane-sdk/pkg/model/workload.h"
#include "veltrane-sdk/pkg/records/metric_type.h"
#include "veltrane-sdk/pkg/records/thresholds.h"

namespace veltrane_sdk::model {

namespace core = platform::core;
namespace kube = platform::kube;
namespace value = platform::value;

// An exact name wins wherever it stands in the list; otherwise the last unnamed pod serves as the
// default, and null means there is neither. For pods "" and "api", asking for "web" gives the
// unnamed one. The pointer refers into the pods vector and goes stale once that vector
// reallocates.
Pod* Workload::FindPod(std::string_view name) {
  Pod* unnamed = nullptr;
  for (Pod& pod : pods) {
    if (pod.name == name) return &pod;
    if (pod.name.empty()) unnamed = &pod;
  }
  return unnamed;
}

// Unlike FindPod this never settles for the unnamed pod: a missing name gets a pod of its own. The
// append may reallocate the vector, so references taken earlier must not be used afterwards.
Pod& Workload::EnsurePod(std::string_view name) {
  for (Pod& pod : pods) {
    if (pod.name == name) return pod;
  }
  pods.push_back(Pod{.name = std::string(name)});
  return pods.back();
}

// Three empty arguments leave an existing target as it was. With at least one set, the whole
// target is replaced, so parts passed as empty become blank and don't keep their old text.
void Workload::SetPatchTarget(std::string_view api_version, std::string_view kind, std::string_view name) {
  if (api_version.empty() && kind.empty() && name.empty()) return;
  patch_target = PatchTarget{std::string(api_version), std::string(kind), std::string(name)};
}

void Pod::SetAutoScalingTargetRef(std::string_view api_version, std::string_view kind, std::string_view name) {
  if (api_version.empty() && kind.empty() && name.empty()) return;
  // Created after the empty check, so a blank reference doesn't bring an auto-scaling section into
  // being, and created only if missing, so settings already there survive.
  if (!values.auto_scaling) values.auto_scaling.emplace();
  values.auto_scaling->autoscaler_target_ref =
      PatchTarget{std::string(api_version), std::string(kind), std::string(name)};
}

// Same fallback as FindPod: the exact name first, then the last unnamed entry as the default, else
// null.
ContainerResourceValues* Pod::FindContainerResourceValues(std::string_view container_name) {
  ContainerResourceValues* unnamed = nullptr;
  for (ContainerResourceValues& c : values.container_resources) {
    if (c.container_name == container_name) return &c;
    if (c.container_name.empty()) unnamed = &c;
  }
  return unnamed;
}

// Matches the exact name only, so the unnamed default is not edited by mistake when a caller wants
// settings for one container.
ContainerResourceValues& Pod::EnsureContainerResourceValues(std::string_view container_name) {
  for (ContainerResourceValues& c : values.container_resources) {
    if (c.container_name == container_name) return c;
  }
  values.container_resources.push_back(ContainerResourceValues{.container_name = std::string(container_name)});
  return values.container_resources.back();
}

// The change runs on a copy that is stored afterwards, so if it throws, the map keeps its old
// state. Fields the change doesn't touch survive, and a missing resource starts from defaults and
// is stored even when the change does nothing.
void ContainerResourceValues::EnsureRequests(std::string_view resource_name,
                                             const std::function<void(ResourceRequests&)>& change) {
  std::string key(resource_name);
  auto it = requests.find(key);
  ResourceRequests copy = it != requests.end() ? it->second : ResourceRequests{};
  change(copy);
  requests[key] = std::move(copy);
}

// Works as EnsureRequests does, on the limits map.
void ContainerResourceValues::EnsureLimits(std::string_view resource_name,
                                           const std::function<void(ResourceLimits&)>& change) {
  std::string key(resource_name);
  auto it = limits.find(key);
  ResourceLimits copy = it != limits.end() ? it->second : ResourceLimits{};
  change(copy);
  limits[key] = std::move(copy);
}

AutoScalingMetricTarget* AutoScalingMetricSpec::Target() { return records::MetricSpecTarget(*this); }

std::string AutoScalingMetricSpec::Type() const { return records::MetricSpecType(*this); }

std::string AutoScalingMetricTarget::Type() const { return records::MetricTargetType(*this); }

// ---- Applier matchers ----

std::optional<std::map<std::string, Quantity>> RecommendationThreshold::Aggregate(
    std::string_view pod_name, const RecommendationValues& values) const {
  // The text splits at the first hyphen: "POD-web" gives head "POD" and tail "web". For a
  // container name the tail is ignored, so "app-x" selects "app".
  std::string_view text = container;
  size_t hyphen = text.find('-');
  std::string_view head = text.substr(0, hyphen);
  std::string_view tail = hyphen == std::string_view::npos ? std::string_view() : text.substr(hyphen + 1);
  bool pod_sum = head == "POD";
  // nullopt says the threshold is aimed at another pod, which differs from the empty map returned
  // when no container has the request. Plain "POD" has no tail and applies to whichever pod is
  // passed in.
  if (pod_sum && !tail.empty() && tail != pod_name) return std::nullopt;

  std::map<std::string, Quantity> result;
  std::optional<Quantity> sum;
  for (const RecommendationContainerResourceValues& c : values.container_resources) {
    // An empty head means no container was named, so the loop takes them all.
    if (!pod_sum && !head.empty() && c.container_name != head) continue;
    auto it = c.requests.find(name);
    // Missing and null requests are skipped, not counted as zero; if none is left, the result
    // stays empty.
    if (it == c.requests.end() || !it->second) continue;
    if (pod_sum) {
      if (sum)
        sum->Add(*it->second);
      else
        sum = *it->second;
    } else {
      // Keyed by container name, so a later entry with the same name replaces the earlier one.
      result[c.container_name] = *it->second;
    }
  }
  // The sum is filed under the full threshold text, such as "POD-web", so observed and recommended
  // sums share a key. Containers at 100m and 200m give a single entry of 300m.
  if (sum) result[container] = *sum;
  return result;
}

bool RecommendationThreshold::Matches(const Quantity& current, const Quantity& recommended) const {
  return records::ThresholdMet(*this, current, recommended);
}

// An empty status means a match. Checks run in order and stop at the first kind that fails:
// selector syntax, then labels, then thresholds. The error therefore carries a parse error, the
// labels or the unmet thresholds, not a mixture.
core::Status RecommendationMatcher::Matches(const Recommendation& recommendation) const {
  core::Result<kube::Selector> parsed = kube::ParseSelector(selector);
  if (!parsed) {
    auto err = std::make_shared<RecommendationMatchError>();
    err->selector = selector;
    err->parse_error = parsed.error();
    return core::Error(err);
  }
  kube::LabelSet labels(recommendation.labels.begin(), recommendation.labels.end());
  if (!parsed->Matches(labels)) {
    auto err = std::make_shared<RecommendationMatchError>();
    err->selector = selector;
    err->labels = recommendation.labels;
    return core::Error(err);
  }
  std::vector<RecommendationThreshold> unmatched = records::UnmetThresholds(
      thresholds, recommendation.pods,
      [](const RecommendationThreshold& threshold, std::string_view pod, const RecommendationValues& values) {
        // Here nullopt becomes an empty map, so from this point a pod the threshold isn't aimed at
        // looks the same as one without the request.
        return threshold.Aggregate(pod, values).value_or(std::map<std::string, Quantity>());
      });
  if (unmatched.empty()) return {};
  auto err = std::make_shared<RecommendationMatchError>();
  err->unmatched_thresholds = std::move(unmatched);
  return core::Error(err);
}

// Matchers are alternatives, so one match is enough. The label set to "true" bypasses them, even
// when none are configured. With no matchers and no label the answer is false and no status is
// recorded; the condition is written only after each matcher has failed.
bool RecommendationHandlers::ApplierMatches(Recommendation& recommendation, const value::TimeValue& now) const {
  if (auto it = recommendation.labels.find(ProductName("/auto-deploy"));
      it != recommendation.labels.end() && it->second == "true")
    return true;
  if (applier.empty()) return false;
  std::vector<core::Error> errors;
  for (const RecommendationMatcher& matcher : applier) {
    core::Status err = matcher.Matches(recommendation);
    // Returning here discards the errors collected so far, so a match leaves the status untouched.
    if (!err) return true;
    errors.push_back(err);
  }
  value::Value message(ApplierNotMatchedMessage(errors));
  // The span points at the local message, which therefore has to stay a named variable for the
  // length of the call.
  core::Status recorded = recommendation.status.Update("ApplierNotMatched", now, std::span(&message, 1));
  if (recorded) {
    // The reason is fixed and always known: failing here is a defect.
    core::Defect("Unexpected error updating status: " + recorded.Message());
  }
  return false;
}

// ---- Auto-deploy ----

void AutoDeploy::SetThresholdMinPercentChange(std::string_view resource_name, int32_t percent) {
  if (!thresholds) thresholds.emplace();
  // A second call for the same resource overwrites the first.
  thresholds->min_percent_change[std::string(resource_name)] = percent;
}

// A null quantity is stored as a null entry, not treated as a removal, so the resource name still
// shows up in the JSON.
void AutoDeploy::SetThresholdMinUnitChange(std::string_view resource_name, const OptionalQuantity& quantity) {
  if (!thresholds) thresholds.emplace();
  thresholds->min_unit_change[std::string(resource_name)] = quantity;
}

// Returns an empty status in each case; the edit itself happens in place on the workload.
core::Status WorkloadAutoDeployPatch::Apply(Workload& workload) const {
  records::ApplyAutoDeploy(auto_deploy.enabled, auto_deploy.thresholds, workload);
  return {};
}

// The text passes through the Workload type, so the output is a fresh serialization and not a
// patched copy of the input. If parsing or the edit fails, that error is returned and no text is
// produced.
core::Result<std::string> WorkloadAutoDeployPatch::ApplyJSON(std::string_view workload_json) const {
  Workload workload;
  if (core::Status s = platform::json::Unmarshal(workload_json, workload); s) return core::Fail(s);
  if (core::Status s = Apply(workload); s) return core::Fail(s);
  return platform::json::Marshal(workload);
}

}  // namespace veltrane_sdk::model
