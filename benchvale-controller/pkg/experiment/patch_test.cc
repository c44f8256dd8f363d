/*
 * Exercises the way from patch templates, written as JSON, to the operations and readiness checks
 * of a trial. The helpers Experiment and Trial build a matching pair: the default assignments fit
 * the experiment's parameters, so the outcome depends on the patches unless a test changes the
 * assignments itself. The InitPatchStatus tests look at the returned error or at the trial's
 * status afterwards, while the choice of a target is also tested on RenderTemplate alone.
 */
#include "benchvale-controller/pkg/experiment/patch.h"

#include <gtest/gtest.h>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace benchvale_controller::experiment {
namespace {

namespace v1beta2 = api::v1beta2;

// The parameters limit what a trial may assign: cpu from 100 to 4000, mode either fast or slow.
// The argument is spliced in as the whole patches value, so the caller supplies the brackets of
// the array.
v1beta2::Experiment Experiment(std::string_view patches_json) {
  v1beta2::Experiment e;
  std::string json = R"({"metadata":{"name":"tune"},"spec":{"parameters":[{"name":"cpu","min":100,"max":4000},)"
                     R"({"name":"mode","values":["fast","slow"]}],"patches":)" +
                     std::string(patches_json) + "}}";
  // Unmarshal gives back a Status that is true on an error, hence EXPECT_FALSE for success. The
  // same holds for InitPatchStatus in the tests below.
  EXPECT_FALSE(platform::json::Unmarshal(json, e)) << json;
  return e;
}

// The defaults pass the assignment check; a cpu of 5000 or a mode of medium does not. No Job
// template name is set, and that bears on which Job counts as the trial's own.
v1beta2::Trial Trial(int32_t cpu = 1500, std::string mode = "fast") {
  v1beta2::Trial t;
  t.metadata.name = "tune-007";
  t.metadata.namespace_ = "prod";
  t.spec.assignments = {{"cpu", v1beta2::IntOrString::FromInt(cpu)}, {"mode", v1beta2::IntOrString::FromString(mode)}};
  return t;
}

TEST(InitPatchStatus, RendersOperationsAndReadinessChecks) {
  // The four templates cover the three patch types and one that renders to nothing. For the
  // Deployment, 1 percent of the cpu value 1500 gives 15 replicas.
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
  // A check from before the call, to show that it is kept and where it ends up.
  t.status.readiness_checks.push_back({.target_ref = {.kind = "Earlier"}});
  platform::core::Status err = InitPatchStatus(e, t);
  ASSERT_FALSE(err) << err.Message();

  const auto& ops = t.status.patch_operations;
  // Four templates but three operations: the one holding only a template comment adds none.
  ASSERT_EQ(ops.size(), 3u);
  // ConfigMaps and Secrets first, the order otherwise kept.
  EXPECT_EQ(ops[0].target_ref.kind, "Secret");
  EXPECT_EQ(ops[0].target_ref.namespace_, "other");
  EXPECT_EQ(ops[0].patch_type, "application/merge-patch+json");
  // The space after the colon in the template is gone, so the data is JSON written anew and not
  // the rendered text itself.
  EXPECT_EQ(ops[0].data.data, R"({"stringData":{"mode":"fast"}})");
  EXPECT_EQ(ops[1].target_ref.kind, "ConfigMap");
  // This targetRef names no namespace, so the trial's own is filled in; the Secret above keeps the
  // one it gave.
  EXPECT_EQ(ops[1].target_ref.namespace_, "prod");
  EXPECT_EQ(ops[1].patch_type, "application/json-patch+json");
  EXPECT_EQ(ops[1].data.data, R"([{"op":"add","path":"/data/trial","value":"tune-007"}])");
  EXPECT_EQ(ops[2].target_ref.kind, "Deployment");
  EXPECT_EQ(ops[2].target_ref.name, "web");
  EXPECT_EQ(ops[2].patch_type, "application/strategic-merge-patch+json");
  // The YAML patch arrives as JSON, with replicas as a number and not a string.
  EXPECT_EQ(ops[2].data.data,
            R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{"name":"web"},"spec":{"replicas":15}})");
  EXPECT_EQ(ops[2].attempts_remaining, 3);

