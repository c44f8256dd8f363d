#include "veltrane-sdk/v4/pkg/model/recommendation.h"
#include "veltrane-sdk/pkg/model/metric_type.h"

#include <algorithm>
#include <limits>

namespace veltrane_sdk::v4::model {

namespace pv = platform::value;
namespace core = platform::core;
using platform::decimal::Decimal;
using platform::decimal::Rounding;
using pv::RecordBuilder;
using pv::RecordType;

std::string RecommendationMetricTarget::Type() const { return ::veltrane_sdk::model::MetricTargetType(*this); }

std::string RecommendationAutoScalingMetricSpec::Type() const { return ::veltrane_sdk::model::MetricSpecType(*this); }

namespace {

core::Status SetEntry(std::map<std::string, OptionalQuantity>& entries, const std::string& resource,
                      const OptionalQuantity& q) {
  if (resource.empty()) return core::New("resourceName must not be empty");
  if (q)
    entries[resource] = q;
  else
    entries.erase(resource);
  return {};
}

int GoalRank(const std::string& goal) {
  if (goal == "balanced") return 1;
  if (goal == "reliability") return 2;
  return 0;
}

void Collect(std::vector<std::string>& names, const std::string& name) {
  if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

struct ImpactKey {
  OptionalNumber ImpactValue::*field;
  int32_t decimals;
};

std::optional<ImpactKey> ValueKey(std::string_view key) {
  if (key == "cpu") return ImpactKey{&ImpactValue::cpu, 3};
  if (key == "memory") return ImpactKey{&ImpactValue::memory, 0};
  if (key == "cpu-cost") return ImpactKey{&ImpactValue::cpu_cost, 2};
  if (key == "memory-cost") return ImpactKey{&ImpactValue::memory_cost, 2};
  if (key == "cost" || key == "total" || key == "total-cost") return ImpactKey{&ImpactValue::cost, 2};
  return std::nullopt;
}

std::optional<int64_t> ImpactScore::*ScoreKey(std::string_view key) {
  if (key == "cpu" || key == "cpu-score") return &ImpactScore::cpu_score;
  if (key == "memory" || key == "memory-score") return &ImpactScore::memory_score;
  if (key == "score" || key == "total" || key == "total-score") return &ImpactScore::score;
  return nullptr;
}

}  // namespace

core::Status RecommendationContainerResourceValues::SetRequests(const std::string& resource,
                                                                const OptionalQuantity& q) {
  return SetEntry(requests, resource, q);
}

core::Status RecommendationContainerResourceValues::SetLimits(const std::string& resource, const OptionalQuantity& q) {
  return SetEntry(limits, resource, q);
}

void RecommendationPod::ResetEffective(const Ordering& ordering) {
  std::vector<std::string> names;
  for (const auto& c : observed.metrics.container_resources) Collect(names, c.container_name);
  for (const auto& c : observed.values.container_resources) Collect(names, c.container_name);
  for (const auto& candidate : candidates) {
    for (const auto& c : candidate.values.container_resources) Collect(names, c.container_name);
  }
  if (ordering) std::stable_sort(names.begin(), names.end(), ordering);

  effective.clear();
  if (candidates.size() == 1 && candidates[0].goal.empty()) {
    for (const char* goal : {"savings", "balanced", "reliability"})
      effective.push_back(RecommendationPodEffective{goal, candidates[0].values});
  } else {
    effective = candidates;
  }
  for (RecommendationPodEffective& e : effective) {
    std::vector<RecommendationContainerResourceValues> rebuilt;
    rebuilt.reserve(names.size());
    for (const std::string& name : names) {
      RecommendationContainerResourceValues entry{name, {}, {}};
      for (const auto& c : e.values.container_resources) {
        if (c.container_name == name) entry = c;  // the last entry of that name
      }
      rebuilt.push_back(std::move(entry));
    }
    e.values.container_resources = std::move(rebuilt);
  }
  std::stable_sort(effective.begin(), effective.end(),
                   [](const auto& a, const auto& b) { return GoalRank(a.goal) < GoalRank(b.goal); });
}

const OptionalNumber* ImpactValue::Get(std::string_view key) const {
  std::optional<ImpactKey> k = ValueKey(key);
  return k ? &(this->*(k->field)) : nullptr;
}

void ImpactValue::Add(std::string_view key, const OptionalNumber& n) {
  std::optional<ImpactKey> k = ValueKey(key);
  if (!k || !n) return;
  OptionalNumber& field = this->*(k->field);
  if (!field)
    field = *n;
  else
    field->Add(*n);
  field->Round(k->decimals);
}

void ImpactValue::Set(std::string_view key, const OptionalNumber& n) {
  std::optional<ImpactKey> k = ValueKey(key);
  if (!k || !n) return;
  OptionalNumber& field = this->*(k->field);
  field = *n;
  field->Round(k->decimals);
}

void ImpactValue::SetSumOf(std::string_view key, const OptionalNumber& a, const OptionalNumber& b) {
  if (!a) return;
  OptionalNumber sum = a;
  Set(key, model::Add(sum, b));
}

void ImpactValue::SetDiffOf(std::string_view key, const OptionalNumber& a, const OptionalNumber& b) {
  if (!a) return;
  OptionalNumber diff = a;
  Set(key, model::Sub(diff, b));
}

void ImpactScore::Set(std::string_view key, const OptionalNumber& a, const OptionalNumber& b) {
  auto field = ScoreKey(key);
  if (!field || !a || !b || b->IsZero()) return;
  core::Result<Decimal> q = Decimal::Quo(a->decimal(), b->decimal(), 2, Rounding::kHalfUp);
  // The percentage is the unscaled value at two decimals; one too large
  // for the field leaves it as it was.
  if (!q || !q->unscaled().fits_slong_p()) return;
  this->*field = q->unscaled().get_si();
}

void SchedulingImpact::AddInstanceCategories(const std::vector<std::string>& categories, const OptionalNumber& n) {
  if (categories.empty() || !n) return;
  core::Result<Decimal> share =
      Decimal::Quo(n->decimal(), Decimal::FromInt(static_cast<int64_t>(categories.size())), 3, Rounding::kHalfUp);
  if (!share) return;
  for (const std::string& category : categories) {
    if (category.empty()) continue;
    OptionalNumber& entry = instance_categories[category];
    if (!entry)
      entry = Number(*share);
    else
      entry->Add(Number(*share));
  }
}

bool Recommendation::IsLatest() const {
  const std::string& p = status.phase;
  return p == "Ready" || p == "Applied" || p == "Generated" || p == "FailedToApply" || p == "FailedToGenerate";
}

// ---- descriptors ----

const RecordType& DescribeRecord(const StatusChange*) {
  static const RecordType type = RecordBuilder<StatusChange>("v4.StatusChange")
                                     .Field("Reason", &StatusChange::reason, R"(json:"reason")")
                                     .Field("Message", &StatusChange::message, R"(json:"message,omitempty")")
                                     .Field("Details", &StatusChange::details, R"(json:"details,omitempty")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const RecommendationStatus*) {
  static const RecordType type =
      RecordBuilder<RecommendationStatus>("v4.RecommendationStatus")
          .Field("Phase", &RecommendationStatus::phase, R"(json:"phase")")
          .Field("Conditions", &RecommendationStatus::conditions, R"(json:"conditions,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const RecommendationContainerResourceUsage*) {
  using T = RecommendationContainerResourceUsage;
  static const RecordType type = RecordBuilder<T>("v4.RecommendationContainerResourceUsage")
                                     .Field("ContainerName", &T::container_name, R"(json:"containerName")")
                                     .Field("Usage", &T::usage, R"(json:"usage,omitempty")")
                                     .Field("Requests", &T::requests, R"(json:"requests,omitempty")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const RecommendationPodUsageMetrics*) {
  using T = RecommendationPodUsageMetrics;
  static const RecordType type =
      RecordBuilder<T>("v4.RecommendationPodUsageMetrics")
          .Field("Replicas", &T::replicas, R"(json:"replicas")")
          .Field("ContainerResources", &T::container_resources, R"(json:"containerResources,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const RecommendationMetricTarget*) {
  using T = RecommendationMetricTarget;
  static const RecordType type =
      RecordBuilder<T>("v4.RecommendationMetricTarget")
          .Field("AverageUtilization", &T::average_utilization, R"(json:"averageUtilization,omitempty")")
          .Field("AverageValue", &T::average_value, R"(json:"averageValue,omitempty")")
          .Field("Value", &T::value, R"(json:"value,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const RecommendationContainerResourceMetricSource*) {
  using T = RecommendationContainerResourceMetricSource;
  static const RecordType type = RecordBuilder<T>("v4.RecommendationContainerResourceMetricSource")
                                     .Field("Name", &T::name, R"(json:"name,omitempty")")
                                     .Field("Container", &T::container, R"(json:"container,omitempty")")
                                     .Field("Target", &T::target, R"(json:"target")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const RecommendationMetricSource*) {
  using T = RecommendationMetricSource;
  static const RecordType type = RecordBuilder<T>("v4.RecommendationMetricSource")
                                     .Field("Metric", &T::metric, R"(json:"metric,omitempty")")
                                     .Field("Target", &T::target, R"(json:"target")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const RecommendationObjectMetricSource*) {
  using T = RecommendationObjectMetricSource;
  static const RecordType type =
      RecordBuilder<T>("v4.RecommendationObjectMetricSource")
          .Field("DescribedObject", &T::described_object, R"(json:"describedObject,omitempty")")
          .Field("Metric", &T::metric, R"(json:"metric,omitempty")")
          .Field("Target", &T::target, R"(json:"target")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const RecommendationResourceMetricSource*) {
  using T = RecommendationResourceMetricSource;
  static const RecordType type = RecordBuilder<T>("v4.RecommendationResourceMetricSource")
                                     .Field("Name", &T::name, R"(json:"name,omitempty")")
                                     .Field("Target", &T::target, R"(json:"target")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const RecommendationAutoScalingMetricSpec*) {
  using T = RecommendationAutoScalingMetricSpec;
  static const RecordType type =
      RecordBuilder<T>("v4.RecommendationAutoScalingMetricSpec")
          .Field("ContainerResource", &T::container_resource, R"(json:"containerResource,omitempty")")
          .Field("External", &T::external, R"(json:"external,omitempty")")
          .Field("Object", &T::object, R"(json:"object,omitempty")")
          .Field("Pods", &T::pods, R"(json:"pods,omitempty")")
          .Field("Resource", &T::resource, R"(json:"resource,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const RecommendationAutoScalingValues*) {
  static const RecordType type = RecordBuilder<RecommendationAutoScalingValues>("v4.RecommendationAutoScalingValues")
                                     .Field("Metrics", &RecommendationAutoScalingValues::metrics, R"(json:"metrics")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const RecommendationSchedulingValues*) {
  static const RecordType type =
      RecordBuilder<RecommendationSchedulingValues>("v4.RecommendationSchedulingValues")
          .Field("Categories", &RecommendationSchedulingValues::categories, R"(json:"categories")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const RecommendationContainerResourceValues*) {
  using T = RecommendationContainerResourceValues;
  static const RecordType type = RecordBuilder<T>("v4.RecommendationContainerResourceValues")
                                     .Field("ContainerName", &T::container_name, R"(json:"containerName")")
                                     .Field("Requests", &T::requests, R"(json:"requests,omitempty")")
                                     .Field("Limits", &T::limits, R"(json:"limits,omitempty")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const RecommendationValues*) {
  using T = RecommendationValues;
  static const RecordType type =
      RecordBuilder<T>("v4.RecommendationValues")
          .Field("ContainerResources", &T::container_resources, R"(json:"containerResources,omitempty")")
          .Field("AutoScaling", &T::auto_scaling, R"(json:"autoScaling,omitempty")")
          .Field("Scheduling", &T::scheduling, R"(json:"scheduling,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const RecommendationPodObserved*) {
  static const RecordType type = RecordBuilder<RecommendationPodObserved>("v4.RecommendationPodObserved")
                                     .Field("Metrics", &RecommendationPodObserved::metrics, R"(json:"metrics")")
                                     .Field("Values", &RecommendationPodObserved::values, R"(json:"values")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const RecommendationPodCandidate*) {
  static const RecordType type = RecordBuilder<RecommendationPodCandidate>("v4.RecommendationPodCandidate")
                                     .Field("Goal", &RecommendationPodCandidate::goal, R"(json:"goal")")
                                     .Field("Values", &RecommendationPodCandidate::values, R"(json:"values")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const RecommendationPodRecommended*) {
  static const RecordType type = RecordBuilder<RecommendationPodRecommended>("v4.RecommendationPodRecommended")
                                     .Field("Values", &RecommendationPodRecommended::values, R"(json:"values")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const RecommendationPod*) {
  using T = RecommendationPod;
  static const RecordType type = RecordBuilder<T>("v4.RecommendationPod")
                                     .Field("Name", &T::name, R"(json:"name,omitempty")")
                                     .Field("Observed", &T::observed, R"(json:"observed")")
                                     .Field("Candidates", &T::candidates, R"(json:"candidates")")
                                     .Field("Effective", &T::effective, R"(json:"effective")")
                                     .Field("Recommended", &T::recommended, R"(json:"recommended")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const ImpactValue*) {
  static const RecordType type = RecordBuilder<ImpactValue>("v4.ImpactValue")
                                     .Field("CPU", &ImpactValue::cpu, R"(json:"cpu,omitempty")")
                                     .Field("Memory", &ImpactValue::memory, R"(json:"memory,omitempty")")
                                     .Field("CPUCost", &ImpactValue::cpu_cost, R"(json:"cpu-cost,omitempty")")
                                     .Field("MemoryCost", &ImpactValue::memory_cost, R"(json:"memory-cost,omitempty")")
                                     .Field("Cost", &ImpactValue::cost, R"(json:"cost,omitempty")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const ImpactScore*) {
  static const RecordType type =
      RecordBuilder<ImpactScore>("v4.ImpactScore")
          .Field("CPUScore", &ImpactScore::cpu_score, R"(json:"cpu-score,omitempty")")
          .Field("MemoryScore", &ImpactScore::memory_score, R"(json:"memory-score,omitempty")")
          .Field("Score", &ImpactScore::score, R"(json:"score,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const SchedulingImpact*) {
  static const RecordType type =
      RecordBuilder<SchedulingImpact>("v4.SchedulingImpact")
          .Field("InstanceCategories", &SchedulingImpact::instance_categories, R"(json:"instance-categories")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const RecommendationImpact*) {
  using T = RecommendationImpact;
  static const RecordType type = RecordBuilder<T>("v4.RecommendationImpact")
                                     .Field("Usage", &T::usage, R"(json:"usage")")
                                     .Field("Current", &T::current, R"(json:"current")")
                                     .Field("Recommended", &T::recommended, R"(json:"recommended")")
                                     .Field("Difference", &T::difference, R"(json:"difference")")
                                     .Field("UnderProvisioned", &T::under_provisioned, R"(json:"underProvisioned")")
                                     .Field("OverProvisioned", &T::over_provisioned, R"(json:"overProvisioned")")
                                     .Field("Scheduling", &T::scheduling, R"(json:"scheduling")")
                                     .Field("Efficiency", &T::efficiency, R"(json:"efficiency")")
                                     .Field("Optimization", &T::optimization, R"(json:"optimization")")
                                     .Field("StatusReason", &T::status_reason, R"(json:"statusReason,omitempty")")
                                     .Field("StatusMessage", &T::status_message, R"(json:"statusMessage,omitempty")")
                                     .Build();
  return type;
}

const RecordType& DescribeRecord(const Recommendation*) {
  using T = Recommendation;
  static const RecordType type = RecordBuilder<T>("v4.Recommendation")
                                     .Field("Name", &T::name, R"(json:"name")")
                                     .Field("Workload", &T::workload, R"(json:"workload")")
                                     .Field("Labels", &T::labels, R"(json:"labels,omitempty")")
                                     .Field("Annotations", &T::annotations, R"(json:"annotations,omitempty")")
                                     .Field("Timestamp", &T::timestamp, R"(json:"timestamp")")
                                     .Field("TTL", &T::ttl, R"(json:"ttl")")
                                     .Field("NextTimestamp", &T::next_timestamp, R"(json:"nextTimestamp,omitempty")")
                                     .Field("Messages", &T::messages, R"(json:"messages,omitempty")")
                                     .Field("Pods", &T::pods, R"(json:"pods,omitempty")")
                                     .Field("Impact", &T::impact, R"(json:"impact")")
                                     .Field("Status", &T::status, R"(json:"status")")
                                     .Build();
  return type;
}

}  // namespace veltrane_sdk::v4::model
