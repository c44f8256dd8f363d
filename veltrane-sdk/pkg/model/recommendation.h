// Recommendation records: the full recommendation with its observations,
// candidate and effective values per goal and impact figures, its form,
// list entries, overview and counts, and the patch lists derived from it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/record.h"
#include "veltrane-sdk/pkg/model/common.h"
#include "veltrane-sdk/pkg/model/status.h"
#include "veltrane-sdk/pkg/model/values.h"
#include "veltrane-sdk/pkg/model/workload.h"

namespace veltrane_sdk::model {

class RecommendationStatus : public Status {
 public:
  State phase;
  std::vector<Condition> conditions;

  platform::core::Status Apply(const std::vector<StatusChange>& changes,
                               const platform::value::TimeValue& now) override;
  bool SetCreated(const platform::value::TimeValue& now) override;
  // Expires a requested recommendation past the deadline, and deletes an
  // inactive one once now plus offset reaches the deadline (unless kept).
  void SetStateDeleted(bool keep, std::chrono::nanoseconds offset, const platform::value::TimeValue& deadline,
                       const platform::value::TimeValue& now);
  // The one-code summary of the conditions and its message.
  std::pair<RecommendationConditionSummary, std::string> Summary() const;
  // Appends to each decided condition of the type the given details whose
  // reason is allowed.
  void IncludeDetails(std::string_view type, const std::vector<ConditionDetails>& details, const Reasons& allowed);

 protected:
  State& phase_ref() override { return phase; }
  std::vector<Condition>& conditions_ref() override { return conditions; }
  const State& phase_ref() const override { return phase; }
  const std::vector<Condition>& conditions_ref() const override { return conditions; }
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

struct RecommendationContainerResourceValues {
  std::string container_name;
  std::map<std::string, OptionalQuantity> requests;
  std::map<std::string, OptionalQuantity> limits;
  std::map<std::string, std::string> runtime;

  // Stores the quantity under the name, or removes the name (and the map
  // once empty) without one; an empty name is refused.
  platform::core::Status SetRequests(std::string_view resource_name, const OptionalQuantity& quantity);
  platform::core::Status SetLimits(std::string_view resource_name, const OptionalQuantity& quantity);
};

struct RecommendationMetricTarget {
  std::optional<int32_t> average_utilization;
  OptionalQuantity average_value;
  OptionalQuantity value;

  // "Utilization", "AverageValue", "Value" or empty.
  std::string Type() const;
};

struct RecommendationAutoScalingContainerResourceMetricSource {
  std::string name;
  std::string container;
  RecommendationMetricTarget target;
};

struct RecommendationAutoScalingExternalMetricSource {
  AutoScalingMetricIdentifier metric;
  RecommendationMetricTarget target;
};

struct RecommendationAutoScalingObjectMetricSource {
  PatchTarget described_object;
  AutoScalingMetricIdentifier metric;
  RecommendationMetricTarget target;
};

struct RecommendationAutoScalingPodsMetricSource {
  AutoScalingMetricIdentifier metric;
  RecommendationMetricTarget target;
};

struct RecommendationAutoScalingResourceMetricSource {
  std::string name;
  RecommendationMetricTarget target;
};

struct RecommendationAutoScalingMetricSpec {
  std::optional<RecommendationAutoScalingContainerResourceMetricSource> container_resource;
  std::optional<RecommendationAutoScalingExternalMetricSource> external;
  std::optional<RecommendationAutoScalingObjectMetricSource> object;
  std::optional<RecommendationAutoScalingPodsMetricSource> pods;
  std::optional<RecommendationAutoScalingResourceMetricSource> resource;

  // The kind of the first source set: "ContainerResource", "External",
  // "Object", "Pods", "Resource", or empty.
  std::string Type() const;
};

struct RecommendationAutoScalingValues {
  std::optional<std::vector<RecommendationAutoScalingMetricSpec>> metrics;
};

struct RecommendationSchedulingValues {
  std::optional<std::vector<std::string>> categories;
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
  RecommendationGoal goal;
  RecommendationValues values;
};

struct RecommendationPodEffective {
  RecommendationGoal goal;
  RecommendationValues values;
};

struct RecommendationPodRecommended {
  RecommendationValues values;
};

struct RecommendationPod {
  std::string name;
  RecommendationPodObserved observed;
  std::optional<std::vector<RecommendationPodCandidate>> candidates;
  std::optional<std::vector<RecommendationPodEffective>> effective;
  RecommendationPodRecommended recommended;

  // Rebuilds the effective values from the candidates: one entry per
  // candidate, ranked by goal, each listing the same containers in the
  // same order.
  void ResetEffective(const Pod* workload_pod);
};

// One set of impact figures, each kept at its own number of decimal
// places: cpu 3, memory 0, the costs 2.
struct ImpactValue {
  OptionalNumber cpu;
  OptionalNumber memory;
  OptionalNumber cpu_cost;
  OptionalNumber memory_cost;
  OptionalNumber cost;

  // The figure a key names ("cpu", "memory", "cpu-cost", "memory-cost",
  // "cost", "total", "total-cost"), nullptr for an unknown key.
  OptionalNumber* Field(std::string_view key);
  // The figure itself, not a copy; nullptr for an unknown key or an absent
  // figure.
  Number* Get(std::string_view key);
  void Set(std::string_view key, const OptionalNumber& n);
  void Add(std::string_view key, const OptionalNumber& n);
  void SetSumOf(std::string_view key, const OptionalNumber& a, const OptionalNumber& b);
  void SetDiffOf(std::string_view key, const OptionalNumber& a, const OptionalNumber& b);
};

struct ImpactScore {
  std::optional<int64_t> cpu_score;
  std::optional<int64_t> memory_score;
  std::optional<int64_t> score;

