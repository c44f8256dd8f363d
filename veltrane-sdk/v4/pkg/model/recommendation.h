// The version-4 recommendation records: the values a recommendation
// proposes for each pod of a workload, their candidates per goal, and the
// impact of applying them, with the operations that rebuild a pod's
// effective values, set recommended quantities and accumulate impact
// figures at fixed decimal precision. The applier matchers of the workload
// records test recommendations of this form.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "veltrane-sdk/v4/pkg/model/values.h"
#include "veltrane-sdk/v4/pkg/model/workload.h"

namespace veltrane_sdk::v4::model {

struct StatusChange {
  std::string reason;
  std::string message;
  std::vector<ConditionDetails> details;
};

struct RecommendationStatus {
  std::string phase;
  std::vector<Condition> conditions;
};

struct RecommendationContainerResourceUsage {
  std::string container_name;
  std::map<std::string, double> usage;
  std::map<std::string, double> requests;
};

struct RecommendationPodUsageMetrics {
  double replicas = 0;
  std::vector<RecommendationContainerResourceUsage> container_resources;
};

struct RecommendationMetricTarget {
  std::optional<int32_t> average_utilization;
  OptionalQuantity average_value;
  OptionalQuantity value;
  std::string Type() const;
};

struct RecommendationContainerResourceMetricSource {
  std::string name, container;
  RecommendationMetricTarget target;
};
struct RecommendationMetricSource {  // external and pods sources
  AutoScalingMetricIdentifier metric;
  RecommendationMetricTarget target;
};
struct RecommendationObjectMetricSource {
  PatchTarget described_object;
  AutoScalingMetricIdentifier metric;
  RecommendationMetricTarget target;
};
struct RecommendationResourceMetricSource {
  std::string name;
  RecommendationMetricTarget target;
};

struct RecommendationAutoScalingMetricSpec {
  std::optional<RecommendationContainerResourceMetricSource> container_resource;
  std::optional<RecommendationMetricSource> external;
  std::optional<RecommendationObjectMetricSource> object;
  std::optional<RecommendationMetricSource> pods;
  std::optional<RecommendationResourceMetricSource> resource;
  std::string Type() const;
};

struct RecommendationAutoScalingValues {
  std::vector<RecommendationAutoScalingMetricSpec> metrics;
};

struct RecommendationSchedulingValues {
  std::vector<std::string> categories;
};

struct RecommendationContainerResourceValues {
  std::string container_name;
  std::map<std::string, OptionalQuantity> requests;
  std::map<std::string, OptionalQuantity> limits;

  // With a quantity the entry is set; without one it is removed (and the
  // map with its last entry). An empty resource name is refused.
  platform::core::Status SetRequests(const std::string& resource, const OptionalQuantity& q);
  platform::core::Status SetLimits(const std::string& resource, const OptionalQuantity& q);
};

struct RecommendationValues {
  std::vector<RecommendationContainerResourceValues> container_resources;
  std::optional<RecommendationAutoScalingValues> auto_scaling;
  std::optional<RecommendationSchedulingValues> scheduling;
};

struct RecommendationPodObserved {
  RecommendationPodUsageMetrics metrics;
  RecommendationValues values;
};

struct RecommendationPodCandidate {
  std::string goal;
  RecommendationValues values;
};
using RecommendationPodEffective = RecommendationPodCandidate;

struct RecommendationPodRecommended {
  RecommendationValues values;
};

struct RecommendationPod {
  std::string name;
  RecommendationPodObserved observed;
  std::vector<RecommendationPodCandidate> candidates;
  std::vector<RecommendationPodEffective> effective;
  RecommendationPodRecommended recommended;

  using Ordering = std::function<bool(const std::string&, const std::string&)>;
  // Rebuilds effective from the candidates: one entry per goal (a single
  // candidate without goal stands for all three), each listing every
  // container the pod has, in first-met order or sorted by ordering.
  void ResetEffective(const Ordering& ordering = nullptr);
};

// Impact figures of one kind, each optional; the keys name the fields.
struct ImpactValue {
  OptionalNumber cpu, memory, cpu_cost, memory_cost, cost;

