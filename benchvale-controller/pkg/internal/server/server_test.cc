/*
 * Checks both directions of the conversion on records read from JSON, so field names and optional
 * fields take part as they would in a manifest. The outward tests use one experiment with a sample
 * of each kind of entry and then a table of baselines, good and bad. The return tests use a table
 * of trial names and then one trial that is updated twice. Lists are mostly compared as JSON text,
 * which fixes their order along with their values.
 */
#include "benchvale-controller/pkg/internal/server/server.h"

#include <gtest/gtest.h>

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/value/record.h"

namespace benchvale_controller::internal::server {
namespace {

namespace core = platform::core;
namespace v1beta2 = api::v1beta2;
namespace svc = benchvale_sdk::api::experiments::v1alpha1;
using benchvale_sdk::api::NumberOrString;

// A Status tests true when it holds an error, hence EXPECT_FALSE. The check does not stop the
// test, so after bad JSON the caller still gets a record, perhaps half filled.
v1beta2::Experiment ExperimentFrom(std::string_view json) {
  v1beta2::Experiment e;
  core::Status err = platform::json::Unmarshal(json, e);
  EXPECT_FALSE(err) << err.Message();
  return e;
}

// Takes a single record or a list of them, and expects marshalling to succeed, since the result is
// dereferenced unchecked.
std::string JSON(const auto& record) { return *platform::json::Marshal(record); }

// Each entry stands for one rule: fixed and only have a single value and must vanish, neither has
// no constraint body, and the weight of mem is zero. The constraints name mem although no such
// parameter exists, which is accepted because names are copied without lookup and, with no
// baseline, no constraint is evaluated.
TEST(FromClusterExperiment, CarriesWhatTheOptimiserNeeds) {
  auto got = FromClusterExperiment(ExperimentFrom(R"({
    "metadata": {"name": "tune", "namespace": "prod",
                 "labels": {"app": "web", "veltrane.example/application": "shop"}},
    "spec": {
      "optimization": [{"name": "experimentBudget", "value": "20"}],
      "parameters": [
        {"name": "cpu", "min": 100, "max": 4000},
        {"name": "fixed", "min": 1, "max": 1},
        {"name": "only", "values": ["one"]},
        {"name": "mode", "values": ["fast", "slow"]}
      ],
      "constraints": [
        {"name": "order", "order": {"lowerParameter": "cpu", "upperParameter": "mem"}},
        {"name": "sum", "sum": {"bound": "1500m", "isUpperBound": true,
                                "parameters": [{"name": "cpu", "weight": "250m"}, {"name": "mem", "weight": "0"}]}},
        {"name": "neither"}
      ],
      "metrics": [{"name": "cost", "minimize": true, "optimize": false, "type": "prometheus", "query": "x"},
                  {"name": "p95"}]
    }})"));
  // ASSERT ends the test here, as the lines below dereference the result.
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->name, "tune");
  EXPECT_FALSE(got->baseline);
  const svc::Experiment& s = got->experiment;
  // Only the key with the product prefix is shortened; app stays as written.
  EXPECT_EQ(s.labels, (std::map<std::string, std::string>{{"app", "web"}, {"application", "shop"}}));
  ASSERT_EQ(s.optimization.size(), 1u);
  EXPECT_EQ(s.optimization[0].value, "20");
  // Two of the four parameters are left, in their original order: the range with bounds and the
  // list with values.
  EXPECT_EQ(JSON(s.parameters), R"([{"name":"cpu","type":"int","bounds":{"min":100,"max":4000}},)"
                                R"({"name":"mode","type":"categorical","values":["fast","slow"]}])");
  // The sizes are asserted before indexing, so a missing entry fails the test instead of reading
  // past the end.
  ASSERT_EQ(s.constraints.size(), 2u);
  EXPECT_EQ(s.constraints[0].constraint_type, "order");
  EXPECT_EQ(s.constraints[0].order_constraint->upper_parameter, "mem");
  EXPECT_EQ(s.constraints[1].constraint_type, "sum");
  // 1500m and 250m become 1.5 and 0.25, which a double holds exactly, so comparing with EXPECT_EQ
  // is sound.
  EXPECT_EQ(s.constraints[1].sum_constraint->bound, 1.5);
  EXPECT_TRUE(s.constraints[1].sum_constraint->is_upper_bound);
  ASSERT_EQ(s.constraints[1].sum_constraint->parameters.size(), 1u);
  EXPECT_EQ(s.constraints[1].sum_constraint->parameters[0].weight, 0.25);
  ASSERT_EQ(s.metrics.size(), 2u);
  EXPECT_TRUE(s.metrics[0].minimize);
  // An explicit false and a missing optimize must stay distinct: the first metric gives false, the
  // second no value.
  EXPECT_EQ(s.metrics[0].optimize, std::optional<bool>(false));
  EXPECT_EQ(s.metrics[1].optimize, std::nullopt);
}

// Runs whole conversions from a table. For a failing case the baseline column holds the expected
// message, for a passing one the assignments, and an empty text means that no baseline trial may
// be made.
TEST(FromClusterExperiment, Baselines) {
  struct Case {
    const char* name;
    const char* parameters;
    const char* constraints;
    const char* baseline;  // the assignments as JSON, or the error
    bool fails;
  };
  // The bounds are inclusive, so 10 passes for 1 to 10 and 11 does not. The two kinds of constant
  // differ: y is refused for a list holding only x, while 9 on the fixed range 2 to 2 is ignored.
  // In the constraint case both baselines are within range, and only 6 against 5 breaks the order
  // a before b.
  const Case cases[] = {
      {"upper bound", R"([{"name":"n","min":1,"max":10,"baseline":10},{"name":"c","values":["a","b"],"baseline":"b"}])",
       "[]", R"([{"parameterName":"n","value":10},{"parameterName":"c","value":"b"}])", false},
      {"none", R"([{"name":"n","min":1,"max":10}])", "[]", "", false},
      {"above the bound", R"([{"name":"n","min":1,"max":10,"baseline":11}])", "[]",
       "baseline out of range for parameter 'n'", true},
      {"not a category", R"([{"name":"c","values":["a","b"],"baseline":"z"}])", "[]",
       "baseline out of range for parameter 'c'", true},
      {"text for a number", R"([{"name":"n","min":1,"max":10,"baseline":"5"}])", "[]",
       "baseline out of range for parameter 'n'", true},
      {"some but not all", R"([{"name":"n","min":1,"max":10,"baseline":3},{"name":"m","min":1,"max":10}])", "[]",
       "baseline must be specified on all or none of the parameters", true},
      // A baseline on every parameter, the single-valued one included, is
      // a whole baseline; the constant is not sent.
      {"every parameter",
       R"([{"name":"n","min":1,"max":10,"baseline":3},{"name":"one","values":["x"],"baseline":"x"}])", "[]",
       R"([{"parameterName":"n","value":3}])", false},
      {"single-valued left out", R"([{"name":"n","min":1,"max":10,"baseline":3},{"name":"one","values":["x"]}])", "[]",
       R"([{"parameterName":"n","value":3}])", false},
      {"single value checked",
       R"([{"name":"n","min":1,"max":10,"baseline":3},{"name":"one","values":["x"],"baseline":"y"}])", "[]",
       "baseline out of range for parameter 'one'", true},
      {"fixed range ignored",
       R"([{"name":"n","min":1,"max":10,"baseline":3},{"name":"f","min":2,"max":2,"baseline":9}])", "[]",
       R"([{"parameterName":"n","value":3}])", false},
      {"constraint", R"([{"name":"a","min":1,"max":10,"baseline":6},{"name":"b","min":1,"max":10,"baseline":5}])",
       R"([{"name":"a-le-b","order":{"lowerParameter":"a","upperParameter":"b"}}])",
       "assignment does not satisfy constraint \"a-le-b\"", true},
  };
  for (const Case& c : cases) {
    // The columns are spliced in as raw JSON, so each must be a complete array.
    auto got = FromClusterExperiment(ExperimentFrom(std::string(R"({"metadata":{"name":"e"},"spec":{"parameters":)") +
                                                    c.parameters + R"(,"constraints":)" + c.constraints + "}}"));
    if (c.fails) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().Message(), c.baseline) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
    // Compares the first character, as the column is a C string and comparing pointers would say
    // nothing about the text.
    if (*c.baseline == '\0') {
      EXPECT_FALSE(got->baseline) << c.name;
      continue;
    }
    // Needed before the arrow below, since baseline is an optional.
    ASSERT_TRUE(got->baseline) << c.name;
    EXPECT_EQ(got->baseline->labels, (std::map<std::string, std::string>{{"baseline", "true"}})) << c.name;
    EXPECT_EQ(JSON(got->baseline->assignments), c.baseline) << c.name;
  }
}