  // The whole percentage numerator / denominator, from the quotient at two
  // places; nothing for an unknown key or an absent or zero denominator.
  void Set(std::string_view key, const OptionalNumber& numerator, const OptionalNumber& denominator);
};

struct SchedulingImpact {
  std::optional<std::map<std::string, OptionalNumber>> instance_categories;

  // Adds to each named category its share of the number: number divided by
  // the length of the whole list, at three places.
  void AddInstanceCategories(const std::vector<std::string>& categories, const OptionalNumber& n);
};

struct RecommendationImpact {
  ImpactValue usage;
  ImpactValue current;
  ImpactValue recommended;
  ImpactValue difference;
  ImpactValue under_provisioned;
  ImpactValue over_provisioned;
  SchedulingImpact scheduling;
  ImpactScore efficiency;
  ImpactScore optimization;
  RecommendationConditionSummary status_reason;
  std::string status_message;
};

struct Recommendation {
  std::string name;
  WorkloadIdentity workload;
  Labels labels;
  Annotations annotations;
  Time timestamp;
  Duration ttl;
  Time next_timestamp;
  Messages messages;
  std::vector<RecommendationPod> pods;
  RecommendationImpact impact;
  RecommendationStatus status;

  // One of the latest: generated, failed to generate, ready, applied or
  // failed to apply.
  bool IsLatest() const;
  // Whether the applier may deploy it (labels, phase and conditions).
  bool IsDeployable() const;
};

struct RecommendationForm {
  Duration default_ttl;
  Labels labels;
};

struct RecommendationItem {
  std::string reference;
  std::string name;
  State state;
  Labels labels;
};

struct RecommendationIndex {
  std::optional<std::vector<RecommendationItem>> recommendations;
};

struct RecommendationCount {
  int64_t total = 0;
  int64_t under_provisioned = 0;
  int64_t over_provisioned = 0;
};

struct RecommendationOverview {
  std::string cluster_name;
  std::string workload_resource;
  std::string workload_namespace;
  std::string workload_name;
  RecommendationCount recommendation_count;
  RecommendationImpact impact;
};

struct RecommendationPatchData {
  PatchTarget patch_target;
  std::string patch_type;
  RawJSON patch;
};

struct RecommendationPatchList {
  WorkloadIdentity workload;
  std::optional<std::vector<RecommendationPatchData>> patches;
};

// The message recorded when no applier matcher takes a recommendation.
std::string ApplierNotMatchedMessage(const std::vector<platform::core::Error>& errors);

const platform::value::RecordType& DescribeRecord(const RecommendationStatus*);
const platform::value::RecordType& DescribeRecord(const RecommendationContainerResourceUsage*);
const platform::value::RecordType& DescribeRecord(const RecommendationPodUsageMetrics*);
const platform::value::RecordType& DescribeRecord(const RecommendationContainerResourceValues*);
const platform::value::RecordType& DescribeRecord(const RecommendationMetricTarget*);
const platform::value::RecordType& DescribeRecord(const RecommendationAutoScalingContainerResourceMetricSource*);
const platform::value::RecordType& DescribeRecord(const RecommendationAutoScalingExternalMetricSource*);
const platform::value::RecordType& DescribeRecord(const RecommendationAutoScalingObjectMetricSource*);
const platform::value::RecordType& DescribeRecord(const RecommendationAutoScalingPodsMetricSource*);
const platform::value::RecordType& DescribeRecord(const RecommendationAutoScalingResourceMetricSource*);
const platform::value::RecordType& DescribeRecord(const RecommendationAutoScalingMetricSpec*);
const platform::value::RecordType& DescribeRecord(const RecommendationAutoScalingValues*);
const platform::value::RecordType& DescribeRecord(const RecommendationSchedulingValues*);
const platform::value::RecordType& DescribeRecord(const RecommendationValues*);
const platform::value::RecordType& DescribeRecord(const RecommendationPodObserved*);
const platform::value::RecordType& DescribeRecord(const RecommendationPodCandidate*);
const platform::value::RecordType& DescribeRecord(const RecommendationPodEffective*);
const platform::value::RecordType& DescribeRecord(const RecommendationPodRecommended*);
const platform::value::RecordType& DescribeRecord(const RecommendationPod*);
const platform::value::RecordType& DescribeRecord(const ImpactValue*);
const platform::value::RecordType& DescribeRecord(const ImpactScore*);
const platform::value::RecordType& DescribeRecord(const SchedulingImpact*);
const platform::value::RecordType& DescribeRecord(const RecommendationImpact*);
const platform::value::RecordType& DescribeRecord(const Recommendation*);
const platform::value::RecordType& DescribeRecord(const RecommendationForm*);
const platform::value::RecordType& DescribeRecord(const RecommendationItem*);
const platform::value::RecordType& DescribeRecord(const RecommendationIndex*);
const platform::value::RecordType& DescribeRecord(const RecommendationCount*);
const platform::value::RecordType& DescribeRecord(const RecommendationOverview*);
const platform::value::RecordType& DescribeRecord(const RecommendationPatchData*);
const platform::value::RecordType& DescribeRecord(const RecommendationPatchList*);

}  // namespace veltrane_sdk::model
