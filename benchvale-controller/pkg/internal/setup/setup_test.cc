/*
 * Checks the setup Job and the environment helpers by building trials from YAML text and comparing
 * the resulting documents or parts of them. Whole documents are compared in a canonical form
 * against YAML, while argument lists are compared as vectors, because their order matters to the
 * command line. The cases cover chart and plain tasks across the modes, skipped tasks, error
 * messages and the push gateway variable. One test changes the registry settings that lie outside
 * it and has to put them back before it ends.
 */
#include "benchvale-controller/pkg/internal/setup/setup.h"

#include <gtest/gtest.h>

#include "benchvale-controller/internal/registry/registry.h"
#include "benchvale-controller/pkg/internal/meta/testing.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/yaml/convert.h"

namespace benchvale_controller::internal::setup {
namespace {

namespace v1beta2 = api::v1beta2;
using platform::value::Value;

using meta::testing::At;
using meta::testing::Canonical;
using meta::testing::TrialFrom;
using meta::testing::Yaml;

// A missing or non-list value gives an empty vector and a non-text item gives a marker, so a wrong
// document shows up as a failed comparison instead of a crash.
std::vector<std::string> Texts(const Value* list) {
  std::vector<std::string> out;
  if (list == nullptr || !list->IsList()) return out;
  for (const Value& v : list->AsList()) out.emplace_back(v.IsString() ? v.AsString() : "<not a text>");
  return out;
}

// Several rules meet in this trial. The experiment label differs from experimentRef, and the
// reference is expected to win. "tier" is set by two tasks, "scripts" names two volumes, "unused"
// is mounted by no task, and the second task is skipped only on creation.
constexpr std::string_view kChartTrial = R"(
metadata:
  name: t1
  namespace: ns
  labels: {veltrane.example/experiment: from-label}
spec:
  experimentRef: {name: exp}
  setupServiceAccountName: exp-setup
  setupVolumes:
  - {name: unused, emptyDir: {}}
  - {name: scripts, configMap: {name: scripts}}
  - {name: scripts, emptyDir: {}}
  setupTasks:
  - name: prom
    helmChart: charts/prom
    labels: {team: a, tier: x}
  - name: tools
    image: tools:1
    labels: {tier: y}
    volumeMounts: [{name: scripts, mountPath: /scripts}]
    skipCreate: true
)";

TEST(SetupJob, ChartTaskInCreateMode) {
  auto job = NewJob(TrialFrom(kChartTrial), "create");
  ASSERT_TRUE(job) << job.error().Message();
  // The skipped task still gives its labels; volumes no container mounts
  // are dropped, the chart's cache volume stays.
  EXPECT_EQ(Canonical(*job), Yaml(R"(
apiVersion: batch/v1
kind: Job
metadata:
  name: t1-create
  namespace: ns
  labels:
    team: a
    tier: y
    veltrane.example/experiment: exp
    veltrane.example/trial: t1
    veltrane.example/trial-role: trialSetup
    veltrane.example/setup-mode: create
spec:
  backoffLimit: 0
  template:
    metadata:
      labels:
        team: a
        tier: y
        veltrane.example/experiment: exp
        veltrane.example/trial: t1
        veltrane.example/trial-role: trialSetup
    spec:
      restartPolicy: Never
      serviceAccountName: exp-setup
      securityContext: {runAsNonRoot: true}
      containers:
      - name: t1-create-prom
        image: alpine/helm:3.10.2
        args: [install, t1-prom, charts/prom, --no-hooks, --skip-crds, --atomic, --namespace, ns, --debug]
        securityContext: {allowPrivilegeEscalation: false, runAsUser: 65534, runAsGroup: 65534}
        volumeMounts:
        - {name: helm-repository-cache, mountPath: /.cache}
      volumes:
      - {name: helm-repository-cache, emptyDir: {}}
status: {}
)"));

  // In delete mode the plain task runs too and keeps the first "scripts"
  // volume only.
  auto del = NewJob(TrialFrom(kChartTrial), "delete");
  ASSERT_TRUE(del) << del.error().Message();
  // The order shows how the list was built: the trial's own volumes come first and the chart's
  // cache after them. The "scripts" entry backed by the ConfigMap stays because it precedes the
  // emptyDir of the same name.
  EXPECT_EQ(Canonical(*At(*del, {"spec", "template", "spec", "volumes"})), Yaml(R"(
- {name: scripts, configMap: {name: scripts}}
- {name: helm-repository-cache, emptyDir: {}}
)"));
  EXPECT_EQ(Texts(At(*del, {"spec", "template", "spec", "containers", "0", "args"})),
            (std::vector<std::string>{"uninstall", "t1-prom", "--no-hooks", "--wait", "--namespace", "ns", "--debug"}));
  // Containers follow the order of the tasks, so index 1 is "tools", which create mode left out.
  EXPECT_EQ(At(*del, {"spec", "template", "spec", "containers", "1", "name"})->AsString(), "t1-delete-tools");
}

TEST(SetupJob, ChartArgumentsByMode) {
  // The default chart name depends on the registry settings, so the update must come before the
  // name is read on the next line. A status that converts to false means success.
  ASSERT_FALSE(registry::Update(platform::core::Environment{{"VELTRANE_REGISTRY", "reg.example"}}));
  const std::string default_chart = registry::DefaultPrometheusChart();
  // The first task uses the built-in chart without a version, which makes ChartContainer supply
  // 0.3.3. The second gives a prerelease version of an ordinary chart to bring out --devel.
  const std::string trial = R"(
metadata: {name: t1, namespace: ns}
spec:
  assignments: [{name: replicas, value: 3}, {name: mode, value: fast}]
  setupTasks:
  - name: app
    helmChart: )" + default_chart +
                            R"(
    helmRepository: https://charts.example
    helmValues:
    - {name: replicaCount, valueFrom: {parameterRef: {name: replicas}}}
    - {name: tag, value: "v{{ .Values.replicas }}", forceString: true}
    - {name: plain, value: 7}
    helmValuesFrom: [{configMap: {name: app-values}}]
    args: [--timeout, 5m]
  - name: pre
    helmChart: charts/pre
    helmChartVersion: 1.2.0-rc.1
)";
  // The three Helm values take different routes: replicaCount is the assignment 3 read by
  // reference, "tag" is a template rendered to v3 and passed with --set-string, and "plain" is the
  // integer 7 turned into text. The task's own --timeout comes after --debug.
  const std::vector<std::string> values = {
      "--namespace", "ns",        "--set",   "replicaCount=3", "--set-string",
      "tag=v3",      "--set",     "plain=7", "--values",       "/apps/app-values/values.yaml",
      "--debug",     "--timeout", "5m"};
  struct Case {
    std::string mode;
    std::vector<std::string> head;
  };
  const Case cases[] = {
      {"create",
       {"install", "t1-app", default_chart, "--no-hooks", "--skip-crds", "--atomic", "--repo", "https://charts.example",
        "--version", "0.3.3"}},
      {"build",
       {"template", "t1-app", default_chart, "--no-hooks", "--skip-crds", "--atomic", "--repo",
        "https://charts.example", "--version", "0.3.3"}},
      {"delete", {"uninstall", "t1-app", "--no-hooks", "--wait"}},
  };
  for (const Case& c : cases) {
    auto job = NewJob(TrialFrom(trial), c.mode);
    ASSERT_TRUE(job) << c.mode << ": " << job.error().Message();
    std::vector<std::string> want = c.head;
    want.insert(want.end(), values.begin(), values.end());
    const Value* containers = At(*job, {"spec", "template", "spec", "containers"});
    EXPECT_EQ(Texts(At(*containers, {"0", "args"})), want) << c.mode;
    // The values ConfigMap is mounted read-only and backed by a volume.
    EXPECT_EQ(Canonical(*At(*containers, {"0", "volumeMounts"})), Yaml(R"(
- {name: helm-repository-cache, mountPath: /.cache}
- {name: app-values, mountPath: /apps/app-values, readOnly: true}
)")) << c.mode;
    std::vector<std::string> pre = Texts(At(*containers, {"1", "args"}));
    // The first six arguments are the command, the release, the chart and three fixed flags, so
    // the comparison starts at the version. Uninstalling takes no version, hence the exception.
    if (c.mode != "delete") {
      EXPECT_EQ(std::vector<std::string>(pre.begin() + 6, pre.end()),
                (std::vector<std::string>{"--version", "1.2.0-rc.1", "--devel", "--namespace", "ns", "--debug"}));
    }
  }
  auto volumes = NewJob(TrialFrom(trial), "create");
  EXPECT_EQ(Canonical(*At(*volumes, {"spec", "template", "spec", "volumes"})), Yaml(R"(
- {name: helm-repository-cache, emptyDir: {}}
- {name: app-values, configMap: {name: app-values}}
)"));
  // Without a registry variable in the environment, the settings should return to their defaults,
  // so that later tests do not see reg.example.
  ASSERT_FALSE(registry::Update(platform::core::Environment{{"UNRELATED", "1"}}));
}

TEST(SetupJob, PlainTaskEnvironment) {
  // The assignment db.pool/size maps to DB_POOL_SIZE, which the task already defines with a
  // valueFrom. The expected entry keeps its first place in the list, holds "8" and has lost its
  // source. Of the two failure conditions, the one with status "False" must be ignored along with
  // its reason NotYet.
  auto job = NewJob(TrialFrom(R"(
metadata: {name: t1, namespace: ns}
spec:
  assignments: [{name: db.pool/size, value: 8}, {name: cache-size, value: big}]
  setupTasks:
  - name: seed
    image: seed:1
    command: [/seed]
    args: [--all]
    env:
    - {name: DB_POOL_SIZE, valueFrom: {configMapKeyRef: {name: c, key: k}}}
    - {name: OWN, value: "1"}
status:
  conditions:
  - {type: veltrane.example/trial-failed, status: "False", reason: NotYet}
  - {type: veltrane.example/trial-failed, status: "True", reason: ""}
)"),
                    "build");
  ASSERT_TRUE(job) << job.error().Message();
  EXPECT_EQ(Canonical(*At(*job, {"spec", "template", "spec", "containers", "0"})), Yaml(R"(
name: t1-build-seed
image: seed:1
command: [/seed]
args: [--all]
securityContext: {allowPrivilegeEscalation: false}
env:
- {name: DB_POOL_SIZE, value: "8"}
- {name: OWN, value: "1"}
- {name: NAMESPACE, value: ns}
- {name: NAME, value: seed}
- {name: TRIAL, value: t1}
- {name: MODE, value: build}
- {name: CACHE-SIZE, value: big}
- {name: FAILURE_REASON, value: Failed}
)"));
}

TEST(SetupJob, EveryTaskSkippedRunsTheDefaultContainer) {
  // Both kinds of task are skipped on deletion, and the trial has no namespace, so this also
  // covers leaving out the namespace key.
  const std::string_view trial = R"(
metadata: {name: t1}
spec:
  setupTasks:
  - {name: a, image: a:1, skipDelete: true}
  - {name: b, helmChart: charts/b, skipDelete: true}
)";
  auto job = NewJob(TrialFrom(trial), "delete");
  ASSERT_TRUE(job) << job.error().Message();
  EXPECT_EQ(Canonical(*At(*job, {"spec", "template", "spec"})), Yaml(R"(
restartPolicy: Never
securityContext: {runAsNonRoot: true}
containers:
- name: default-setup-task
  image: busybox
  command: [/bin/sh]
  args: [-c, "echo 'All setup tasks were skipped'"]
)"));
  EXPECT_EQ(At(*job, {"metadata", "namespace"}), nullptr);
  // The same trial in create mode yields both containers, which shows that skipDelete has no
  // effect outside "delete".
  auto create = NewJob(TrialFrom(trial), "create");
  ASSERT_TRUE(create);
  EXPECT_EQ(At(*create, {"spec", "template", "spec", "containers"})->AsList().size(), 2u);
}

TEST(SetupJob, Errors) {
  struct Case {
    const char* tasks;
    const char* mode;
    const char* message;
  };
  // The second case has a nameless task that create mode would skip, and still expects the error.
  // The "apply" case needs a chart task, since that is where the mode is checked.
  const Case cases[] = {
      {"[{image: a:1}]", "create", "setup task 0 has no name"},
      {"[{name: a, image: a:1}, {image: b:1, skipCreate: true}]", "create", "setup task 1 has no name"},
      {"[{name: a}]", "create", "setup task \"a\" must have an image or Helm chart"},
      {"[{name: a, helmChart: c}]", "apply", "unknown mode \"apply\""},
      {"[{name: a, helmChart: c, helmValues: [{name: v, valueFrom: {parameterRef: {name: nope}}}]}]", "create",
       "invalid parameter reference \"nope\" for Helm value \"v\""},
      {"[{name: a, helmChart: c, helmValues: [{name: v, valueFrom: {}}]}]", "create",
       "unknown source for Helm value \"v\""},
      {"[{name: a, helmChart: c, helmValuesFrom: [{}]}]", "create", "unknown source for Helm values"},
      {"[{name: a, helmChart: c, helmValues: [{name: v, value: '{{ .Values.x'}]}]", "create", "unclosed action"},
      {"[{name: a, image: a:1, env: {A: b}}]", "create", "setup task \"a\": env must be a list"},
  };
  for (const Case& c : cases) {
    auto job = NewJob(TrialFrom(std::string("metadata: {name: t}\nspec:\n  setupTasks: ") + c.tasks), c.mode);
    ASSERT_FALSE(job) << c.tasks;
    // Only a part of the message is compared, so text added around it by other layers does not
    // break the test.
    EXPECT_NE(job.error().Message().find(c.message), std::string::npos) << job.error().Message();
  }
}

TEST(SetupJob, PushGatewayOnlyForTheBuiltInPrometheus) {
  const std::string url = "http://tunora-ns-prometheus:9091/metrics/job/trialRun/instance/t1";
  struct Case {
    std::string task;
    bool set;
  };
  const Case cases[] = {
      {"{name: p, helmChart: " + registry::DefaultPrometheusChart() + "}", true},
      {"{name: p, helmChart: ../prometheus}", true},
      {"{name: p, image: x, args: [prometheus, $(MODE)]}", true},
      {"{name: p, image: x, args: [prometheus, $(MODE), extra]}", false},
      {"{name: p, helmChart: oci://elsewhere/prometheus}", false},
  };
  for (const Case& c : cases) {
    v1beta2::Trial t = TrialFrom("metadata: {name: t1, namespace: ns}\nspec:\n  setupTasks: [" + c.task + "]");
    // The list starts with an old value. A size of 1 afterwards proves that the entry was replaced
    // and not added, and "old" proves that nothing was written.
    platform::value::List env = {Value::MakeMap({{"name", "PUSHGATEWAY_URL"}, {"value", "old"}})};
    AppendPrometheusEnv(t, env);
    ASSERT_EQ(env.size(), 1u) << c.task;
    EXPECT_EQ(At(env[0], {"value"})->AsString(), c.set ? url : "old") << c.task;
  }
}

}  // namespace
}  // namespace benchvale_controller::internal::setup
