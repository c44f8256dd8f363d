// Trial assignments for a service experiment: one value per parameter,
// given by the user, taken from a baseline or chosen by a default
// behaviour (a bound, a random draw), each checked against its parameter
// and the whole set against the experiment's constraints.
//
//   auto a = NewTrialAssignments(exp, {{"cpu", "500"}}, nullptr, "min");
#pragma once

#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "benchvale-sdk/pkg/api/experiments/v1alpha1/api.h"
#include "platform/core/result.h"

namespace benchvale_sdk::api::experiments::v1alpha1 {

// The source of random values; seeded unpredictably when made.
class RandomSource {
 public:
  RandomSource() : gen_(std::random_device{}()) {}
  explicit RandomSource(uint64_t seed) : gen_(seed) {}
  std::mt19937_64& generator() { return gen_; }

 private:
  std::mt19937_64 gen_;
};

platform::core::Result<NumberOrString> LowerBound(const Parameter& p);
platform::core::Result<NumberOrString> UpperBound(const Parameter& p);
platform::core::Result<NumberOrString> ParseValue(const Parameter& p, std::string_view text);
// An integer is drawn from [min, max], both included; a double from
// [min, max); a category from the categories.
platform::core::Result<NumberOrString> RandomValue(const Parameter& p, RandomSource& random);
// value may be null: no value.
platform::core::Status CheckParameterValue(const Parameter& p, const NumberOrString* value);
platform::core::Status CheckParameterConstraints(const std::vector<Assignment>& assignments,
                                                 const std::vector<Constraint>& constraints);

// One assignment per parameter, in the experiment's order, checked; the
// first error and nothing else otherwise. baseline may be null.
platform::core::Result<TrialAssignments> NewTrialAssignments(const Experiment& exp,
                                                             const std::map<std::string, std::string>& values,
                                                             const std::map<std::string, NumberOrString>* baseline,
                                                             std::string_view default_behavior,
                                                             RandomSource* random = nullptr);

}  // namespace benchvale_sdk::api::experiments::v1alpha1
