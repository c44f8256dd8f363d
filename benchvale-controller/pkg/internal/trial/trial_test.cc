/*
 * Checks the run Job rules and the assignment rules with tables of cases. The first test asks
 * three trials, which differ in their Job template, about many references and then about the Job
 * name. The second runs trials against one experiment and compares the four fault lists and the
 * message, order included.
 */
#include "benchvale-controller/pkg/internal/trial/trial.h"

#include <gtest/gtest.h>

#include "benchvale-controller/pkg/internal/meta/testing.h"
#include "platform/json/reader.h"

namespace benchvale_controller::internal::trial {
namespace {

namespace v1beta2 = api::v1beta2;
using meta::testing::TrialWithJobTemplate;

TEST(IsTrialJobReference, Rules) {
  // The expectations below rest on this helper's trial being named "exp-012" in the namespace
  // "prod".
  const v1beta2::Trial plain = TrialWithJobTemplate();
  const v1beta2::Trial named = TrialWithJobTemplate(R"({"metadata": {"name": "load"}, "spec": {}})");
  // This template has metadata but no name in it, so the lookup gets one level deeper than for a
  // template without metadata and must still fall back to the trial's name.
  const v1beta2::Trial unnamed = TrialWithJobTemplate(R"({"metadata": {"labels": {"a": "b"}}})");
  // The rows for the plain trial vary one part of the reference at a time: name, API version,
  // namespace, kind. "exp-0123" is longer than the trial's name and so no prefix of it, and "job"
  // shows that the kind is compared with case. For the named trial even "exp-012", the trial's
  // full name, is refused, and "lo" shows that a template's name is not matched by prefix.
  struct Case {
    const v1beta2::Trial* trial;
    v1beta2::ObjectReference ref;
    bool want;
  } cases[] = {
      {&plain, {.kind = "Job", .name = "exp-"}, true},
      {&plain, {.kind = "Job", .namespace_ = "prod", .name = "exp-012", .api_version = "batch/v1"}, true},
      {&plain, {.kind = "Job"}, true},
      {&plain, {.kind = "Job", .name = "exp-0123"}, false},
      {&plain, {.kind = "Job", .name = "exp-", .api_version = "batch/v2"}, false},
      {&plain, {.kind = "Job", .name = "exp-", .api_version = "v1"}, false},
      {&plain, {.kind = "Job", .namespace_ = "dev", .name = "exp-"}, false},
      {&plain, {.kind = "Deployment", .name = "exp-"}, false},
      {&plain, {.kind = "job", .name = "exp-"}, false},
      // A template that names the Job: that name or none, nothing else.
      {&named, {.kind = "Job", .name = "load"}, true},
      {&named, {.kind = "Job", .api_version = "batch/v1"}, true},
      {&named, {.kind = "Job", .name = "exp-"}, false},
      {&named, {.kind = "Job", .name = "exp-012"}, false},
      {&named, {.kind = "Job", .name = "lo"}, false},
      {&named, {.kind = "Job", .namespace_ = "dev", .name = "load"}, false},
      // A template without a name keeps the prefix rule.
      {&unnamed, {.kind = "Job", .name = "exp-"}, true},
      {&unnamed, {.kind = "Job", .name = "load"}, false},
  };
  for (const Case& c : cases) {
    // The failure text spells out the reference and the trial, since the rows carry no names of
    // their own.
    EXPECT_EQ(IsTrialJobReference(*c.trial, c.ref), c.want)
        << c.ref.kind << " " << c.ref.api_version << " " << c.ref.namespace_ << "/" << c.ref.name << " on "
        << (c.trial == &named     ? "named"
            : c.trial == &unnamed ? "unnamed"
                                  : "plain");
  }
  // The name falls back to the trial's in the same two cases where the prefix rule applies.
  EXPECT_EQ(RunJobName(plain), "exp-012");
  EXPECT_EQ(RunJobName(named), "load");
  EXPECT_EQ(RunJobName(unnamed), "exp-012");
}

TEST(CheckAssignments, NamesEveryFault) {
  v1beta2::Experiment e;
  // A status is true when it holds an error, hence ASSERT_FALSE. The parameter order a, mode, b,
  // c, d matters: the unassigned and out of bounds lists are expected in this order, not in that
  // of the assignments.
  ASSERT_FALSE(platform::json::Unmarshal(R"({"spec": {"parameters": [
    {"name": "a", "min": 1, "max": 5},
    {"name": "mode", "values": ["fast", "slow"]},
    {"name": "b", "min": 1, "max": 5},
    {"name": "c", "min": -3, "max": -1},
    {"name": "d"}
  ]}})",
                                         e));
  // A list of pairs, not a map, keeps repeated names and their order, on which the duplicated and
  // undefined lists depend.
  auto assign = [](std::vector<std::pair<std::string, v1beta2::IntOrString>> list) {
    v1beta2::Trial t;
    for (auto& [name, value] : list) t.spec.assignments.push_back({name, value});
    return t;
  };
  using v1beta2::IntOrString;
  // In the duplicate case a is 1, then 9, then 2: the 9 is past the maximum but is not reported,
  // since the first value is the one checked. In the case with every fault, b is first the string
  // "3", which is out of bounds because b lists no values, and its later 3 counts just as a
  // duplicate. "Fast" fails because values are compared with case, and c fails because 0 is above
  // -1.
  struct Case {
    std::string name;
    v1beta2::Trial trial;
    std::vector<std::string> unassigned, undefined, out_of_bounds, duplicated;
    std::string message;
  } cases[] = {
      {"all in bounds",
       assign({{"a", IntOrString::FromInt(5)},
               {"mode", IntOrString::FromString("slow")},
               {"b", IntOrString::FromInt(1)},
               {"c", IntOrString::FromInt(-3)},
               {"d", IntOrString::FromInt(0)}}),
       {},
       {},
       {},
       {},
       ""},
      {"duplicate keeps the first value",
       assign({{"a", IntOrString::FromInt(1)},
               {"a", IntOrString::FromInt(9)},
               {"mode", IntOrString::FromString("fast")},
               {"b", IntOrString::FromInt(2)},
               {"c", IntOrString::FromInt(-2)},
               {"d", IntOrString::FromInt(0)},
               {"a", IntOrString::FromInt(2)}}),
       {},
       {},
       {},
       {"a", "a"},
       R"(invalid assignments: duplicated: "a", "a")"},
      {"every kind of fault",
       assign({{"zz", IntOrString::FromInt(1)},
               {"b", IntOrString::FromString("3")},
               {"mode", IntOrString::FromString("Fast")},
               {"x\ny", IntOrString::FromInt(1)},
               {"c", IntOrString::FromInt(0)},
               {"b", IntOrString::FromInt(3)}}),
       {"a", "d"},
       {"zz", "x\ny"},
       {"mode", "b", "c"},
       {"b"},
       R"(invalid assignments: unassigned: "a", "d"; undefined: "zz", "x\ny"; out of bounds: "mode", "b", "c"; )"
       R"(duplicated: "b")"},
      {"just past the upper bound",
       assign({{"a", IntOrString::FromInt(6)},
               {"mode", IntOrString::FromString("fast")},
               {"b", IntOrString::FromInt(1)},
               {"c", IntOrString::FromInt(-1)},
               {"d", IntOrString::FromInt(0)}}),
       {},
       {},
       {"a"},
       {},
       R"(invalid assignments: out of bounds: "a")"},
  };
  for (const Case& c : cases) {
    platform::core::Status err = CheckAssignments(c.trial, e);
    // An empty message marks a case that must pass, so there is no error to take apart.
    if (c.message.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err.Message();
      continue;
    }
    const auto* found = platform::core::As<AssignmentError>(err);
    // The checks below read through this pointer, so the test has to stop here when the error is
    // of another type.
    ASSERT_NE(found, nullptr) << c.name;
    EXPECT_EQ(found->unassigned, c.unassigned) << c.name;
    EXPECT_EQ(found->undefined, c.undefined) << c.name;
    EXPECT_EQ(found->out_of_bounds, c.out_of_bounds) << c.name;
    EXPECT_EQ(found->duplicated, c.duplicated) << c.name;
    EXPECT_EQ(err.Message(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace benchvale_controller::internal::trial
