/*
 * Implements the computed parts of the version-4 recommendation records: editing container
 * requests and limits, deriving a pod's effective values from its candidates, and accumulating
 * impact figures by text key. The impact setters turn the key into a member pointer and ignore
 * unknown keys and absent numbers, so a caller need not check for them first. The DescribeRecord
 * overloads give each record its field descriptor; some forward to the shared records code with
 * "v4" as an argument, others build the descriptor here.
 */
#include "veltrane-sdk/v4/pkg/model/recommendation.h"
#include "veltrane-sdk/pkg/records/descriptions.h"
#include "veltrane-sdk/pkg/records/metric_type.h"

#include <algorithm>
#include <limits>

namespace veltrane_sdk::v4::model {

namespace pv = platform::value;
namespace core = platform::core;
using platform::decimal::Decimal;
using platform::decimal::Rounding;
using pv::RecordBuilder;
using pv::RecordType;

std::string RecommendationMetricTarget::Type() const { return records::MetricTargetType(*this); }

std::string RecommendationAutoScalingMetricSpec::Type() const { return records::MetricSpecType(*this); }

namespace {

// An absent quantity deletes the entry, so this path never stores an empty optional; a zero
// quantity is present and is stored. An empty resource name is refused before the map is touched.
core::Status SetEntry(std::map<std::string, OptionalQuantity>& entries, const std::string& resource,
                      const OptionalQuantity& q) {
  if (resource.empty()) return core::New("resourceName must not be empty");
  if (q)
    entries[resource] = q;
  else
    entries.erase(resource);
  return {};
}

// Sort key for effective entries: "savings", an empty goal and any unknown goal all rank 0 and so
// come ahead of balanced and reliability.
int GoalRank(const std::string& goal) {
  if (goal == "balanced") return 1;
  if (goal == "reliability") return 2;
  return 0;
}

void Collect(std::vector<std::string>& names, const std::string& name) {
  if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

// Pairs an ImpactValue member with the number of decimals it is kept to, so that Get, Add and Set
// share one lookup.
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

// Returns a pointer to a member of ImpactScore, or null for an unknown key. Cost keys have no
// score, and "total" means the overall score here but the cost in ValueKey.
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

// Rebuilds effective from the candidates so that every entry lists the same containers in the same
// order. The names come from observed metrics, observed values and all candidates, in first-seen
// order unless an ordering is given. The previous content of effective is not read, so calling
// this again on unchanged data gives the same result.
void RecommendationPod::ResetEffective(const Ordering& ordering) {
  std::vector<std::string> names;
  for (const auto& c : observed.metrics.container_resources) Collect(names, c.container_name);
  for (const auto& c : observed.values.container_resources) Collect(names, c.container_name);
  for (const auto& candidate : candidates) {
    for (const auto& c : candidate.values.container_resources) Collect(names, c.container_name);
  }
  // The ordering must be a strict weak one, as std::stable_sort requires; names it treats as equal
  // keep first-seen order.
  if (ordering) std::stable_sort(names.begin(), names.end(), ordering);

  effective.clear();
  // A single candidate without a goal stands for all three goals and is copied under each name. A
  // single candidate with a goal, or several candidates, are taken as they are, and no candidates
  // leave effective empty.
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
      // A container this entry lacks still gets a row, with empty requests and limits. With the
      // names app and side, and values listed as side, app, side, the result is app followed by
      // the second side.
      RecommendationContainerResourceValues entry{name, {}, {}};
      for (const auto& c : e.values.container_resources) {
        if (c.container_name == name) entry = c;  // the last entry of that name
      }
      rebuilt.push_back(std::move(entry));
    }
    e.values.container_resources = std::move(rebuilt);
  }
  // The sort is stable, so entries of equal rank, such as two unknown goals, keep the candidates'
  // order.
  std::stable_sort(effective.begin(), effective.end(),
                   [](const auto& a, const auto& b) { return GoalRank(a.goal) < GoalRank(b.goal); });
}

// Null means the key is unknown; a known key without a number gives a pointer to an empty
// optional. The pointer refers into this object and is valid only while the object lives.
const OptionalNumber* ImpactValue::Get(std::string_view key) const {
  std::optional<ImpactKey> k = ValueKey(key);
  return k ? &(this->*(k->field)) : nullptr;
}

// An empty field starts from n. The stored total is rounded after each addition, so many small
// additions can end up different from one addition of their exact sum.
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

// An absent n leaves the old value in place; it does not clear the field.
void ImpactValue::Set(std::string_view key, const OptionalNumber& n) {
  std::optional<ImpactKey> k = ValueKey(key);
  if (!k || !n) return;
  OptionalNumber& field = this->*(k->field);
  field = *n;
  field->Round(k->decimals);
}

// Without a, the field keeps its old value. The sum is worked out in a local copy because a is
// const, and Set then rounds it to the key's decimals.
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

// Stores a as a whole percentage of b. With a = 1 and b = 8 the quotient 0.125 rounds half up to
// 0.13, whose unscaled value is 13. A zero b returns early because there is no quotient to store.
void ImpactScore::Set(std::string_view key, const OptionalNumber& a, const OptionalNumber& b) {
  auto field = ScoreKey(key);
  if (!field || !a || !b || b->IsZero()) return;
  core::Result<Decimal> q = Decimal::Quo(a->decimal(), b->decimal(), 2, Rounding::kHalfUp);
  // The percentage is the unscaled value at two decimals; one too large
  // for the field leaves it as it was.
  if (!q || !q->unscaled().fits_slong_p()) return;
  this->*field = q->unscaled().get_si();
}

// Splits n evenly over the categories and adds each share to that category's running total. An n
// of 1 over three categories gives 0.333 each, so the shares can miss n by the rounding. A
// category listed twice receives two shares.
void SchedulingImpact::AddInstanceCategories(const std::vector<std::string>& categories, const OptionalNumber& n) {
  if (categories.empty() || !n) return;
  core::Result<Decimal> share =
      Decimal::Quo(n->decimal(), Decimal::FromInt(static_cast<int64_t>(categories.size())), 3, Rounding::kHalfUp);
  if (!share) return;
  for (const std::string& category : categories) {
    // An empty name gets no entry but still counts in the divisor: 1 split over "a" and "" gives
    // "a" 0.500.
    if (category.empty()) continue;
    OptionalNumber& entry = instance_categories[category];
    if (!entry)
      entry = Number(*share);
    else
      entry->Add(Number(*share));
  }
}

// Compares exact phase names; an empty phase, or one not listed here, gives false.
bool Recommendation::IsLatest() const {
  const std::string& p = status.phase;
  return p == "Ready" || p == "Applied" || p == "Generated" || p == "FailedToApply" || p == "FailedToGenerate";
}

// ---- descriptors ----

const RecordType& DescribeRecord(const StatusChange* r) { return records::DescribeStatusChange(r, "v4"); }
const RecordType& DescribeRecord(const RecommendationStatus* r) {
  return records::DescribeRecommendationStatus(r, "v4");
}
const RecordType& DescribeRecord(const RecommendationContainerResourceUsage* r) {
  return records::DescribeRecommendationContainerResourceUsage(r, "v4");
}
const RecordType& DescribeRecord(const RecommendationPodUsageMetrics* r) {
  return records::DescribeRecommendationPodUsageMetrics(r, "v4");
}
const RecordType& DescribeRecord(const RecommendationMetricTarget* r) {
  return records::DescribeRecommendationMetricTarget(r, "v4");
}

// The unnamed pointer is never read; it only selects the overload, so a null of the right type
// will do. The descriptor is built once, on the first call, and later calls return the same
// object.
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

const RecordType& DescribeRecord(const RecommendationAutoScalingMetricSpec* r) {
  return records::DescribeRecommendationAutoScalingMetricSpec(r, "v4");
}
const RecordType& DescribeRecord(const RecommendationAutoScalingValues* r) {
  return records::DescribeRecommendationAutoScalingValues(r, "v4");
}
const RecordType& DescribeRecord(const RecommendationSchedulingValues* r) {
  return records::DescribeRecommendationSchedulingValues(r, "v4");
}
const RecordType& DescribeRecord(const RecommendationContainerResourceValues* r) {
  return records::DescribeRecommendationContainerResourceValues(r, "v4");
}
const RecordType& DescribeRecord(const RecommendationValues* r) {
  return records::DescribeRecommendationValues(r, "v4");
}
const RecordType& DescribeRecord(const RecommendationPodObserved* r) {
  return records::DescribeRecommendationPodObserved(r, "v4");
}
const RecordType& DescribeRecord(const RecommendationPodCandidate* r) {
  return records::DescribeRecommendationPodCandidate(r, "v4");
}
const RecordType& DescribeRecord(const RecommendationPodRecommended* r) {
  return records::DescribeRecommendationPodRecommended(r, "v4");
}
const RecordType& DescribeRecord(const RecommendationPod* r) { return records::DescribeRecommendationPod(r, "v4"); }
const RecordType& DescribeRecord(const ImpactValue* r) { return records::DescribeImpactValue(r, "v4"); }
const RecordType& DescribeRecord(const ImpactScore* r) { return records::DescribeImpactScore(r, "v4"); }
const RecordType& DescribeRecord(const SchedulingImpact* r) { return records::DescribeSchedulingImpact(r, "v4"); }
const RecordType& DescribeRecord(const RecommendationImpact* r) {
  return records::DescribeRecommendationImpact(r, "v4");
}

// A new member of the record needs a Field line here to become part of the descriptor. Name,
// workload, timestamp, TTL, impact and status have no omitempty in their tags; the other five
// fields do.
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