  // The Deployment gets the default check, the Secret (empty gates) none,
  // the ConfigMap its own gate, the empty patch's target the default; the
  // checks the trial had come last.
  const auto& checks = t.status.readiness_checks;
  // One check each for the Deployment, the ConfigMap c and the target named empty, plus the
  // earlier one, make 4.
  ASSERT_EQ(checks.size(), 4u);
  EXPECT_EQ(checks[0].target_ref.kind, "Deployment");
  EXPECT_EQ(checks[0].condition_types, (std::vector<std::string>{"veltrane.example/app-ready"}));
  EXPECT_EQ(checks[0].initial_delay_seconds, 1);
  EXPECT_EQ(checks[0].period_seconds, 5);
  EXPECT_EQ(checks[0].attempts_remaining, 36);
  EXPECT_EQ(checks[1].condition_types, (std::vector<std::string>{"Loaded"}));
  // The delay of 1 second belongs to the default check only; a template with its own gates starts
  // at 0.
  EXPECT_EQ(checks[1].initial_delay_seconds, 0);
  EXPECT_EQ(checks[2].target_ref.name, "empty");
  EXPECT_EQ(checks[3].target_ref.kind, "Earlier");
}

TEST(InitPatchStatus, Refusals) {
  // The message is only a part of the expected error. The last two cases have no patches at all,
  // so their error can come only from the assignment check: 5000 is above the cpu maximum of 4000,
  // and medium is not a listed mode. The case of type replace renders to {} and not to nothing, as
  // otherwise its type would not be looked at.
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
      // What a strategic patch says of its target is read as Kubernetes
      // reads an object: exact keys, and texts where texts belong.
      {R"([{"patch": "Kind: Deployment\nmetadata: {name: web}"}])", Trial(), "invalid patch reference: missing kind"},
      {R"([{"patch": "kind: Deployment\nmetadata: {Name: web}"}])", Trial(), "invalid patch reference: missing name"},
      {R"([{"patch": "kind: 5\nmetadata: {name: web}"}])", Trial(), "cannot unmarshal number"},
      {R"([{"patch": "kind: Deployment\nmetadata: {name: web, labels: {a: [1]}}"}])", Trial(),
       "cannot unmarshal array"},
      {R"([{"patch": "- kind: Deployment"}])", Trial(), "cannot unmarshal array"},
      {R"([{"patch": "a: [b"}])", Trial(), "yaml: line 1"},
      {R"([])", Trial(5000), "invalid assignments"},
      {R"([])", Trial(1500, "medium"), "invalid assignments"},
  };
  // The loop variable is not const because InitPatchStatus takes the trial by mutable reference.
  for (Case& c : cases) {
    v1beta2::Experiment e = Experiment(c.patches);
    platform::core::Status err = InitPatchStatus(e, c.trial);
    ASSERT_TRUE(err) << c.patches;
    // A search and not a comparison, since some errors come from the template engine or the
    // decoder and carry more text than the case names.
    EXPECT_NE(err.Message().find(c.message), std::string::npos) << c.patches << ": " << err.Message();
  }
  // Only the trial's own Job may go without a name, and it gets no retries.
  v1beta2::Trial t = Trial();
  // The apiVersion is what makes the difference to the refused case above, where a nameless Job
  // without batch/v1 fails for its missing name.
  ASSERT_FALSE(InitPatchStatus(Experiment(R"([{"patch": "apiVersion: batch/v1\nkind: Job\nspec: {}"}])"), t));
  ASSERT_EQ(t.status.patch_operations.size(), 1u);
  EXPECT_EQ(t.status.patch_operations[0].attempts_remaining, 0);
  // The trial's own Job is patched but not waited for.
  EXPECT_TRUE(t.status.readiness_checks.empty());
}

