/*
 * Checks how trial assignments are built from explicit values, a baseline or a default behaviour,
 * and how they are refused. Experiments come from JSON through Exp, go into NewTrialAssignments,
 * and the result is compared as one line of text from Values or by its exact error message. Random
 * draws are checked by the set of outcomes over many rounds, and constraints both through the
 * whole call and directly on hand-made assignments. The tests share kMixed, which they only read.
 */
#include "benchvale-sdk/pkg/api/experiments/v1alpha1/assignments.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/json/reader.h"

namespace benchvale_sdk::api::experiments::v1alpha1 {
namespace {

// Unmarshal returns an error that tests true, so EXPECT_FALSE means the JSON was read. A failure
// is reported with the text but does not stop the caller, which still gets the experiment.
Experiment Exp(std::string_view json) {
  Experiment e;
  EXPECT_FALSE(platform::json::Unmarshal(json, e)) << json;
  return e;
}

// The order n, d, c is relied on below: assignments are looked up by index 0, 1 and 2, and the
// first error reported is the one for n.
const Experiment kMixed = Exp(R"({"parameters":[
    {"name":"n","type":"int","bounds":{"min":1,"max":3}},
    {"name":"d","type":"double","bounds":{"min":10,"max":20}},
    {"name":"c","type":"categorical","values":["a","b","c"]}]})");

// A space follows every pair, the last included, so expected strings end in one.
std::string Values(const TrialAssignments& a) {
  std::string out;
  for (const Assignment& x : a.assignments) out += x.parameter_name + "=" + x.value.ToString() + " ";
  return out;
}

TEST(NewTrialAssignments, BehavioursAndExplicitValues) {
  auto min = NewTrialAssignments(kMixed, {}, nullptr, "min");
  ASSERT_TRUE(min) << min.error().Message();
  EXPECT_EQ(Values(*min), "n=1 d=10 c=a ");
  // The name "unknown" belongs to no parameter and is passed over without an error. The explicit
  // "b" sits in the middle of the categories, so it cannot be mistaken for a bound.
  auto max = NewTrialAssignments(kMixed, {{"c", "b"}, {"unknown", "x"}}, nullptr, "maximum");
  ASSERT_TRUE(max);
  EXPECT_EQ(Values(*max), "n=3 d=20 c=b ");
  // Values prints text without quotes, so the kind of the value needs its own check.
  EXPECT_TRUE(max->assignments[2].value.is_string);

  // 2 and 12.5 lie strictly inside their bounds, so neither "min" nor "max" could have produced
  // them.
  std::map<std::string, NumberOrString> base{
      {"n", NumberOrString::Number("2")}, {"d", NumberOrString::Number("12.5")}, {"c", NumberOrString::String("c")}};
  auto baseline = NewTrialAssignments(kMixed, {}, &base, "baseline");
  ASSERT_TRUE(baseline);
  EXPECT_EQ(Values(*baseline), "n=2 d=12.5 c=c ");

  // An unknown behaviour matters only for a parameter without a value.
  EXPECT_TRUE(NewTrialAssignments(kMixed, {{"n", "1"}, {"d", "11"}, {"c", "a"}}, nullptr, "Random"));

  // The baseline is null for every row, so "base" finds nothing for n and fails just like "none"
  // and the empty behaviour. In the rows with a value, "min" fills the other parameters, which
  // leaves the given value as the only cause of failure.
  struct Refusal {
    std::map<std::string, std::string> values;
    std::string behavior, message;
  } refusals[] = {
      {{}, "Random", R"(unknown default behavior "Random")"},
      {{}, "none", R"(no assignment for parameter "n")"},
      {{}, "", R"(no assignment for parameter "n")"},
      {{}, "base", R"(no assignment for parameter "n")"},
      {{{"n", "2.5"}}, "min", R"(strconv.ParseInt: parsing "2.5": invalid syntax)"},
      {{{"n", "0x2"}}, "min", R"(strconv.ParseInt: parsing "0x2": invalid syntax)"},
      {{{"n", "4"}}, "min", "integer value is out of range [1-3]: 4"},
      {{{"d", "20.5"}}, "min", "double value is out of range [10.000000-20.000000]: 20.500000"},
      {{{"c", "d"}}, "min", "categorical value is out of range: d [a, b, c]"},
  };
  for (const Refusal& r : refusals) {
    auto a = NewTrialAssignments(kMixed, r.values, nullptr, r.behavior);
    // Stops here on an unexpected success, before error() is read from a result that has none.
    ASSERT_FALSE(a) << r.message;
    EXPECT_EQ(a.error().Message(), r.message);
  }
}

