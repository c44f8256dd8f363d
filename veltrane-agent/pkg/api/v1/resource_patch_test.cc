/*
 * Checks the conversion, the validation and the JSON form of the API types from the outside. YAML
 * text is parsed into the types, handed to ResourcePatch or Validate, and the outcome is compared
 * as text, so key order, omitted fields and message wording all count. One large case lives in
 * fixture files, while the small ones sit in tables whose loops build a document from each spec
 * body. The last test covers the types alone, including documents that must be refused.
 */
#include "veltrane-agent/pkg/api/v1/resource_patch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/json/writer.h"
#include "platform/testutil/fixture.h"
#include "platform/yaml/convert.h"
#include "veltrane-agent/pkg/api/v1/validation.h"

namespace veltrane_agent::api::v1 {
namespace {

// Fixture names are relative to this package's directory, so callers pass the bare file name.
std::string ReadFixture(std::string_view name) {
  return platform::testutil::FixtureText("veltrane-agent/pkg/api/v1", name);
}

// Parses a document and hands back the object even when parsing failed. The failure is recorded
// without stopping the test, so a broken document may cause a second mismatch further on.
WorkloadOptimizer FromYaml(std::string_view yaml) {
  WorkloadOptimizer wo;
  platform::core::Status s = platform::yaml::Unmarshal(yaml, wo);
  // A status is true when it holds an error, which is why success is checked with EXPECT_FALSE
  // throughout.
  EXPECT_FALSE(s) << s.Message() << "\n" << yaml;
  return wo;
}

// Gives the compact form for the tables and the indented form for the golden file. An encoding
// failure is reported and yields "<error>", which then fails the caller's comparison as well.
template <class T>
std::string Json(const T& x, bool indent = false) {
  platform::json::WriteOptions options;
  // The golden file is compared whole, so the two-space indent and the final newline are part of
  // the match.
  if (indent) {
    options.indent = "  ";
    options.trailing_newline = true;
  }
  // Keeps characters such as < and & as they are, so expected texts can be written plainly.
  options.escape_html = false;
  auto out = platform::json::Marshal(x, options);
  // The message after the check is evaluated only on failure, so error() is not called on a good
  // result.
  EXPECT_TRUE(out) << out.error().Message();
  return out.value_or("<error>");
}

// Runs one document through the whole chain. It must pass validation first, so the golden output
// shows the conversion of an acceptable resource and not of one the agent's checks refuse.
TEST(ResourcePatch, FullResourceGolden) {
  const WorkloadOptimizer wo = FromYaml(ReadFixture("full.yaml"));
  // The second Validate call runs only on failure, to print its message.
  EXPECT_FALSE(Validate(wo)) << Validate(wo).Message();
  EXPECT_EQ(Json(ResourcePatch(wo), true), ReadFixture("full.workload.json"));
}

// Each case: the body of a WorkloadOptimizer in namespace "shop", and the JSON of
// the converted workload.
TEST(ResourcePatch, Conversions) {
  // Expected texts are compact JSON with the keys in output order: the case of goals alone gives
  // memory before cpu and expects cpu first. Several specs have no target, which shows that the
  // conversion works on input that Validate would reject. The pairs that differ only in letter
  // case show which texts ignore case: the policy does, the metric target type does not.
  struct Case {
    std::string name, spec, want;
  } cases[] = {
      {"target only", "workloadTargetRef: {kind: deployments, name: web}",
       R"({"cluster":"","resource":"deployments","namespace":"shop","name":"web","status":{"phase":""}})"},
      {"container without settings", "containerSettings: [{name: app}]",
       R"({"cluster":"","resource":"","namespace":"shop","name":"","pods":[{"values":{"containerResources":[{"containerName":"app","requests":{"cpu":{},"memory":{}}}]}}],"status":{"phase":""}})"},
      {"do not optimize whatever the settings",
       "containerSettings: [{name: app, cpu: {optimizationPolicy: DoNotOptimize, requests: {min: 1}, limits: {max: "
       "2}}}]",
       R"({"cluster":"","resource":"","namespace":"shop","name":"","pods":[{"values":{"containerResources":[{"containerName":"app","requests":{"cpu":{"patchPath":"-","preserve":true},"memory":{}},"limits":{"cpu":{"patchPath":"-","preserve":true}}}]}}],"status":{"phase":""}})"},
      {"raise limits with a ratio",
       "containerSettings: [{name: app, memory: {optimizationPolicy: RequestsRaiseLimitsIfNeeded, limits: "
       "{limitRequestRatio: 1500m}}}]",
       R"({"cluster":"","resource":"","namespace":"shop","name":"","pods":[{"values":{"containerResources":[{"containerName":"app","requests":{"cpu":{},"memory":{}},"limits":{"memory":{"preserveUnsetOnly":true,"preserveAsMin":true,"limitRequestRatio":1.5}}}]}}],"status":{"phase":""}})"},
      {"raise limits without a ratio",
       "containerSettings: [{name: app, memory: {optimizationPolicy: requestsraiselimitsifneeded}}]",
       R"({"cluster":"","resource":"","namespace":"shop","name":"","pods":[{"values":{"containerResources":[{"containerName":"app","requests":{"cpu":{},"memory":{}},"limits":{"memory":{"preserveUnsetOnly":true,"preserveAsMin":true,"limitRequestRatio":2}}}]}}],"status":{"phase":""}})"},
      {"value target", "hpaSettings: {metrics: [{pods: {name: qps}, target: {type: Value, min: 100, max: 500}}]}",
       R"({"cluster":"","resource":"","namespace":"shop","name":"","pods":[{"values":{"autoScaling":{"metrics":[{"pods":{"metric":{"name":"qps"},"target":{"value":{"min":"100","max":"500"}}}}],"autoscalerTargetRef":{"apiVersion":"","kind":"","name":""}}}}],"status":{"phase":""}})"},
      {"target type in lower case",
       "hpaSettings: {metrics: [{pods: {name: qps}, target: {type: value, min: 100, max: 500}}]}",
       R"({"cluster":"","resource":"","namespace":"shop","name":"","pods":[{"values":{"autoScaling":{"metrics":[{"pods":{"metric":{"name":"qps"},"target":{}}}],"autoscalerTargetRef":{"apiVersion":"","kind":"","name":""}}}}],"status":{"phase":""}})"},
      {"workload goal with two containers",
       "workloadSettings: {cpu: {optimizationGoal: savings}}\ncontainerSettings: [{name: a}, {name: b}]",
       R"({"cluster":"","resource":"","namespace":"shop","name":"","pods":[{"values":{"containerResources":[{"containerName":"a","requests":{"cpu":{"goal":"savings"},"memory":{}}},{"containerName":"b","requests":{"cpu":{"goal":"savings"},"memory":{}}},{"requests":{"cpu":{"goal":"savings"}}}]}}],"status":{"phase":""}})"},
      {"workload goals alone",
       "workloadSettings: {memory: {optimizationGoal: balanced}, cpu: {optimizationGoal: Savings}}",
       R"({"cluster":"","resource":"","namespace":"shop","name":"","pods":[{"values":{"containerResources":[{"requests":{"cpu":{"goal":"Savings"},"memory":{"goal":"balanced"}}}]}}],"status":{"phase":""}})"},
      {"instance categories default affinity", "podScheduling: {schedulingOptimizationPolicy: InstanceCategories}",
       R"({"cluster":"","resource":"","namespace":"shop","name":"","pods":[{"values":{"scheduling":{"instanceCategories":{"nodeAffinityType":"preferredDuringSchedulingIgnoredDuringExecution","weight":70}}}}],"status":{"phase":""}})"},
      {"unknown affinity type",
       "podScheduling: {schedulingOptimizationPolicy: instancecategories, instanceCategories: {patchFormat: json, "
       "nodeAffinity: {type: sometimes, weight: 5}}}",
       R"({"cluster":"","resource":"","namespace":"shop","name":"","pods":[{"values":{"scheduling":{"instanceCategories":{"patchFormat":"json"}}}}],"status":{"phase":""}})"},
      {"other scheduling policy", "podScheduling: {schedulingOptimizationPolicy: Spread}",
       R"({"cluster":"","resource":"","namespace":"shop","name":"","pods":[{"values":{"scheduling":{"instanceCategories":{}}}}],"status":{"phase":""}})"},
      {"auto deploy without thresholds", "autoDeploy: true",
       R"({"cluster":"","resource":"","namespace":"shop","name":"","recommendationHandlers":{"applier":[{}]},"status":{"phase":""}})"},
      {"auto deploy with unusable thresholds",
       "autoDeploy: true\nthresholds: {memory: {minUnitChange: 0}, gpu: {minPercentChange: 5}}",
       R"({"cluster":"","resource":"","namespace":"shop","name":"","recommendationHandlers":{"applier":[{}]},"status":{"phase":""}})"},
      {"thresholds without auto deploy", "thresholds: {cpu: {minPercentChange: 5}}\nschedule: P7D",
       R"({"cluster":"","resource":"","namespace":"shop","name":"","schedule":"P7D","status":{"phase":""}})"},
  };
  for (const Case& c : cases) {
    // The namespace comes from the metadata here, which is why each expected text holds "shop".
    std::string yaml = "metadata: {namespace: shop}\nspec:\n";
    // Indents each line of the spec by two spaces so that it nests under the spec key. The body
    // "autoDeploy: true\nthresholds: {}" becomes two indented lines; without the split, the second
    // would land at the top level.
    for (size_t start = 0; start < c.spec.size();) {
      size_t end = c.spec.find('\n', start);
      // The last line usually has no newline, so it ends at the end of the text.
      if (end == std::string::npos) end = c.spec.size();
      yaml += "  " + c.spec.substr(start, end - start) + "\n";
      // Steps over the newline. After the last line start is past the size, which ends the loop.
      start = end + 1;
    }
    EXPECT_EQ(Json(ResourcePatch(FromYaml(yaml))), c.want) << c.name;
  }
}

// Validate gathers problems instead of stopping at the first: the last case expects three lines,
// for the target, the goal and the schedule in that order. Each message ends with the text of its
// sentinel.
TEST(Validate, ChecksInOrderWithTheirSentinels) {
  // A target that passes, put in front of other specs so that only the added line is under test.
  const std::string valid = "workloadTargetRef: {kind: deployments, name: web}";
  struct Case {
    std::string name, spec, want;
    // Null means no sentinel is expected, as in the valid case, whose message must also be empty.
    const platform::core::Error* sentinel;
  } cases[] = {
      {"valid", valid + "\npatchTargetRef: {kind: ConfigMap, name: c}\nschedule: '@midnight'", "", nullptr},
      {"no target", "schedule: P1D", "targetRef.name is required: invalid workload target",
       &ErrInvalidWorkloadTarget()},
      {"no kind", "workloadTargetRef: {kind: '', name: web}", "targetRef.kind is required: invalid workload target",
       &ErrInvalidWorkloadTarget()},
      {"kind is case-sensitive", "workloadTargetRef: {kind: Deployment, name: web}",
       "targetRef.kind must be one of deployments, statefulsets, daemonsets, rollouts: invalid workload target",
       &ErrInvalidWorkloadTarget()},
      {"patch target without kind", valid + "\npatchTargetRef: {kind: '', name: c}",
       "patchTargetRef.kind is required: invalid patch target", &ErrInvalidPatchTarget()},
      {"threshold key", valid + "\nthresholds: {gpu: {minPercentChange: 5}, cpu: {minPercentChange: 5}}",
       "wo.spec.thresholds[\"gpu\"] must be cpu or memory: invalid resource name", &ErrInvalidResourceName()},
      {"empty goal", valid + "\nworkloadSettings: {cpu: {}}",
       "wo.spec.workload[\"cpu\"].goal must be one of savings, balanced, reliability: invalid workload settings",
       &ErrInvalidWorkloadSettings()},
      {"schedule", valid + "\nschedule: H/0 * * * *",
       "invalid schedule format: bad cron period: step of zero in \"H/0\", invalid schedule format",
       &ErrInvalidScheduleFormat()},
      {"several",
       "workloadTargetRef: {kind: pods, name: web}\nworkloadSettings: {memory: {optimizationGoal: fast}}\nschedule: "
       "p1d",
       "targetRef.kind must be one of deployments, statefulsets, daemonsets, rollouts: invalid workload target\n"
       "wo.spec.workload[\"memory\"].goal must be one of savings, balanced, reliability: invalid workload settings\n"
       "invalid schedule format: duration must start with 'P', invalid schedule format",
       &ErrInvalidWorkloadSettings()},
  };
  for (const Case& c : cases) {
    // No metadata is written, so the valid case also shows that a missing namespace is accepted.
    std::string yaml = "spec:\n";
    for (size_t start = 0; start < c.spec.size();) {
      size_t end = c.spec.find('\n', start);
      if (end == std::string::npos) end = c.spec.size();
      yaml += "  " + c.spec.substr(start, end - start) + "\n";
      start = end + 1;
    }
    platform::core::Status s = Validate(FromYaml(yaml));
    EXPECT_EQ(s.Message(), c.want) << c.name;
    // With several errors only one sentinel is tested, and it is the second of the three, so Is
    // has to look through the joined errors and not just at the first.
    if (c.sentinel) {
      EXPECT_TRUE(platform::core::Is(s, *c.sentinel)) << c.name;
    }
  }
}

// Covers the JSON tags that the conversion tests do not reach, then the parse errors.
TEST(Types, ListAndAgentConfigJson) {
  WorkloadOptimizerList list;
  // An empty list must still be written as items, while its unset metadata and type fields
  // disappear.
  EXPECT_EQ(Json(list), R"({"items":[]})");
  AgentConfig config;
  // An assertion is used here because comparing a config that failed to parse would say nothing.
  ASSERT_FALSE(
      platform::yaml::Unmarshal("apiVersion: tunora.veltrane.example/v1\nkind: AgentConfig\nallowNamespaces: "
                                "[a]\nworkloadResources: [{kind: Rollout}]\n",
                                config));
  // Only the four given keys come back, so the unset options must be left out of the output and
  // not written as defaults.
  EXPECT_EQ(
      Json(config),
      R"({"apiVersion":"tunora.veltrane.example/v1","kind":"AgentConfig","allowNamespaces":["a"],"workloadResources":[{"kind":"Rollout"}]})");
  // Fixes the full group name, since it is put together from a constant defined elsewhere.
  EXPECT_EQ(GroupName(), "tunora.veltrane.example");
  // Hostile documents fail as errors, never as crashes.
  WorkloadOptimizer wo;
  // The weight does not fit in 32 bits and must be refused, not cut down. The same object is
  // reused for the three parses because only the status is checked.
  EXPECT_TRUE(platform::yaml::Unmarshal(
      "spec: {podScheduling: {instanceCategories: {nodeAffinity: {weight: 99999999999}}}}", wo));
  // A quantity with an unknown suffix must be an error and not be read as 12.
  EXPECT_TRUE(platform::yaml::Unmarshal("spec: {containerSettings: [{name: a, cpu: {requests: {min: 12zz}}}]}", wo));
  // A number where a list is expected must be refused too.
  EXPECT_TRUE(platform::yaml::Unmarshal("spec: {containerSettings: 5}", wo));
}

}  // namespace
}  // namespace veltrane_agent::api::v1