// The cases cover the namespace default, a namespace in the patch, a targetRef that overrides the
// patch, a json patch with its targetRef, and the nameless Job.
TEST(RenderTemplate, Targets) {
  struct Case {
    std::string patch;
    v1beta2::ObjectReference want;
  } cases[] = {
      {R"({"patch": "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web}"})",
       {.kind = "Deployment", .namespace_ = "prod", .name = "web", .api_version = "apps/v1"}},
      {R"({"patch": "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web, namespace: db}"})",
       {.kind = "Deployment", .namespace_ = "db", .name = "web", .api_version = "apps/v1"}},
      // A targetRef wins over what the patch says.
      {R"({"targetRef": {"kind": "StatefulSet", "name": "db", "apiVersion": "apps/v1", "uid": "u"},
          "patch": "kind: Deployment\nmetadata: {name: web}"})",
       {.kind = "StatefulSet", .namespace_ = "prod", .name = "db", .uid = "u", .api_version = "apps/v1"}},
      {R"({"type": "json", "targetRef": {"kind": "ConfigMap", "name": "c", "namespace": "other"}, "patch": "[]"})",
       {.kind = "ConfigMap", .namespace_ = "other", .name = "c"}},
      {R"({"patch": "apiVersion: batch/v1\nkind: Job\nspec: {parallelism: 2}"})",
       {.kind = "Job", .namespace_ = "prod", .api_version = "batch/v1"}},
  };
  for (const Case& c : cases) {
    v1beta2::PatchTemplate patch;
    // Decoding the template from JSON leaves targetRef unset where the case has none, which is
    // what sends RenderTemplate to the patch body.
    ASSERT_FALSE(platform::json::Unmarshal(c.patch, patch)) << c.patch;
    auto rendered = RenderTemplate(Trial(), patch);
    ASSERT_TRUE(rendered) << c.patch << ": " << rendered.error().Message();
    // Comparing the JSON of both references covers the whole object, including the uid of a
    // targetRef and the name left empty for the Job.
    EXPECT_EQ(platform::json::Marshal(rendered->first).value(), platform::json::Marshal(c.want).value()) << c.patch;
  }
}

TEST(InitPatchStatus, TheTrialsOwnJobAndGates) {
  // The run Job is named by the trial's Job template: a patch naming it
  // reaches the run Job (no retries, no readiness check); a patch of a Job
  // whose name merely begins the trial's is an ordinary patch.
  v1beta2::Experiment e = Experiment(R"([
    {"patch": "apiVersion: batch/v1\nkind: Job\nmetadata: {name: load}\nspec: {backoffLimit: 2}"},
    {"patch": "apiVersion: batch/v1\nkind: Job\nmetadata: {name: tune}\nspec: {backoffLimit: 3}"},
    {"patch": "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web}"},
    {"patch": "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: api}"},
    {"patch": "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: db, namespace: data}"}
  ])");
  v1beta2::Trial t = Trial();
  // The Job template is named load, so load is the run Job here and tune is not. In the Refusals
  // cases, where the trial names no Job template, a Job called tune does count as the trial's own.
  ASSERT_FALSE(platform::json::Unmarshal(R"({"jobTemplate": {"metadata": {"name": "load"}}, "readinessGates": [
    {"kind": "Deployment", "apiVersion": "apps/v1", "name": "web"},
    {"kind": "Deployment", "apiVersion": "apps/v1", "name": "api", "selector": {"matchLabels": {"a": "b"}}},
    {"kind": "Deployment", "apiVersion": "apps/v1", "name": "db"}]})",
                                         t.spec));
  // The assignments are set again after decoding into the spec, so that the check of cpu and mode
  // passes however the decoder treats fields the JSON leaves out.
  t.spec.assignments = Trial().spec.assignments;
  ASSERT_FALSE(InitPatchStatus(e, t));

  const auto& ops = t.status.patch_operations;
  // Gates affect only the checks: all five patches still become operations, the one for the gated
  // web included.
  ASSERT_EQ(ops.size(), 5u);
  EXPECT_EQ(ops[0].target_ref.name, "load");
  EXPECT_EQ(ops[0].attempts_remaining, 0);
  // A count of 0 is left out of the JSON altogether.
  EXPECT_EQ(platform::json::Marshal(ops[0]).value().find("attemptsRemaining"), std::string::npos);
  EXPECT_EQ(ops[1].target_ref.name, "tune");
  EXPECT_EQ(ops[1].attempts_remaining, 3);

  // The Job "tune", the Deployment "api" (its gate has a selector) and
  // "db" in another namespace than its gate get checks; "web" is gated.
  std::vector<std::string> checked;
  // Namespace and name are joined because db is told from its gate by the namespace alone: the
  // patch names data, while the gate stands for prod.
  for (const auto& c : t.status.readiness_checks) checked.push_back(c.target_ref.namespace_ + "/" + c.target_ref.name);
  EXPECT_EQ(checked, (std::vector<std::string>{"prod/tune", "prod/api", "data/db"}));

  // A merge patch of the named run Job is refused; one of another Job is not.
  v1beta2::Trial u = t;
  EXPECT_EQ(InitPatchStatus(
                Experiment(R"([{"type": "merge", "targetRef": {"kind": "Job", "name": "load"}, "patch": "{}"}])"), u)
                .Message(),
            "trial job patch must be a strategic merge patch");
  // Neither reference gives an apiVersion, so only the name separates this Job from the run Job.
  EXPECT_FALSE(InitPatchStatus(
      Experiment(R"([{"type": "merge", "targetRef": {"kind": "Job", "name": "tune"}, "patch": "{}"}])"), u));
}