  // The field a key names ("cpu", "memory", "cpu-cost", "memory-cost",
  // "cost", "total", "total-cost"), none for any other key.
  const OptionalNumber* Get(std::string_view key) const;
  // Add to the field, or set it; then round to the key's decimals (3 for
  // cpu, 0 for memory, 2 for costs), halves away from zero. Unknown keys
  // and absent numbers change nothing.
  void Add(std::string_view key, const OptionalNumber& n);
  void Set(std::string_view key, const OptionalNumber& n);
  // Set with a + b or a - b; nothing when a is absent, an absent b counts
  // as nothing added. a is not changed.
  void SetSumOf(std::string_view key, const OptionalNumber& a, const OptionalNumber& b);
  void SetDiffOf(std::string_view key, const OptionalNumber& a, const OptionalNumber& b);
};

struct ImpactScore {
  std::optional<int64_t> cpu_score, memory_score, score;
  // a / b as a whole percentage (0.456 gives 46); nothing for an unknown
  // key, an absent operand or a zero divisor.
  void Set(std::string_view key, const OptionalNumber& a, const OptionalNumber& b);
};

struct SchedulingImpact {
  std::map<std::string, OptionalNumber> instance_categories;
  // Shares the number evenly (rounded to 3 decimals) among the categories
  // given; empty names count but get no share. No categories or no number
  // changes nothing.
  void AddInstanceCategories(const std::vector<std::string>& categories, const OptionalNumber& n);
};

struct RecommendationImpact {
  ImpactValue usage, current, recommended, difference, under_provisioned, over_provisioned;
  SchedulingImpact scheduling;
  ImpactScore efficiency, optimization;
  std::string status_reason, status_message;
};

struct Recommendation {
  std::string name;
  WorkloadIdentity workload;
  Labels labels;
  Annotations annotations;
  Time timestamp;
  Duration ttl;
  std::optional<Time> next_timestamp;
  std::vector<StatusChange> messages;
  std::vector<RecommendationPod> pods;
  RecommendationImpact impact;
  RecommendationStatus status;

  // Whether the status phase is one of the finished or ready states.
  bool IsLatest() const;
};

const platform::value::RecordType& DescribeRecord(const StatusChange*);
const platform::value::RecordType& DescribeRecord(const RecommendationStatus*);
const platform::value::RecordType& DescribeRecord(const RecommendationContainerResourceUsage*);
const platform::value::RecordType& DescribeRecord(const RecommendationPodUsageMetrics*);
const platform::value::RecordType& DescribeRecord(const RecommendationMetricTarget*);
const platform::value::RecordType& DescribeRecord(const RecommendationContainerResourceMetricSource*);
const platform::value::RecordType& DescribeRecord(const RecommendationMetricSource*);
const platform::value::RecordType& DescribeRecord(const RecommendationObjectMetricSource*);
const platform::value::RecordType& DescribeRecord(const RecommendationResourceMetricSource*);
const platform::value::RecordType& DescribeRecord(const RecommendationAutoScalingMetricSpec*);
const platform::value::RecordType& DescribeRecord(const RecommendationAutoScalingValues*);
const platform::value::RecordType& DescribeRecord(const RecommendationSchedulingValues*);
const platform::value::RecordType& DescribeRecord(const RecommendationContainerResourceValues*);
const platform::value::RecordType& DescribeRecord(const RecommendationValues*);
const platform::value::RecordType& DescribeRecord(const RecommendationPodObserved*);
const platform::value::RecordType& DescribeRecord(const RecommendationPodCandidate*);
const platform::value::RecordType& DescribeRecord(const RecommendationPodRecommended*);
const platform::value::RecordType& DescribeRecord(const RecommendationPod*);
const platform::value::RecordType& DescribeRecord(const ImpactValue*);
const platform::value::RecordType& DescribeRecord(const ImpactScore*);
const platform::value::RecordType& DescribeRecord(const SchedulingImpact*);
const platform::value::RecordType& DescribeRecord(const RecommendationImpact*);
const platform::value::RecordType& DescribeRecord(const Recommendation*);

}  // namespace veltrane_sdk::v4::model
