/*
 * Builds the assignments of one trial from given texts or a default behavior and checks them
 * against the experiment. NewTrialAssignments leads: for each parameter it parses the given text
 * or else takes a bound, a random draw or a baseline value, and has CheckParameterValue judge the
 * outcome. Only when the parameters are through does CheckParameterConstraints look at the
 * assignments together. The first error ends the work and is returned in place of a partial
 * result. No state outlives a call except that of a random source the caller passes in, which the
 * draws advance.
 */
#include "benchvale-sdk/pkg/api/experiments/v1alpha1/assignments.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "platform/core/format.h"
#include "platform/core/strconv.h"

namespace benchvale_sdk::api::experiments::v1alpha1 {

namespace core = platform::core;

namespace {

// A signed base-10 64-bit integer, with the number reader's error texts.
core::Result<int64_t> ParseInt10(std::string_view text) {
  // from_chars accepts a leading "-" but no "+", so one "+" is removed here. The errors still
  // quote the text as it was given.
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int64_t out = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  // An out-of-range number passes this test so that it gets its own error below, unless other
  // characters follow it: "9223372036854775808" is a range error, the same with an "x" behind it a
  // syntax error. The last condition refuses "+-5", which would otherwise be read as -5 once the
  // "+" is gone. The empty check stands first because front() needs a character.
  if (digits.empty() || (ec != std::errc() && ec != std::errc::result_out_of_range) ||
      end != digits.data() + digits.size() || (digits.front() == '-' && text.front() == '+')) {
    return core::Fail(core::MakeError<core::NumError>("ParseInt", std::string(text), core::kErrSyntax));
  }
  if (ec == std::errc::result_out_of_range) {
    return core::Fail(core::MakeError<core::NumError>("ParseInt", std::string(text), core::kErrRange));
  }
  return out;
}

}  // namespace

// For categories the order of the list stands in for size: with "a", "b", "c" the lower bound is
// "a" and the upper bound "c". A numeric parameter without bounds is an error, not an unlimited
// range.
core::Result<NumberOrString> LowerBound(const Parameter& p) {
  if (p.type == kParameterTypeCategorical) {
    if (p.values.empty()) return core::Fail("unable to determine categorical minimum bound");
    return NumberOrString::String(p.values.front());
  }
  if (!p.bounds) return core::Fail("unable to determine numeric minimum bound");
  // Rebuilt as a number from its text, whichever of the two forms the bound holds, so that callers
  // can compare it numerically.
  return NumberOrString::Number(p.bounds->min.ToString());
}

core::Result<NumberOrString> UpperBound(const Parameter& p) {
  if (p.type == kParameterTypeCategorical) {
    if (p.values.empty()) return core::Fail("unable to determine categorical maximum bound");
    return NumberOrString::String(p.values.back());
  }
  if (!p.bounds) return core::Fail("unable to determine numeric maximum bound");
  return NumberOrString::Number(p.bounds->max.ToString());
}

// Parsing serves as a check; the number returned is made from the caller's text and not from the
// parsed value. Ranges and categories are not looked at here but in CheckParameterValue.
core::Result<NumberOrString> ParseValue(const Parameter& p, std::string_view text) {
  if (p.type == kParameterTypeInteger) {
    auto n = ParseInt10(text);
    if (!n) return core::Fail(n.error());
    return NumberOrString::Number(text);
  }
  if (p.type == kParameterTypeDouble) {
    auto d = core::ParseFloat(text);
    if (!d) return core::Fail(d.error());
    return NumberOrString::Number(text);
  }
  if (p.type == kParameterTypeCategorical) return NumberOrString::String(text);
  // An unknown type gives an empty number and no error. NewTrialAssignments still refuses it,
  // since CheckParameterValue accepts no type but the three known ones.
  return NumberOrString::Number("");
}

// Draws evenly from the parameter's range or categories and advances the given source with the
// draw.
core::Result<NumberOrString> RandomValue(const Parameter& p, RandomSource& random) {
  if (p.type == kParameterTypeInteger) {
    // Missing bounds are read as an empty text, which does not parse. The function has then
    // returned before the maximum is taken from the bounds without a test.
    auto min = ParseInt10(p.bounds ? p.bounds->min.ToString() : "");
    if (!min) return core::Fail(core::Errorf("unable to determine minimum integer bound: %w", min.error()));
    auto max = ParseInt10(p.bounds->max.ToString());
    if (!max) return core::Fail(core::Errorf("unable to determine maximum integer bound: %w", max.error()));
    // The distribution requires its minimum not to exceed its maximum; anything else is undefined
    // behavior.
    if (*max < *min) {
      return core::Fail(core::Sprintf("unable to draw a value for parameter %q: its maximum %d is below its minimum %d",
                                      p.name, *max, *min));
    }
    // Both bounds belong to the range, as the value check reads them.
    std::uniform_int_distribution<int64_t> draw(*min, *max);
    return NumberOrString::Number(std::to_string(draw(random.generator())));
  }
  if (p.type == kParameterTypeDouble) {
    auto min = core::ParseFloat(p.bounds ? p.bounds->min.ToString() : "");
    if (!min) return core::Fail(core::Errorf("unable to determine minimum double bound: %w", min.error()));
    auto max = core::ParseFloat(p.bounds->max.ToString());
    if (!max) return core::Fail(core::Errorf("unable to determine maximum double bound: %w", max.error()));
    std::uniform_real_distribution<double> r(0.0, 1.0);
    // Scales a draw from 0 up to but not including 1: with bounds 2 and 6, a draw of 0.25 gives 2
    // + 0.25 * 4 = 3.
    double v = *min + r(random.generator()) * (*max - *min);
    // Rounding can land on max itself; the draw stays below it.
    if (v >= *max && *max > *min) v = std::nextafter(*max, *min);
    return NumberOrString::FromFloat64(v);
  }
  if (p.type == kParameterTypeCategorical) {
    if (p.values.empty())
      return core::Fail(core::Sprintf("unable to draw a value for parameter %q: it has no categories", p.name));
    // Both ends of this distribution can be drawn, hence the size less one. For an empty list that
    // would wrap around to the largest size_t, which the check above prevents.
    std::uniform_int_distribution<size_t> draw(0, p.values.size() - 1);
    return NumberOrString::String(p.values[draw(random.generator())]);
  }
  return NumberOrString::Number("");
}

// A null value means that the parameter got no assignment, which is an error for every type.
// Numeric bounds are inclusive: with bounds 1 and 4, both 1 and 4 pass and 5 does not.
core::Status CheckParameterValue(const Parameter& p, const NumberOrString* value) {
  if (!value) return core::New(core::Sprintf("no assignment for parameter %q", p.name));
  if (p.type == kParameterTypeCategorical) {
    if (!value->is_string) return core::New("categorical value must be a string: " + value->num_val);
    for (const std::string& c : p.values) {
      if (c == value->str_val) return {};
    }
    std::string all;
    for (const std::string& c : p.values) all += (all.empty() ? "" : ", ") + c;
    return core::New("categorical value is out of range: " + value->str_val + " [" + all + "]");
  }
  // Comes before the bounds are read, so a string given for a numeric parameter is reported as
  // such even when the parameter has no bounds.
  if (value->is_string) return core::New("numeric value must not be a string: " + value->str_val);
  auto lo = LowerBound(p);
  if (!lo) return lo.error();
  auto hi = UpperBound(p);
  if (!hi) return hi.error();
  if (p.type == kParameterTypeInteger) {
    const int64_t v = value->Int64Value(), min = lo->Int64Value(), max = hi->Int64Value();
    if (v < min || v > max) return core::New(core::Sprintf("integer value is out of range [%d-%d]: %d", min, max, v));
    return {};
  }
  if (p.type == kParameterTypeDouble) {
    const double v = value->Float64Value(), min = lo->Float64Value(), max = hi->Float64Value();
    if (v < min || v > max) return core::New(core::Sprintf("double value is out of range [%f-%f]: %f", min, max, v));
    return {};
  }
  return core::New("unknown parameter type: " + p.type);
}

// Checks the constraints in order and reports the first that does not hold or cannot be evaluated.
// Without assignments or without constraints there is nothing to compare and the result is
// success.
core::Status CheckParameterConstraints(const std::vector<Assignment>& assignments,
                                       const std::vector<Constraint>& constraints) {
  if (assignments.empty() || constraints.empty()) return {};
  std::map<std::string, std::optional<double>> table;
  for (const Assignment& a : assignments) {
    // A string is kept as an empty entry and not left out, so that lookup can tell a non-numeric
    // parameter from a missing one. If a name occurs twice, the later assignment counts.
    table[a.parameter_name] = a.value.is_string ? std::nullopt : std::optional<double>(a.value.Float64Value());
  }
  auto lookup = [&](const Constraint& c, const std::string& name) -> core::Result<double> {
    auto it = table.find(name);
    if (it == table.end()) {
      return core::Fail(core::Sprintf("constraint %q references missing parameter %q", c.name, name));
    }
    // NaN is refused as well: its comparisons are all false, so an order constraint, which only
    // fails when lower is greater than upper, would hold for it.
    if (!it->second || std::isnan(*it->second)) {
      return core::Fail(core::Sprintf("non-numeric assignment for parameter %q cannot be used to satisfy constraint %q",
                                      name, c.name));
    }
    return *it->second;
  };
  for (const Constraint& c : constraints) {
    bool holds = true;
    if (c.constraint_type == kConstraintSum) {
      // A sum without its members adds nothing up and holds against its
      // zero bound.
      if (!c.sum_constraint) continue;
      double sum = 0;
      for (const SumConstraintParameter& sp : c.sum_constraint->parameters) {
        auto v = lookup(c, sp.parameter_name);
        if (!v) return v.error();
        sum += sp.weight * *v;
      }
      // The bound itself satisfies either direction. Values 3 and 4 with weights 1 and 2 sum to
      // 11, which breaks an upper bound of 10 but meets a lower bound of 10.
      holds = c.sum_constraint->is_upper_bound ? sum <= c.sum_constraint->bound : sum >= c.sum_constraint->bound;
    } else if (c.constraint_type == kConstraintOrder) {
      if (!c.order_constraint) continue;
      auto lower = lookup(c, c.order_constraint->lower_parameter);
      if (!lower) return lower.error();
      auto upper = lookup(c, c.order_constraint->upper_parameter);
      if (!upper) return upper.error();
      // Equal values satisfy the order; only a lower parameter above the upper one breaks it.
      holds = !(*lower > *upper);
    }
    if (!holds) return core::New(core::Sprintf("assignment does not satisfy constraint %q", c.name));
  }
  return {};
}

// A given text takes precedence over the default behavior, which is consulted only for parameters
// without one. An empty behavior or "none" supplies nothing, so such a parameter fails as
// unassigned. Only the assignments of the result are filled in.
core::Result<TrialAssignments> NewTrialAssignments(const Experiment& exp,
                                                   const std::map<std::string, std::string>& values,
                                                   const std::map<std::string, NumberOrString>* baseline,
                                                   std::string_view default_behavior, RandomSource* random) {
  // Declared outside the loop because random may point at it for the remaining parameters.
  std::optional<RandomSource> own;
  TrialAssignments out;
  for (const Parameter& p : exp.parameters) {
    std::optional<NumberOrString> v;
    if (auto it = values.find(p.name); it != values.end()) {
      auto parsed = ParseValue(p, it->second);
      if (!parsed) return core::Fail(parsed.error());
      v = std::move(*parsed);
    } else if (default_behavior.empty() || default_behavior == "none") {
    } else if (default_behavior == "min" || default_behavior == "minimum") {
      auto b = LowerBound(p);
      if (!b) return core::Fail(b.error());
      v = std::move(*b);
    } else if (default_behavior == "max" || default_behavior == "maximum") {
      auto b = UpperBound(p);
      if (!b) return core::Fail(b.error());
      v = std::move(*b);
    } else if (default_behavior == "rand" || default_behavior == "random") {
      // Creates a source at the first draw if the caller gave none. From then on random is set, so
      // later parameters continue the same sequence.
      if (!random) random = &own.emplace();
      auto r = RandomValue(p, *random);
      if (!r) return core::Fail(r.error());
      v = std::move(*r);
    } else if (default_behavior == "base" || default_behavior == "baseline") {
      if (baseline) {
        // A name the baseline lacks leaves the value empty, and the check below then reports the
        // missing assignment.
        if (auto it = baseline->find(p.name); it != baseline->end()) v = it->second;
      }
    } else {
      return core::Fail(core::Sprintf("unknown default behavior %q", default_behavior));
    }
    // Also guards the next line: an empty value is passed as null and refused, so the value moved
    // from there exists.
    if (core::Status err = CheckParameterValue(p, v ? &*v : nullptr)) return core::Fail(err);
    out.assignments.push_back({p.name, std::move(*v)});
  }
  // Has to wait for the whole loop, since a constraint may name any parameter and one not yet
  // assigned would be reported as missing.
  if (core::Status err = CheckParameterConstraints(out.assignments, exp.constraints)) return core::Fail(err);
  return out;
}

}  // namespace benchvale_sdk::api::experiments::v1alpha1
