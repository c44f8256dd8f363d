// debug metric through the built program, its output run by the real
// promtool.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pkg/command/built_program_test.h"

namespace veltrane::command {
namespace {

using testing::Outcome;

// Two experiments: the first sets a namespace, a run time and a metric that
// the second leaves out.
constexpr std::string_view kTwoExperiments = R"y(apiVersion: tunora.veltrane.example/v1beta2
kind: Experiment
metadata:
  name: shop
  namespace: store
spec:
  trialTemplate:
    spec:
      approximateRuntime: 1m
  metrics:
  - name: cost
    type: prometheus
    query: sum(up{job="prometheus-pushgateway"}) * 0
  - name: window
    type: prometheus
    query: scalar(count_over_time(up[{{ .Range }}])) * 0
  - name: rt
    type: jsonpath
    url: http://svc/stats
    query: "{.p95}"
---
apiVersion: v1
kind: ConfigMap
metadata:
  name: not-an-experiment
---
apiVersion: tunora.veltrane.example/v1beta2
kind: Experiment
metadata:
  name: web
)y";

// Carries the two helpers the tests share: Promtool gives a second opinion on generated text, and
// Documents splits the program's output so that each document can be checked alone.
class DebugMetric : public testing::BuiltProgram {
 protected:
  // promtool's verdict on a rule test file.
  Outcome Promtool(const std::string& yaml, const std::string& name) {
    // The file has to exist before promtool starts. The caller picks the name, and different names
    // keep the files of one test apart.
    std::filesystem::path file = WriteFile(name, yaml);
    platform::proc::Command cmd{.program = "promtool", .args = {"test", "rules", file.string()}, .dir = home_.string()};
    // With null input promtool cannot wait on the input of the test process.
    cmd.input = platform::proc::Input::Null();
    platform::proc::RunResult r = platform::proc::Run(platform::core::Background(), cmd);
    // Reports a promtool that could not be started but does not stop the test: an Outcome is still
    // returned, and the caller's own checks run on it.
    EXPECT_TRUE(r.started) << "promtool (Debian package prometheus) is needed: " << r.err.Message();
    return {r.state.ExitCode(), r.output, r.error_output};
  }