// Builds what the service would return. An empty location leaves the header unset, which is how
// the tests get a trial without a Location.
svc::TrialAssignments Assignments(std::string location, std::vector<svc::Assignment> list,
                                  std::map<std::string, std::string> labels = {}) {
  svc::TrialAssignments a;
  if (!location.empty()) a.metadata.header.Set("Location", location);
  a.assignments = std::move(list);
  a.labels = std::move(labels);
  return a;
}

TEST(ToClusterTrial, NamesAndAssigns) {
  struct Case {
    std::string name, location, want;
  };
  // Covers padding, a number longer than three digits, a trailing slash, a last element that is
  // not a number, no location at all, and a name already given, which must win over the location.
  const Case cases[] = {
      {"", "https://api.example/v1/experiments/e/trials/7", "exp-007"},
      {"", "https://api.example/v1/experiments/e/trials/1234/", "exp-1234"},
      {"", "https://api.example/v1/experiments/e/trials/abc", "exp-abc"},
      {"", "", ""},
      {"given", "https://api.example/v1/experiments/e/trials/7", "given"},
  };
  for (const Case& c : cases) {
    v1beta2::Trial t;
    t.metadata.name = c.name;
    t.metadata.generate_name = "exp-";
    ToClusterTrial(t, Assignments(c.location, {}));
    EXPECT_EQ(t.metadata.name, c.want) << c.location;
    // The annotation is expected in every case, even as an empty text when there is no location.
    EXPECT_EQ(t.metadata.annotations.at(v1beta2::AnnotationReportTrialURL()), c.location);
  }

  // Starts with a label, a finalizer and an assignment of its own, to show that the update adds to
  // a trial and does not replace what it holds.
  v1beta2::Trial t;
  t.metadata.labels = {{"keep", "1"}, {"drop", "1"}};
  t.metadata.finalizers = {"other"};
  t.spec.assignments = {{"const", v1beta2::IntOrString::FromInt(1)}};
  svc::TrialAssignments a = Assignments("",
                                        {{"big", NumberOrString::Number("3000000000")},
                                         {"small", NumberOrString::Number("-3000000000")},
                                         {"half", NumberOrString::Number("1.5")},
                                         {"mode", NumberOrString::String("fast")}},
                                        {{"drop", ""}, {"new", "x"}});
  ToClusterTrial(t, a);
  // The second call brings nothing new, so what follows also shows that repeating the update
  // neither doubles the finalizer nor loses assignments or labels.
  ToClusterTrial(t, Assignments("", {}));
  // The assignment const stays first because new ones are appended. The two large numbers stop at
  // the 32-bit limits, and 1.5, which is no whole number, comes out as 0.
  EXPECT_EQ(JSON(t.spec.assignments),
            R"([{"name":"const","value":1},{"name":"big","value":2147483647},{"name":"small","value":-2147483648},)"
            R"({"name":"half","value":0},{"name":"mode","value":"fast"}])");
  // The empty value removed drop, new was added, and keep was not mentioned and stays.
  EXPECT_EQ(t.metadata.labels, (std::map<std::string, std::string>{{"keep", "1"}, {"new", "x"}}));
  EXPECT_EQ(t.metadata.finalizers, (std::vector<std::string>{"other", v1beta2::ServerFinalizer()}));
  EXPECT_EQ(t.status.phase, "Created");
  // The text shows the clamped values and includes const, so it was made from the trial's full
  // list after the update, not from the service's message.
  EXPECT_EQ(t.status.assignments, "const=1, big=2147483647, small=-2147483648, half=0, mode=fast");
}

}  // namespace
}  // namespace benchvale_controller::internal::server
