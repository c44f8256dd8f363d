#include "benchvale-controller/pkg/experiment/patch.h"

#include <gtest/gtest.h>

#include "platform/json/reader.h"

namespace benchvale_controller::experiment {
namespace {

namespace v1beta2 = api::v1beta2;

v1beta2::Experiment Experiment(std::string_view patches_json) {
  v1beta2::Experiment e;
  std::string json = R"({"metadata":{"name":"tune"},"spec":{"parameters":[{"name":"cpu","min":100,"max":4000},)"
                     R"({"name":"mode","values":["fast","slow"]}],"patches":)" +
                     std::string(patches_json) + "}}";
  EXPECT_FALSE(platform::json::Unmarshal(json, e)) << json;
  return e;
}

v1beta2::Trial Trial(int32_t cpu = 1500, std::string mode = "fast") {
  v1beta2::Trial t;
  t.metadata.name = "tune-007";
  t.metadata.namespace_ = "prod";
  t.spec.assignments = {{"cpu", v1beta2::IntOrString::FromInt(cpu)}, {"mode", v1beta2::IntOrString::FromString(mode)}};
  return t;
}

TEST(InitPatchStatus, RendersOperationsAndReadinessChecks) {
  v1beta2::Experiment e = Experiment(R"([
    {"patch": "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web}\nspec: {replicas: {{ percent .Values.cpu 1 }}}"},
    {"type": "merge", "targetRef": {"apiVersion": "v1", "kind": "Secret", "name": "s", "namespace": "other"},
     "patch": "{\"stringData\": {\"mode\": \"{{ .Values.mode }}\"}}", "readinessGates": []},
    {"type": "json", "targetRef": {"apiVersion": "v1", "kind": "ConfigMap", "name": "c"},
     "patch": "[{\"op\": \"add\", \"path\": \"/data/trial\", \"value\": \"{{ .Trial.Name }}\"}]",
     "readinessGates": [{"conditionType": "Loaded"}]},
    {"targetRef": {"apiVersion": "v1", "kind": "ConfigMap", "name": "empty"}, "patch": "{{/* nothing */}}"}
  ])");
  v1beta2::Trial t = Trial();
  t.status.readiness_checks.push_back({.target_ref = {.kind = "Earlier"}});
  platform::core::Status err = InitPatchStatus(e, t);
  ASSERT_FALSE(err) << err.Message();

  const auto& ops = t.status.patch_operations;
  ASSERT_EQ(ops.size(), 3u);
  // ConfigMaps and Secrets first, the order otherwise kept.
  EXPECT_EQ(ops[0].target_ref.kind, "Secret");
  EXPECT_EQ(ops[0].target_ref.namespace_, "other");
  EXPECT_EQ(ops[0].patch_type, "application/merge-patch+json");
  EXPECT_EQ(ops[0].data.data, R"({"stringData":{"mode":"fast"}})");
  EXPECT_EQ(ops[1].target_ref.kind, "ConfigMap");
  EXPECT_EQ(ops[1].target_ref.namespace_, "prod");
  EXPECT_EQ(ops[1].patch_type, "application/json-patch+json");
  EXPECT_EQ(ops[1].data.data, R"([{"op":"add","path":"/data/trial","value":"tune-007"}])");
  EXPECT_EQ(ops[2].target_ref.kind, "Deployment");
  EXPECT_EQ(ops[2].target_ref.name, "web");
  EXPECT_EQ(ops[2].patch_type, "application/strategic-merge-patch+json");
  EXPECT_EQ(ops[2].data.data,
            R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{"name":"web"},"spec":{"replicas":15}})");
  EXPECT_EQ(ops[2].attempts_remaining, 3);

  // The Deployment gets the default check, the Secret (empty gates) none,
  // the ConfigMap its own gate, the empty patch's target the default; the
  // checks the trial had come last.
  const auto& checks = t.status.readiness_checks;
  ASSERT_EQ(checks.size(), 4u);
  EXPECT_EQ(checks[0].target_ref.kind, "Deployment");
  EXPECT_EQ(checks[0].condition_types, (std::vector<std::string>{"veltrane.example/app-ready"}));
  EXPECT_EQ(checks[0].initial_delay_seconds, 1);
  EXPECT_EQ(checks[0].period_seconds, 5);
  EXPECT_EQ(checks[0].attempts_remaining, 36);
  EXPECT_EQ(checks[1].condition_types, (std::vector<std::string>{"Loaded"}));
  EXPECT_EQ(checks[1].initial_delay_seconds, 0);
  EXPECT_EQ(checks[2].target_ref.name, "empty");
  EXPECT_EQ(checks[3].target_ref.kind, "Earlier");
}

TEST(InitPatchStatus, Refusals) {
  struct Case {
    std::string patches;
    v1beta2::Trial trial;
    std::string message;
  } cases[] = {
      {R"([{"type": "merge", "patch": "{\"a\": 1}"}])", Trial(), "invalid patch reference: missing kind"},
      {R"([{"patch": "kind: Job\nspec: {}"}])", Trial(), "invalid patch reference: missing name"},
      {R"([{"patch": "{{/* nothing */}}"}])", Trial(), "invalid patch reference: missing kind"},
      {R"([{"type": "replace", "targetRef": {"kind": "ConfigMap", "name": "c"}, "patch": "{}"}])", Trial(),
       "unknown patch type: replace"},
      {R"([{"type": "merge", "targetRef": {"kind": "Job", "name": "tune"}, "patch": "{}"}])", Trial(),
       "trial job patch must be a strategic merge patch"},
      {R"([{"patch": "{{ .Values.cpu | nope }}"}])", Trial(), "nope"},
      {R"([])", Trial(5000), "invalid assignments"},
      {R"([])", Trial(1500, "medium"), "invalid assignments"},
  };
  for (Case& c : cases) {
    v1beta2::Experiment e = Experiment(c.patches);
    platform::core::Status err = InitPatchStatus(e, c.trial);
    ASSERT_TRUE(err) << c.patches;
    EXPECT_NE(err.Message().find(c.message), std::string::npos) << c.patches << ": " << err.Message();
  }
  // Only the trial's own Job may go without a name, and it gets no retries.
  v1beta2::Trial t = Trial();
  ASSERT_FALSE(InitPatchStatus(Experiment(R"([{"patch": "apiVersion: batch/v1\nkind: Job\nspec: {}"}])"), t));
  ASSERT_EQ(t.status.patch_operations.size(), 1u);
  EXPECT_EQ(t.status.patch_operations[0].attempts_remaining, 0);
  EXPECT_TRUE(t.status.readiness_checks.empty());
}

}  // namespace
}  // namespace benchvale_controller::experiment
