// Impact figures at their fixed precision, a pod's effective values, and
// the small operations on recommended values.
#include <algorithm>
#include <optional>

#include "veltrane-sdk/pkg/model/recommendation.h"
#include "veltrane-sdk/pkg/records/metric_type.h"

namespace veltrane_sdk::model {

namespace core = platform::core;
namespace decimal = platform::decimal;

namespace {

// Rounding is always half away from zero.
constexpr decimal::Rounding kRounding = decimal::Rounding::kHalfUp;

// Decimal places kept for a key. It has to know each key that ImpactValue::Field knows, because
// Set and Add dereference the result without a check once Field has found a member.
std::optional<int32_t> Places(std::string_view key) {
  if (key == "cpu") return 3;
  if (key == "memory") return 0;
  if (key == "cpu-cost" || key == "memory-cost" || key == "cost" || key == "total" || key == "total-cost") return 2;
  return std::nullopt;
}

Number Rounded(const Number& n, int32_t places) { return Number(n.decimal().Round(places, kRounding)); }

}  // namespace

// Maps a key to its member, with "cost", "total" and "total-cost" as three names for the same one.
// An unknown key gives null.
OptionalNumber* ImpactValue::Field(std::string_view key) {
  if (key == "cpu") return &cpu;
  if (key == "memory") return &memory;
  if (key == "cpu-cost") return &cpu_cost;
  if (key == "memory-cost") return &memory_cost;
  if (key == "cost" || key == "total" || key == "total-cost") return &cost;
  return nullptr;
}

// Null stands for both an unknown key and a member without a number. Otherwise the pointer leads
// into this object, so writing through it skips the rounding done by Set.
Number* ImpactValue::Get(std::string_view key) {
  OptionalNumber* field = Field(key);
  return field && *field ? &**field : nullptr;
}

// An unknown key or an absent number leaves the stored value as it was; it does not clear it.
void ImpactValue::Set(std::string_view key, const OptionalNumber& n) {
  OptionalNumber* field = Field(key);
  if (!field || !n) return;
  *field = Rounded(*n, *Places(key));
}

void ImpactValue::Add(std::string_view key, const OptionalNumber& n) {
  OptionalNumber* field = Field(key);
  if (!field || !n) return;
  Number sum = *n;
  if (*field) sum = (*field)->Add(*n);
  *field = Rounded(sum, *Places(key));
}

// Works on a copy of a, so neither input changes. Without a nothing is stored, even if b is
// present; without b the result is a alone.
void ImpactValue::SetSumOf(std::string_view key, const OptionalNumber& a, const OptionalNumber& b) {
  if (!a) return;
  Number sum = *a;
  if (b) sum.Add(*b);
  Set(key, sum);
}

void ImpactValue::SetDiffOf(std::string_view key, const OptionalNumber& a, const OptionalNumber& b) {
  if (!a) return;
  Number diff = *a;
  if (b) diff.Sub(*b);
  Set(key, diff);
}

// Stores the share as a whole percentage: 2 of 3 is 0.67 at two places and becomes 67. Nothing
// caps it, so 5 of 2 gives 250. When no share can be computed, the earlier score stays.
void ImpactScore::Set(std::string_view key, const OptionalNumber& numerator, const OptionalNumber& denominator) {
  std::optional<int64_t>* field = nullptr;
  if (key == "cpu" || key == "cpu-score")
    field = &cpu_score;
  else if (key == "memory" || key == "memory-score")
    field = &memory_score;
  else if (key == "score" || key == "total" || key == "total-score")
    field = &score;
  // An absent numerator is left alone like an absent denominator: there is
  // nothing to take a share of.
  if (!field || !numerator || !denominator || denominator->IsZero()) return;
  auto quotient = decimal::Decimal::Quo(numerator->decimal(), denominator->decimal(), 2, kRounding);
  if (!quotient) return;
  // Two places times 100 is the unscaled integer itself.
  const mpz_class& percent = quotient->unscaled();
  if (!percent.fits_slong_p()) return;
  *field = percent.get_si();
}

// Splits n evenly at three places, so 1 over three names adds 0.333 to each. An empty name gets no
// entry but counts in the divisor, and a name listed twice collects two shares.
void SchedulingImpact::AddInstanceCategories(const std::vector<std::string>& categories, const OptionalNumber& n) {
  // Without a number there is no share to add.
  if (categories.empty() || !n) return;
  auto share = decimal::Decimal::Quo(n->decimal(), decimal::Decimal::FromInt(static_cast<int64_t>(categories.size())),
                                     3, kRounding);
  if (!share) return;
  for (const std::string& name : categories) {
    if (name.empty()) continue;
    // Created only once a name needs it, so a list of nothing but empty names leaves the map
    // absent.
    if (!instance_categories) instance_categories.emplace();
    OptionalNumber& entry = (*instance_categories)[name];
    if (!entry || entry->IsZero())
      entry = Number(*share);
    else
      entry->Add(Number(*share));
  }
}

namespace {

// An absent quantity removes the entry, and removing one that is not there is no error.
core::Status SetResource(std::map<std::string, OptionalQuantity>& map, std::string_view name,
                         const OptionalQuantity& quantity) {
  if (name.empty()) return core::New("resourceName must not be empty");
  if (quantity)
    map[std::string(name)] = *quantity;
  else
    map.erase(std::string(name));
  return {};
}

}  // namespace

core::Status RecommendationContainerResourceValues::SetRequests(std::string_view resource_name,
                                                                const OptionalQuantity& quantity) {
  return SetResource(requests, resource_name, quantity);
}

core::Status RecommendationContainerResourceValues::SetLimits(std::string_view resource_name,
                                                              const OptionalQuantity& quantity) {
  return SetResource(limits, resource_name, quantity);
}

std::string RecommendationAutoScalingMetricSpec::Type() const { return records::MetricSpecType(*this); }

std::string RecommendationMetricTarget::Type() const { return records::MetricTargetType(*this); }

namespace {

// Sort key for goals: savings and any unknown goal share rank 0 and come first.
int GoalRank(std::string_view goal) {
  if (goal == goal::kBalanced) return 1;
  if (goal == goal::kReliability) return 2;
  return 0;
}

// Adds each new name once, in the order first seen. A template because the lists hold different
// item types that have container_name in common.
template <class List>
void CollectNames(std::vector<std::string>& names, const List& items) {
  for (const auto& item : items) {
    if (item.container_name.empty()) continue;
    if (std::find(names.begin(), names.end(), item.container_name) == names.end()) names.push_back(item.container_name);
  }
}

}  // namespace

// Rebuilds effective with one entry per candidate, each covering the same containers in the same
// order: those of the workload pod first, if given, then names seen only in the observed data or
// the candidates. Without candidates the result is empty.
void RecommendationPod::ResetEffective(const Pod* workload_pod) {
  std::vector<std::string> names;
  if (workload_pod) CollectNames(names, workload_pod->values.container_resources);
  CollectNames(names, observed.metrics.container_resources);
  CollectNames(names, observed.values.container_resources);
  if (candidates) {
    for (const RecommendationPodCandidate& c : *candidates) CollectNames(names, c.values.container_resources);
  }

  std::vector<RecommendationPodEffective> result;
  if (candidates) {
    result.reserve(candidates->size());
    for (const RecommendationPodCandidate& c : *candidates) {
      // Starts from a copy, so the candidate itself keeps its own container list and the other
      // values carry over.
      RecommendationPodEffective e{c.goal, c.values};
      std::vector<RecommendationContainerResourceValues> rebuilt;
      rebuilt.reserve(names.size());
      for (const std::string& name : names) {
        const RecommendationContainerResourceValues* found = nullptr;
        for (const auto& v : c.values.container_resources) {
          if (v.container_name == name) found = &v;  // the last one wins
        }
        // A container the candidate does not mention still gets an entry, with nothing but its
        // name filled in.
        if (found)
          rebuilt.push_back(*found);
        else
          rebuilt.push_back(RecommendationContainerResourceValues{.container_name = name});
      }
      e.values.container_resources = std::move(rebuilt);
      result.push_back(std::move(e));
    }
  }
  // Stable, so candidates of equal rank keep the order they had.
  std::stable_sort(result.begin(), result.end(),
                   [](const auto& a, const auto& b) { return GoalRank(a.goal) < GoalRank(b.goal); });
  effective = std::move(result);
}

}  // namespace veltrane_sdk::model
