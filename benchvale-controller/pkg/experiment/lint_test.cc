/*
 * Runs whole YAML documents through LintWriter and compares the finding lines as exact strings, in
 * order. The Findings helper wires a Reporter to a vector and gives back the lines; one test feeds
 * it a table of specs, another a stream of three documents that exercises the schema pass. The
 * last test covers inputs with no Experiment, which end in an error and not in findings. Since
 * wording, field order and finding order are all compared, a reworded message or a moved rule in
 * the linter changes the expected lists here.
 */
#include "benchvale-controller/pkg/experiment/lint.h"

#include <gtest/gtest.h>

#include "platform/kyaml/stream.h"

namespace benchvale_controller::experiment {
namespace {

// The findings of one document, without colours.
std::vector<std::string> Findings(std::string_view text) {
  std::vector<std::string> lines;
  // The reporter ends its lines with a line feed, cut off here so that expected lines can be
  // written without it. The callback holds a reference to lines, which is declared first and so
  // outlives the reporter.
  Reporter reporter([&lines](std::string_view l) { lines.emplace_back(l.substr(0, l.size() - 1)); }, false);
  auto nodes = platform::kyaml::ReadStream(text, {.index_annotations = false});
  EXPECT_TRUE(nodes) << nodes.error().Message();
  LintWriter writer(LintContext{.reporter = &reporter}, true);
  platform::core::Status err = writer.Write(*nodes);
  // Findings do not make Write fail, so a true status here means the input could not be processed.
  // The writer treats empty input as an error, so text without an Experiment trips this too.
  EXPECT_FALSE(err) << err.Message();
  return lines;
}

// Supplies what the rules want outside the spec, so the table cases show findings from the spec
// alone. The empty scenario label passes because the rule asks for the key and not a value. The
// text ends in a line feed, so a spec can be appended as the next top-level key.
constexpr std::string_view kHead = R"(apiVersion: tunora.veltrane.example/v1beta2
kind: Experiment
metadata:
  name: e
  labels:
    veltrane.example/application: shop
    veltrane.example/scenario: ""
)";

TEST(Lint, RulesReportWithTheirFields) {
  struct Case {
    std::string spec;
    std::vector<std::string> want;
  };
  // Some entries matter for what they do not report: ExperimentBudget is passed over because its
  // name differs in case, parameter b sets min without max but stops at the warning on mixed
  // ranges, and metric k has its brace and yields nothing. Patch 1 gets three findings, since a
  // kind without apiVersion is not built in, an empty type counts as strategic, and its first line
  // ends in spaces. Two parameters put the budget floor at 40, hence recommended=40 for a budget
  // of 10.
  const Case cases[] = {
      {"spec:\n  parameters: [{name: a, min: 1, max: 2}]\n  metrics: [{name: m, query: '1'}]\n", {}},
      {"spec:\n  optimization: [{name: experimentBudget, value: '10'}]\n  parameters: [{name: a, min: 1, max: 2}, "
       "{name: b, min: 1, max: 2}]\n  metrics: [{name: m, query: '1'}]\n",
       {"WRN Experiment budget should be increased experimentBudget=10 "
        "path=/spec/optimization/[name=experimentBudget] recommended=40"}},
      {"spec:\n  optimization: [{name: experimentBudget, value: ten}, {name: ExperimentBudget, value: x}]\n"
       "  parameters: [{name: a, min: 1, max: 2}]\n  metrics: [{name: m, query: '1'}]\n",
       {"ERR Optimization parameter value must be an integer error=\"strconv.ParseInt: parsing \\\"ten\\\": invalid "
        "syntax\" path=/spec/optimization/[name=experimentBudget] value=ten"}},
      {"spec:\n  parameters: []\n  metrics: []\n",
       {"ERR Parameters are required path=/spec/parameters", "ERR Metrics are required path=/spec/metrics"}},
      {"spec:\n  parameters:\n  - {name: a, min: 5, max: 5, baseline: 5}\n  - {name: b, values: [x], min: 1}\n"
       "  - {name: c, min: 1, max: 10, baseline: 11}\n  - {name: d, values: [x, y], baseline: z}\n"
       "  - {name: e, baseline: 3}\n  - {name: f, min: 1, max: 10, baseline: '3'}\n  - {name: g}\n"
       "  metrics: [{name: m, query: '1'}]\n",
       {"ERR Baseline must be specified on all parameters path=/spec/parameters",
        "ERR Parameter minimum must be strictly less then maximum max=5 min=5 path=/spec/parameters/[name=a]",
        "WRN Parameter has both a numeric and string range defined path=/spec/parameters/[name=b]",
        "ERR Parameter baseline is not in range baseline=11 max=10 min=1 path=/spec/parameters/[name=c]",
        "ERR Parameter baseline is not in range baseline=z path=/spec/parameters/[name=d] values=x,y",
        "ERR Parameter has a numeric baseline but no min or max path=/spec/parameters/[name=e]",
        "ERR Parameter defines a numeric range but has a string baseline value path=/spec/parameters/[name=f]"}},
      {"spec:\n  parameters: [{name: a, min: 1, max: 2}]\n  metrics:\n  - {name: t, type: Prometheus, query: '1'}\n"
       "  - {name: q, query: ''}\n  - {name: r, query: '{{ resourceRequests .Pods \"cpu=1\" }}'}\n"
       "  - {name: j, type: jsonpath, query: '.status.phase'}\n  - {name: k, type: jsonpath, query: '{.status}'}\n"
       "  - {name: b, query: '{{ .Nope'}\n  - {name: mm, query: '1', min: 2, max: 2}\n"
       "  - {name: u, query: '1', url: 'http://legacy.veltrane.example:8080/x'}\n"
       "  - {name: v, query: '1', url: '%zz'}\n",
       {"ERR Metric type is invalid path=/spec/metrics/[name=t] type=Prometheus",
        "ERR Metric query is required path=/spec/metrics/[name=q]",
        "WRN The `resourceRequests` query function expects the 'target.kind' field to be 'PodList' "
        "path=/spec/metrics/[name=r]",
        "WRN JSON Path query should contain an {} expression path=/spec/metrics/[name=j] query=.status.phase",
        "ERR Metric query failed to render error=\"template: b:1: unclosed action\" path=/spec/metrics/[name=b] "
        "query=\"{{ .Nope\"",
        "ERR Metric minimum must be strictly less then maximum path=/spec/metrics/[name=mm]",
        "ERR Metric requires manual conversion to latest version for URL path=/spec/metrics/[name=u]",
        "ERR Metric has invalid URL path=/spec/metrics/[name=v]"}},
      {"spec:\n  parameters: [{name: a, min: 1, max: 2}]\n  metrics: [{name: m, query: '1'}]\n  patches:\n"
       "  - {targetRef: {apiVersion: apps/v1, kind: Deployment, name: w}, patch: 'a: 1'}\n"
       "  - {targetRef: {kind: Widget, name: w}, patch: \"a: 1  \\nb: 2\"}\n"
       "  - {type: json, targetRef: {apiVersion: x/v1, kind: Widget}, patch: '{{ .Bad'}\n"
       "  - {targetRef: {name: w}, patch: 'a: [1'}\n"
       "  trialTemplate:\n    spec:\n      jobTemplate: {spec: {backoffLimit: 3, template: {}}}\n      setupTasks:\n"
       "      - {name: '', args: [prometheus, $(MODE)]}\n      - {name: prometheus, image: p:1}\n"
       "      - {name: chart, helmChart: ../prometheus, command: [x], skipCreate: true}\n",
       {"ERR Patch target apiVersion is required path=/spec/patches/1",
        "WRN Strategic merge patch may not work with custom resources path=/spec/patches/1",
        "WRN Patch lines contains trailing space which may cause formatting issues path=/spec/patches/1",
        "ERR Patch is not valid error=\"template: patch:1: unclosed action\" path=/spec/patches/2",
        "ERR Patch target kind is required path=/spec/patches/3",
        "ERR Patch is not valid error=\"yaml: line 1: did not find expected ',' or ']'\" path=/spec/patches/3",
        "WRN Job backoffLimit should be 0 backoffLimit=3 path=/spec/trialTemplate/spec/jobTemplate",
        "ERR Setup task requires a name path=/spec/trialTemplate/spec/setupTasks/[name=]",
        "ERR Setup task requires an image or Helm chart path=/spec/trialTemplate/spec/setupTasks/[name=]",
        "WRN Setup task uses legacy built-in Prometheus notation path=/spec/trialTemplate/spec/setupTasks/[name=]",
        "WRN Setup task name 'prometheus' should only be used for the built-in Prometheus "
        "path=/spec/trialTemplate/spec/setupTasks/[name=prometheus]",
        "WRN Setup task command is ignored when using a Helm chart "
        "path=/spec/trialTemplate/spec/setupTasks/[name=chart]",
        "WRN Partially run setup tasks may not behave correctly when using a Helm chart "
        "path=/spec/trialTemplate/spec/setupTasks/[name=chart]",
        "WRN Setup task uses legacy built-in Prometheus notation "
        "path=/spec/trialTemplate/spec/setupTasks/[name=chart]"}},
  };
  for (const Case& c : cases) {
    // The spec is printed on a mismatch to tell which case failed.
    EXPECT_EQ(Findings(std::string(kHead) + c.spec), c.want) << c.spec;
  }
}

TEST(Lint, LabelsSchemaFindingsAndColours) {
  // The first document breaks the int32 limit with 4000000000 and leaves out a name and a query.
  // The second has an object where the parameter list belongs and a max of 1x, which the pattern
  // turns down. The third satisfies the schema but has no labels, so the rules report both.
  std::vector<std::string> got = Findings(
      "apiVersion: tunora.veltrane.example/v1beta2\nkind: Experiment\nmetadata: {name: a}\n"
      "spec:\n  parameters: [{name: p, min: 1, max: 4000000000}, {min: 1}]\n  metrics: [{name: m}]\n---\n"
      "apiVersion: tunora.veltrane.example/v1beta2\nkind: Experiment\nmetadata: {name: b}\nspec:\n"
      "  parameters: {name: p}\n  metrics: [{name: m, query: '1', max: 1x}]\n---\n"
      "apiVersion: tunora.veltrane.example/v1beta2\nkind: Experiment\nmetadata: {name: c}\n"
      "spec: {parameters: [{name: p, min: 1, max: 2}], metrics: [{name: m, query: '1'}]}\n");
  // Findings from the schema pass over the whole stream come first. The type mismatch keeps its
  // value in the message, whereas the int32 finding moves it to "was".
  const std::vector<std::string> want = {
      "ERR max must be of type int32 in=body path=/spec/parameters/0/max was=4000000000",
      "ERR name is required in=body path=/spec/parameters/1/name",
      "ERR query is required in=body path=/spec/metrics/0/query",
      "ERR parameters must be of type array: \"object\" in=body path=/spec/parameters",
      "ERR max should match "
      "'^(\\+|-)?(([0-9]+(\\.[0-9]*)?)|(\\.[0-9]+))(([KMGTPE]i)|[numkMGTPE]|([eE](\\+|-)?(([0-9]+(\\.[0-9]*)?)|(\\.[0-"
      "9]+))))?$' "
      "in=body path=/spec/metrics/0/max",
      // Only the last experiment fits its record and is walked.
      "ERR Experiment label is required key=veltrane.example/application path=/metadata/labels",
      "ERR Experiment label is required key=veltrane.example/scenario path=/metadata/labels",
  };
  EXPECT_EQ(got, want);
  // The error field leads although "a" sorts before it by name, and its value is bold red while
  // the other value has no colour. The space in "x y" calls for the quotes.
  EXPECT_EQ(FormatFinding(
                Level::kWarning, "m",
                {{"error", platform::value::Value::String("e")}, {"a", platform::value::Value::String("x y")}}, true),
            "\x1b[33mWRN\x1b[0m \x1b[1mm\x1b[0m \x1b[36merror=\x1b[0m\x1b[1m\x1b[31me\x1b[0m "
            "\x1b[36ma=\x1b[0m\"x y\"");
}

// The ConfigMap is dropped by the kind filter, which leaves an empty list; with empty_is_error
// set, that is an error.
TEST(Lint, AnInputWithoutExperimentsFails) {
  Reporter reporter([](std::string_view) {}, false);
  LintWriter writer(LintContext{.reporter = &reporter}, true);
  auto nodes = platform::kyaml::ReadStream("apiVersion: v1\nkind: ConfigMap\nmetadata: {name: c}\n");
  ASSERT_TRUE(nodes);
  platform::core::Status err = writer.Write(*nodes);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "no experiments found");
  // Having no nodes to write gives an error just as nodes of another kind do.
  EXPECT_FALSE(LintWriter(LintContext{.reporter = &reporter}, true).Write({}).Message().empty());
}

}  // namespace
}  // namespace benchvale_controller::experiment