  // The documents of a YAML stream.
  static std::vector<std::string> Documents(const std::string& out) {
    // Splits at the five bytes "\n---\n", leaving the first newline with the document before it.
    // In "a\n---\nb\n" the separator is found at 1, so "a\n" is pushed, start becomes 6, and "b\n"
    // remains.
    std::vector<std::string> docs;
    size_t start = 0;
    for (size_t at = out.find("\n---\n"); at != std::string::npos; at = out.find("\n---\n", start)) {
      docs.push_back(out.substr(start, at + 1 - start));
      start = at + 5;
    }
    // The rest is pushed even when it is empty, so empty output counts as one document, not none.
    docs.push_back(out.substr(start));
    return docs;
  }
};

// Checks that neither the namespace, the run time nor the metrics of the first experiment carry
// over into the second.
TEST_F(DebugMetric, EachExperimentStandsAlone) {
  WriteFile("two.yaml", kTwoExperiments);
  Outcome o = Veltrane({"debug", "metric", "two.yaml", "--start", "100"});
  ASSERT_EQ(o.status, 0) << o.err;
  std::vector<std::string> docs = Documents(o.out);
  // The input has three documents, but the ConfigMap between the experiments yields nothing, so
  // two are expected. The ASSERT protects the indexing below.
  ASSERT_EQ(docs.size(), 2u) << o.out;
  // The jsonpath metric, which is no Prometheus query, shows up as a comment line ahead of the
  // tests. The trial name is the experiment's name with "-0" when none is given.
  EXPECT_TRUE(docs[0].starts_with("# rt: url=http://svc/stats jsonpath={.p95}\ntests:\n- name: shop-0\n")) << docs[0];
  EXPECT_NE(docs[0].find("tunora-store-prometheus:9090"), std::string::npos) << docs[0];
  // In promtool's notation of start, step and count, 0+0x14 is fifteen samples of zero. The second
  // experiment, without a run time, gets 0+0x3, which is four.
  EXPECT_NE(docs[0].find("values: '0+0x14'"), std::string::npos) << docs[0];
  // The 1m run time arrives twice: as the 60s range put into the query's template and as the
  // evaluation time 1m0s.
  EXPECT_NE(docs[0].find("  - expr: scalar(count_over_time(up[60s])) * 0\n    eval_time: 1m0s\n"), std::string::npos)
      << docs[0];
  // Nothing of the first: its own namespace, run time and no metrics.
  EXPECT_EQ(docs[1],
            "tests:\n"
            "- name: web-0\n"
            "\n"
            "  interval: 5s # Scrape interval\n"
            "  input_series:\n"
            "  - series: 'up{job=\"prometheus-pushgateway\", instance=\"tunora-default-prometheus:9090\"}'\n"
            "    values: '0+0x3'\n"
            "\n"
            "  promql_expr_test: []\n");

  // Each document goes to promtool as a file of its own, since the text comparisons above do not
  // show that promtool can read it.
  for (size_t i = 0; i < docs.size(); ++i) {
    Outcome check = Promtool(docs[i], "rules-" + std::to_string(i) + ".yaml");
    EXPECT_EQ(check.status, 0) << docs[i] << check.out << check.err;
    EXPECT_NE(check.out.find("SUCCESS"), std::string::npos) << check.out;
  }
}

TEST_F(DebugMetric, PromtoolAcceptsAndEvaluatesEveryFile) {
  WriteFile("two.yaml", kTwoExperiments);
  // The runs vary how the trial's time is given: by default, as a number with a duration, as two
  // timestamps of which one has a fraction, and as a fractional number together with a chosen
  // metric and trial name.
  const std::vector<std::vector<std::string>> runs = {
      {},
      {"--start", "1700000000", "--duration", "90s"},
      {"--start", "2026-01-10T00:00:00Z", "--completion", "2026-01-10T02:00:00.5Z"},
      {"--metric", "window", "--trial", "t-1", "--start", "100.5"},
  };
  for (size_t i = 0; i < runs.size(); ++i) {
    // The "-" makes the program read standard input as well, which gets the same text as the file.
    // Two experiments from each source make the four documents expected below.
    std::vector<std::string> args = {"debug", "metric", "two.yaml", "-"};
    args.insert(args.end(), runs[i].begin(), runs[i].end());
    Outcome o = Veltrane(args, {}, std::string(kTwoExperiments));
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> docs = Documents(o.out);
    ASSERT_EQ(docs.size(), 4u) << o.out;  // the file, then standard input
    for (size_t d = 0; d < docs.size(); ++d) {
      // The name carries both the run and the document index, so a file left by a failure can be
      // told from the others.
      Outcome check = Promtool(docs[d], "run-" + std::to_string(i) + "-" + std::to_string(d) + ".yaml");
      EXPECT_EQ(check.status, 0) << docs[d] << check.out << check.err;
    }
  }

  // promtool evaluates the expressions: a query that is not zero fails.
  WriteFile("one.yaml",
            "apiVersion: tunora.veltrane.example/v1beta2\nkind: Experiment\nmetadata:\n  name: one\nspec:\n"
            "  metrics:\n  - name: off\n    type: prometheus\n    query: sum(up) + 1\n");
  // Generating the file succeeds whatever the query's value. With an `up` series of zeros, sum(up)
  // + 1 gives 1, and it is promtool that has to object.
  Outcome o = Veltrane({"debug", "metric", "one.yaml"});
  ASSERT_EQ(o.status, 0) << o.err;
  Outcome check = Promtool(o.out, "off.yaml");
  EXPECT_EQ(check.status, 1) << check.out;
  // The two streams are joined so that the check does not depend on which of them promtool writes
  // its verdict to.
  EXPECT_NE((check.out + check.err).find("FAILED"), std::string::npos) << check.out << check.err;
}

TEST_F(DebugMetric, BadTimesAndInputsAreErrors) {
  WriteFile("two.yaml", kTwoExperiments);
  // error is matched as a prefix of standard error. That fixes the file, the experiment and the
  // time being complained about, and leaves the end of the parser's message open.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--start", "noon"}, "Error: two.yaml: Experiment \"shop\": start time: parsing time \"noon\""},
      {{"--completion", "2026-13-01T00:00:00Z"}, "Error: two.yaml: Experiment \"shop\": completion time: parsing time"},
      {{"--duration", "3 days"}, "Error: two.yaml: Experiment \"shop\": duration: time: "},
      {{"--start", "300", "--completion", "200"}, "Error: two.yaml: Experiment \"shop\": trial completion"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"debug", "metric", "two.yaml"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome o = Veltrane(args);
    EXPECT_EQ(o.status, 1) << c.error;
    // A failed run must leave standard output empty.
    EXPECT_EQ(o.out, "") << c.error;
    EXPECT_TRUE(o.err.starts_with(c.error)) << o.err;
  }

  // A document that is no experiment record is refused, naming it.
  WriteFile("bad.yaml",
            "apiVersion: tunora.veltrane.example/v1beta2\nkind: Experiment\nmetadata:\n  name: bad\n"
            "spec:\n  metrics: 3\n");
  // metrics is the number 3 where a list belongs, so the document has the right kind but cannot be
  // read as an experiment.
  Outcome bad = Veltrane({"debug", "metric", "bad.yaml"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_TRUE(bad.err.starts_with("Error: bad.yaml: Experiment \"bad\": ")) << bad.err;

  // No experiment at all: nothing written, success; a missing file fails.
  WriteFile("none.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: x\n");
  Outcome none = Veltrane({"debug", "metric", "none.yaml"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "");
  Outcome missing = Veltrane({"debug", "metric", "nowhere.yaml"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("nowhere.yaml"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace veltrane::command