TEST(RandomValue, WithinInclusiveIntegerBounds) {
  // The fixed seed makes the run repeatable. One source serves all the rounds, so its sequence
  // moves on instead of starting again.
  RandomSource random(42);
  std::set<std::string> ints, cats;
  for (int i = 0; i < 300; ++i) {
    // Odd rounds use "rand" and even ones "random", so both spellings are drawn 150 times.
    auto a = NewTrialAssignments(kMixed, {}, nullptr, i % 2 ? "rand" : "random", &random);
    ASSERT_TRUE(a) << a.error().Message();
    ints.insert(a->assignments[0].value.ToString());
    double d = a->assignments[1].value.Float64Value();
    EXPECT_GE(d, 10);
    EXPECT_LT(d, 20);
    cats.insert(a->assignments[2].value.ToString());
  }
  // Both bounds are drawn: the range is inclusive.
  EXPECT_EQ(ints, (std::set<std::string>{"1", "2", "3"}));
  EXPECT_EQ(cats, (std::set<std::string>{"a", "b", "c"}));

  // Equal bounds still hold one value, so the draw must give 5 rather than an error.
  Parameter one{.name = "p", .type = "int", .bounds = Bounds{NumberOrString::Number("5"), NumberOrString::Number("5")}};
  EXPECT_EQ(RandomValue(one, random)->ToString(), "5");
  // With min 5 above max 4 there is nothing to draw from, and an error is expected.
  Parameter upside{
      .name = "p", .type = "int", .bounds = Bounds{NumberOrString::Number("5"), NumberOrString::Number("4")}};
  EXPECT_FALSE(RandomValue(upside, random));
  Parameter unbounded{.name = "p", .type = "int"};
  EXPECT_FALSE(RandomValue(unbounded, random));
}

TEST(CheckParameterConstraints, SumsAndOrders) {
  // The constraints ask for a + b <= 10 and a <= b. The categorical c is in neither, so its text
  // value does not disturb them.
  Experiment e = Exp(R"({"parameters":[
      {"name":"a","type":"int","bounds":{"min":0,"max":10}},
      {"name":"b","type":"int","bounds":{"min":0,"max":10}},
      {"name":"c","type":"categorical","values":["x"]}],
    "constraints":[
      {"name":"cap","constraintType":"sum","isUpperBound":true,"bound":10,
       "parameters":[{"parameterName":"a","weight":1},{"parameterName":"b","weight":1}]},
      {"name":"ordered","constraintType":"order","lowerParameter":"a","upperParameter":"b"}]})");
  ASSERT_TRUE(e.constraints[0].sum_constraint);
  ASSERT_TRUE(e.constraints[1].order_constraint);
  EXPECT_FALSE(e.constraints[0].order_constraint);
  // 4 + 6 is exactly 10: a sum equal to its upper bound is accepted.
  EXPECT_TRUE(NewTrialAssignments(e, {{"a", "4"}, {"b", "6"}, {"c", "x"}}, nullptr, ""));
  // 5 + 6 = 11 breaks "cap" while 5 <= 6 keeps "ordered", so only "cap" can be named.
  EXPECT_EQ(NewTrialAssignments(e, {{"a", "5"}, {"b", "6"}, {"c", "x"}}, nullptr, "").error().Message(),
            R"(assignment does not satisfy constraint "cap")");
  // The reverse case: 4 + 3 = 7 stays under the cap, but 4 > 3 breaks the order.
  EXPECT_EQ(NewTrialAssignments(e, {{"a", "4"}, {"b", "3"}, {"c", "x"}}, nullptr, "").error().Message(),
            R"(assignment does not satisfy constraint "ordered")");

  // Calls the check directly, with c present but holding text, which cannot be ordered against a
  // number.
  std::vector<Assignment> with_text{{"a", NumberOrString::Number("1")}, {"c", NumberOrString::String("x")}};
  std::vector<Constraint> on_text{{.name = "o",
                                   .constraint_type = "order",
                                   .order_constraint = std::make_shared<OrderConstraint>(OrderConstraint{"a", "c"})}};
  EXPECT_EQ(CheckParameterConstraints(with_text, on_text).Message(),
            R"(non-numeric assignment for parameter "c" cannot be used to satisfy constraint "o")");
  // The same assignments pass no value for "z", which is reported as missing rather than as
  // non-numeric. The text in c does no harm here because this constraint does not refer to it.
  std::vector<Constraint> missing{{.name = "o",
                                   .constraint_type = "order",
                                   .order_constraint = std::make_shared<OrderConstraint>(OrderConstraint{"a", "z"})}};
  EXPECT_EQ(CheckParameterConstraints(with_text, missing).Message(),
            R"(constraint "o" references missing parameter "z")");
}

}  // namespace
}  // namespace benchvale_sdk::api::experiments::v1alpha1