TEST(InitPatchStatus, AppendsOnSuccessOnly) {
  // Neither template has readinessGates, so both targets get the default check.
  v1beta2::Experiment e = Experiment(R"([
    {"targetRef": {"apiVersion": "v1", "kind": "ConfigMap", "name": "c"}, "patch": "data: {a: b}"},
    {"patch": "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web}"}
  ])");
  v1beta2::Trial t = Trial();
  ASSERT_FALSE(InitPatchStatus(e, t));
  ASSERT_FALSE(InitPatchStatus(e, t));
  // Twice: everything a second time, ConfigMaps still first.
  std::vector<std::string> kinds;
  for (const auto& op : t.status.patch_operations) kinds.push_back(op.target_ref.kind);
  // The first call leaves ConfigMap, Deployment; the second appends the same two and partitions
  // the whole list, which brings the new ConfigMap up behind the old one.
  EXPECT_EQ(kinds, (std::vector<std::string>{"ConfigMap", "ConfigMap", "Deployment", "Deployment"}));
  // Two checks from each of the two calls.
  EXPECT_EQ(t.status.readiness_checks.size(), 4u);

  // A template that fails after others rendered leaves the status as it was.
  const std::string before = platform::json::Marshal(t.status).value();
  // The first template renders well and the second fails for want of a target, so work has already
  // been done when the error comes.
  v1beta2::Experiment failing = Experiment(R"([
    {"targetRef": {"apiVersion": "v1", "kind": "ConfigMap", "name": "c"}, "patch": "data: {a: b}"},
    {"type": "merge", "patch": "{}"}
  ])");
  EXPECT_EQ(InitPatchStatus(failing, t).Message(), "invalid patch reference: missing kind");
  EXPECT_EQ(platform::json::Marshal(t.status).value(), before);
  // So do assignments that fail the check, which name what is wrong.
  v1beta2::Trial bad = Trial(9000);
  // Two faults at once: extra is no parameter of the experiment, and 9000 is above the cpu maximum
  // of 4000. The message lists both and does not stop at the first.
  bad.spec.assignments.push_back({"extra", v1beta2::IntOrString::FromInt(1)});
  EXPECT_EQ(InitPatchStatus(e, bad).Message(), R"(invalid assignments: undefined: "extra"; out of bounds: "cpu")");
  EXPECT_TRUE(bad.status.patch_operations.empty());
}

}  // namespace
}  // namespace benchvale_controller::experiment
