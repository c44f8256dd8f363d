/*
 * Tests the generated definition in two ways. The first test looks for expected fragments in its
 * YAML and JSON text. The second runs a set of small experiments through both the linter's schema
 * validation and a Python checker, then compares the verdicts one by one. It needs python3 and the
 * checker script from the source tree.
 */
#include "benchvale-controller/pkg/experiment/crd.h"

#include <gtest/gtest.h>

#include "benchvale-controller/pkg/experiment/lint.h"
#include "platform/core/file.h"
#include "platform/json/writer.h"
#include "platform/kyaml/stream.h"
#include "platform/proc/command.h"
#include "platform/testutil/paths.h"
#include "platform/testutil/temp_dir.h"
#include "platform/yaml/convert.h"

namespace benchvale_controller::experiment {
namespace {

// The fragments are matched as plain text, so they depend on the JSON being written without spaces
// and on the required names keeping field order. A match anywhere counts; it does not show which
// record produced it.
TEST(ExperimentCRD, FollowsTheRecords) {
  const auto& crd = ExperimentCRD();
  auto text = ExperimentCRDText();
  EXPECT_NE(text.find("kind: CustomResourceDefinition"), std::string::npos);
  EXPECT_NE(text.find("name: experiments.tunora.veltrane.example"), std::string::npos);
  auto json = platform::json::Write(crd);
  ASSERT_TRUE(json);
  // Required fields of an experiment's desired state and of a parameter,
  // integer formats and the integer-or-string alternatives.
  for (std::string_view want : {R"("required":["parameters","metrics"])", R"("format":"int32")",
                                R"("x-kubernetes-int-or-string":true)", R"("format":"date-time")",
                                R"("required":["name","query"])", R"("required":["lowerParameter","upperParameter"])",
                                R"("required":["bound","parameters"])", R"("required":["phase","activeTrials"])"}) {
    EXPECT_NE(json->find(want), std::string::npos) << want;
  }
}

// The linter's schema validation and python3-jsonschema accept and refuse
// the same documents.
TEST(ExperimentCRD, ValidationAgreesWithJsonschema) {
  // No expected verdict is written beside a document: only agreement is tested. The cases probe
  // the edges of the rules, such as 4000000000, which is above the int32 maximum of 2147483647,
  // and 2Gi against 2x, of which only the first fits the quantity pattern.
  const std::vector<std::string> docs = {
      "spec: {parameters: [{name: a, min: 1, max: 2}], metrics: [{name: m, query: q}]}",
      "spec: {parameters: [{name: a, min: 1, max: 4000000000}], metrics: [{name: m, query: q}]}",
      "spec: {parameters: [{min: 1}], metrics: [{name: m, query: q}]}",
      "spec: {parameters: {name: a}, metrics: []}",
      "spec: {metrics: []}",
      "spec: {parameters: [], metrics: [{name: m, query: q, min: 1.5, max: 2Gi}]}",
      "spec: {parameters: [], metrics: [{name: m, query: q, max: 2x}]}",
      "spec: {parameters: [{name: b, baseline: text}, {name: c, baseline: 3}], metrics: []}",
      "spec: {parameters: [{name: b, baseline: [1]}], metrics: []}",
      "spec: {parameters: [], metrics: [], constraints: [{sum: {bound: 1, parameters: [{name: a}]}}]}",
      "spec: {parameters: [], metrics: [], constraints: [{order: {lowerParameter: a, upperParameter: b}}]}",
      "spec: {parameters: [], metrics: [], patches: [{targetRef: {kind: A}}]}",
      "spec: {parameters: [], metrics: [], trialTemplate: {spec: {setupTasks: [{image: x}]}}}",
      "spec: {parameters: [], metrics: [], trialTemplate: {spec: {setupDefaultRules: [{resources: [x]}]}}}",
      "spec: {parameters: [], metrics: [], trialTemplate: {spec: {setupVolumes: [{name: v}], initialDelaySeconds: "
      "x}}}",
      "spec: {parameters: [], metrics: []}\nstatus: {phase: p}",
      "spec: {parameters: [], metrics: []}\nstatus: {phase: p, activeTrials: 1, conditions: [{type: t, status: "
      "'True', lastProbeTime: '2024-01-02T03:04:05Z', lastTransitionTime: yesterday}]}",
      "spec: {parameters: [], metrics: [], optimization: [{name: a}]}",
  };
  platform::testutil::TempDir dir("crd");
  auto crd = platform::json::Write(ExperimentCRD());
  ASSERT_TRUE(crd);
  std::string crd_path = dir.path() + "/crd.json";
  // A Status is true on error, so a successful write is asserted as false.
  ASSERT_FALSE(platform::core::WriteFileAtomic(crd_path, *crd));
  // The checker takes the definition first and then the documents, which the loop below appends in
  // index order; the comparison at the end relies on that order.
  platform::proc::Command cmd{
      .program = "python3",
      .args = {std::string(VELTRANE_SOURCE_DIR) + "/benchvale-controller/pkg/experiment/testdata/schema/check.py",
               crd_path}};
  std::vector<std::string> ours;
  for (size_t i = 0; i < docs.size(); ++i) {
    // The shared header supplies what each manifest needs, so an entry holds only the spec and,
    // after a line break, sometimes a status.
    std::string text = "apiVersion: tunora.veltrane.example/v1beta2\nkind: Experiment\nmetadata: {name: e}\n" + docs[i];
    // Index annotations are turned off so that the reader adds nothing to the document under test.
    auto nodes = platform::kyaml::ReadStream(text, {.index_annotations = false});
    ASSERT_TRUE(nodes) << text;
    int problems = 0;
    // Only the number of problems is kept, as a single one is enough to refuse a document.
    Reporter reporter([&problems](std::string_view) { ++problems; }, false);
    ValidateSchema(LintContext{.reporter = &reporter}, *(*nodes)[0]);
    ours.push_back(problems ? "refused" : "ok");
    // Written from the node that was just validated, so both sides judge the same parsed data and
    // a difference cannot come from YAML parsing.
    auto json = platform::kyaml::ToJSON(*(*nodes)[0]);
    ASSERT_TRUE(json);
    std::string path = dir.path() + "/doc" + std::to_string(i) + ".json";
    ASSERT_FALSE(platform::core::WriteFileAtomic(path, *json));
    cmd.args.push_back(path);
  }
  auto r = platform::proc::Run(platform::core::Background(), cmd);
  ASSERT_TRUE(r.started) << r.err.Message();
  // The checker must exit with 0 even though it refuses some documents, since its verdicts arrive
  // on standard output. Another code means that the check itself broke down.
  ASSERT_EQ(r.state.ExitCode(), 0) << r.error_output;
  std::vector<std::string> theirs;
  std::string out = r.output;
  // Takes one verdict per line and ignores text after the last line break: "ok\nrefused\n" yields
  // "ok" and "refused", with no empty entry at the end.
  for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
    theirs.push_back(out.substr(at, nl - at));
  // Fatal, because the next loop indexes both lists by document.
  ASSERT_EQ(theirs.size(), docs.size());
  for (size_t i = 0; i < docs.size(); ++i) EXPECT_EQ(ours[i], theirs[i]) << docs[i];
  // Both accept and refuse some.
  EXPECT_NE(std::count(ours.begin(), ours.end(), "ok"), 0);
  EXPECT_NE(std::count(ours.begin(), ours.end(), "refused"), 0);
}

}  // namespace
}  // namespace benchvale_controller::experiment
