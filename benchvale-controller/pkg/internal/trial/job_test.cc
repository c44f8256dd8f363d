/*
 * Builds trials from YAML text, passes them to NewJob and compares the Job that comes back, either
 * whole as canonical text or at single paths. Tests that expect a Job mostly go through the helper
 * Job(), while those that expect an error or need their own context call NewJob directly. Which
 * images count as trusted depends on registry state that outlives a test, so the tests that set a
 * registry host update it again before they end. The merging of patches is checked against kubectl
 * itself, run locally on the unpatched Job, so that test needs a kubectl binary.
 */
#include "benchvale-controller/pkg/internal/trial/job.h"

#include <gtest/gtest.h>

#include "benchvale-controller/internal/registry/registry.h"
#include "benchvale-controller/pkg/internal/meta/testing.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/log/logger.h"
#include "platform/proc/command.h"
#include "platform/testutil/temp_dir.h"
#include "platform/yaml/convert.h"

namespace benchvale_controller::internal::trial {
namespace {

namespace core = platform::core;
namespace v1beta2 = api::v1beta2;
using platform::value::Value;

using meta::testing::At;
using meta::testing::Canonical;
using meta::testing::TrialFrom;
using meta::testing::Yaml;

// A failure is recorded with EXPECT and a null Value comes back, because ASSERT cannot be used in
// a function that returns a value. The calling test therefore runs on after a failed build.
Value Job(const v1beta2::Trial& t, const TokenSource* tokens = nullptr) {
  auto job = NewJob(core::Background(), t, tokens);
  EXPECT_TRUE(job) << job.error().Message();
  return job ? *job : Value();
}

// With no experimentRef and no experiment label the experiment label falls back to the trial's own
// name, so both labels read t1 here. The three labels are expected twice, on the Job and on its
// pod template.
TEST(RunJob, WithoutTemplate) {
  Value job = Job(TrialFrom("metadata: {name: t1, namespace: ns}\n"));
  EXPECT_EQ(Canonical(job), Yaml(R"(
apiVersion: batch/v1
kind: Job
metadata:
  name: t1
  namespace: ns
  labels:
    veltrane.example/experiment: t1
    veltrane.example/trial: t1
    veltrane.example/trial-role: trialRun
spec:
  backoffLimit: 0
  template:
    metadata:
      labels:
        veltrane.example/experiment: t1
        veltrane.example/trial: t1
        veltrane.example/trial-role: trialRun
    spec:
      restartPolicy: Never
      containers:
      - name: default-trial-run
        image: busybox
        command: [/bin/sh]
        args: [-c, "echo 'Sleeping for 2m0s...' && sleep 120 && echo 'Done.'"]
status: {}
)"));
}

// The sleep is approximateRuntime plus startTimeOffset in whole seconds, so 5m and 30s give 330.
// An unset runtime and an explicit 0s both give 120. The echoed text keeps the exact duration
// where the sleep argument is rounded: 2.5s is printed as it is but sleeps for 2.
TEST(RunJob, DefaultContainerSleepsForTheRuntimeAndOffset) {
  struct Case {
    const char* spec;
    const char* args;
  };
  const Case cases[] = {
      {"{}", "echo 'Sleeping for 2m0s...' && sleep 120 && echo 'Done.'"},
      {"{approximateRuntime: 0s}", "echo 'Sleeping for 2m0s...' && sleep 120 && echo 'Done.'"},
      {"{approximateRuntime: 5m, startTimeOffset: 30s}", "echo 'Sleeping for 5m30s...' && sleep 330 && echo 'Done.'"},
      {"{approximateRuntime: 90m}", "echo 'Sleeping for 1h30m0s...' && sleep 5400 && echo 'Done.'"},
      // Halves round to even, as a decimal with no fraction digits does.
      {"{approximateRuntime: 1.5s}", "echo 'Sleeping for 1.5s...' && sleep 2 && echo 'Done.'"},
      {"{approximateRuntime: 2.5s}", "echo 'Sleeping for 2.5s...' && sleep 2 && echo 'Done.'"},
  };
  for (const Case& c : cases) {
    Value job = Job(TrialFrom(std::string("metadata: {name: t1}\nspec: ") + c.spec));
    // Index 1 of args is the shell script, the argument after -c.
    const Value* args = At(job, {"spec", "template", "spec", "containers", "0", "args", "1"});
    // Has to be an ASSERT, since the next line dereferences the pointer that At returns.
    ASSERT_NE(args, nullptr) << c.spec;
    EXPECT_EQ(args->AsString(), c.args) << c.spec;
  }
}

// Gives a fixed answer whatever the context is: a reference to one Secret key, or the error "token
// expired", which the logging test looks for in the output.
class FakeTokens final : public TokenSource {
 public:
  explicit FakeTokens(bool ok) : ok_(ok) {}
  core::Result<TokenSecretRef> Token(const core::Context&) const override {
    if (!ok_) return core::Fail("token expired");
    return TokenSecretRef{"veltrane-token", "access-token"};
  }

 private:
  bool ok_;
};

// Each part meets a rule of NewJob. The experiment label competes with experimentRef, the
// trial-role label with the one NewJob sets, and CPU and VELTRANE_TOKEN in the run container with
// values from the assignments and the token source. The name db.pool/size has characters that must
// turn into underscores, and the prometheus setup task brings in the push gateway. REGISTRY is a
// marker that Templated() fills in.
constexpr std::string_view kTemplated = R"(
metadata:
  name: t1
  namespace: ns
  labels: {veltrane.example/experiment: from-label}
spec:
  experimentRef: {name: exp}
  assignments: [{name: cpu, value: 500}, {name: db.pool/size, value: big}]
  setupTasks: [{name: prom, helmChart: ../prometheus}]
  jobTemplate:
    metadata:
      name: load
      labels: {app: load, veltrane.example/trial-role: mine}
    spec:
      backoffLimit: 4
      template:
        metadata: {labels: {pod: p}}
        spec:
          restartPolicy: OnFailure
          initContainers:
          - name: init
            image: REGISTRY/init:1
          containers:
          - name: run
            image: REGISTRY/run:1
            env:
            - {name: OWN, value: keep}
            - {name: CPU, value: old}
            - {name: VELTRANE_TOKEN, value: from-template}
          - name: other
            image: docker.io/other:1
)";

// Puts the test's registry host in place of the marker, whose length is the 8 in the call. The
// loop ends because the replacement does not contain the marker, so each pass leaves one fewer to
// find.
std::string Templated() {
  std::string text(kTemplated);
  for (size_t at; (at = text.find("REGISTRY")) != std::string::npos;) text.replace(at, 8, "reg.example");
  return text;
}

// The expected Job shows who wins where template and trial disagree: experimentRef beats the label
// from-label, trialRun beats the role mine, and the assignment 500 beats the old CPU value.
// Overridden variables keep their place in the list and new ones go to the end, so CPU stays
// second in the run container while DB_POOL_SIZE follows the token. Init containers get the
// assignments and the token but no PUSHGATEWAY_URL. That URL ends in the trial's name t1, not in
// the Job's name load.
TEST(RunJob, FromTemplateWithTrustedImages) {
  // Update returns an error that converts to true when it fails, so ASSERT_FALSE means that the
  // host was accepted.
  ASSERT_FALSE(registry::Update(core::Environment{{"VELTRANE_REGISTRY", "reg.example"}}));
  FakeTokens tokens(true);
  Value job = Job(TrialFrom(Templated()), &tokens);
  // The token reaches trusted images only, and only as a reference to its
  // Secret, also where the template gave a value of its own.
  EXPECT_EQ(Canonical(job), Yaml(R"(
apiVersion: batch/v1
kind: Job
metadata:
  name: load
  namespace: ns
  labels:
    app: load
    veltrane.example/experiment: exp
    veltrane.example/trial: t1
    veltrane.example/trial-role: trialRun
spec:
  backoffLimit: 4
  template:
    metadata:
      labels:
        pod: p
        veltrane.example/experiment: exp
        veltrane.example/trial: t1
        veltrane.example/trial-role: trialRun
    spec:
      restartPolicy: OnFailure
      initContainers:
      - name: init
        image: reg.example/init:1
        env:
        - {name: CPU, value: "500"}
        - {name: DB_POOL_SIZE, value: big}
        - name: VELTRANE_TOKEN
          valueFrom: {secretKeyRef: {name: veltrane-token, key: access-token}}
      containers:
      - name: run
        image: reg.example/run:1
        env:
        - {name: OWN, value: keep}
        - {name: CPU, value: "500"}
        - name: VELTRANE_TOKEN
          valueFrom: {secretKeyRef: {name: veltrane-token, key: access-token}}
        - {name: DB_POOL_SIZE, value: big}
        - {name: PUSHGATEWAY_URL, value: "http://tunora-ns-prometheus:9091/metrics/job/trialRun/instance/t1"}
      - name: other
        image: docker.io/other:1
        env:
        - {name: CPU, value: "500"}
        - {name: DB_POOL_SIZE, value: big}
        - {name: PUSHGATEWAY_URL, value: "http://tunora-ns-prometheus:9091/metrics/job/trialRun/instance/t1"}
status: {}
)"));
  // Looks through the whole text, so the template's own token value may not survive in any
  // container, nor next to the reference that replaces it.
  EXPECT_EQ(Canonical(job).find("from-template"), std::string::npos);

  // With the registry host empty no image is trusted: nothing is asked.
  ASSERT_FALSE(registry::Update(core::Environment{{"VELTRANE_REGISTRY", ""}}));
  // Cuts the host but keeps the slash, so reg.example/run:1 becomes /run:1. Such a name is what an
  // empty host followed by a slash would match as a prefix, which makes it the telling case for an
  // empty registry. The 12 is the length of the text searched for.
  std::string text = Templated();
  for (size_t at; (at = text.find("reg.example/")) != std::string::npos;) text.replace(at, 12, "/");
  // The token source is passed again and would succeed, so a missing secretKeyRef can come only
  // from the images not being trusted.
  Value none = Job(TrialFrom(text), &tokens);
  EXPECT_EQ(Canonical(none).find("secretKeyRef"), std::string::npos);
  // The registry setting is not tied to the test, so the last step updates it from an environment
  // that does not name VELTRANE_REGISTRY.
  ASSERT_FALSE(registry::Update(core::Environment{{"UNRELATED", "1"}}));
}

// A token that cannot be had does not fail the Job: NewJob still succeeds and the problem shows up
// in the log alone.
TEST(RunJob, AFailingTokenSourceIsLoggedAndTheContainerGoesWithout) {
  ASSERT_FALSE(registry::Update(core::Environment{{"VELTRANE_REGISTRY", "reg.example"}}));
  // The writer is shared with the logger, so the test can read the text after NewJob has returned.
  auto out = std::make_shared<platform::log::StringWriter>();
  core::Context ctx = platform::log::WithLogger(core::Background(), platform::log::Logger(out));
  FakeTokens tokens(false);
  // Calls NewJob directly because Job() passes the background context, which does not carry this
  // logger.
  auto job = NewJob(ctx, TrialFrom(Templated()), &tokens);
  ASSERT_TRUE(job) << job.error().Message();
  // The template's own entry stays as it was.
  EXPECT_EQ(Canonical(*At(*job, {"spec", "template", "spec", "containers", "0", "env", "2"})),
            Yaml("{name: VELTRANE_TOKEN, value: from-template}"));
  // Three separate searches keep the test independent of the order of the fields in the log line:
  // the level, the cause given by the source and the message of NewJob.
  std::string log = out->Text();
  EXPECT_NE(log.find("\"level\":\"error\""), std::string::npos) << log;
  EXPECT_NE(log.find("token expired"), std::string::npos) << log;
  EXPECT_NE(log.find("Failed to obtain a valid token for the trial run job"), std::string::npos) << log;
  ASSERT_FALSE(registry::Update(core::Environment{{"UNRELATED", "1"}}));
}

// The Job after `kubectl patch --local --type strategic` with each patch in
// turn, as the reference for the merging of the trial's own patches.
Value KubectlPatched(const Value& job, const std::vector<std::string>& patches) {
  // The directory holds the input file and also serves as kubectl's HOME.
  platform::testutil::TempDir dir("run-job-test-");
  std::string current = *platform::json::Write(job);
  // The output of one run is the input of the next, which gives the patches the same order as in
  // the trial.
  for (const std::string& patch : patches) {
    dir.Write("job.json", current);
    platform::proc::Command cmd{
        .program = "kubectl",
        .args = {"patch", "--local", "-f", dir.path() + "/job.json", "--type", "strategic", "-p", patch, "-o", "json"}};
    // With nothing inherited, a KUBECONFIG set on the machine does not reach kubectl, and the HOME
    // in the temporary directory holds no kube config. Together with --local the result then
    // depends on the file and the patch alone.
    cmd.env = {"HOME=" + dir.path(), "PATH=/usr/bin:/bin"};
    cmd.inherit_env = false;
    auto r = platform::proc::Run(core::Background(), cmd);
    // A failed run is reported with kubectl's error output but does not stop the loop, so later
    // failures may just follow from the first.
    EXPECT_EQ(r.state.ExitCode(), 0) << r.error_output;
    current = r.output;
  }
  auto v = platform::json::Parse(current);
  EXPECT_TRUE(v) << current;
  return v ? *v : Value();
}

// Fills in the fields that these tests vary: the target's kind and name, the patch type and the
// patch text. The rest of the operation keeps its defaults.
v1beta2::PatchOperation Op(std::string kind, std::string name, std::string type, std::string data) {
  v1beta2::PatchOperation op;
  op.target_ref.kind = std::move(kind);
  op.target_ref.name = std::move(name);
  op.patch_type = std::move(type);
  op.data.data = std::move(data);
  return op;
}

// The Job takes the trial's name exp-001, since the template gives none. The operations named
// "exp-", "" and "exp-001" all reach it, so a target name works as a prefix. The three others each
// ask for a backoffLimit of 9, which would show in the result if one of them were applied.
TEST(RunJob, MergesEveryStrategicPatchOfItsOwnJobInOrder) {
  const std::string smp = "application/strategic-merge-patch+json";
  // The first patch changes run's image and its CPU value, the second adds a container side, and
  // the third returns to run with a new variable and args. Containers and variables merge by name,
  // so OWN from the template has to survive all three.
  const std::vector<std::string> patches = {
      R"({"spec":{"template":{"spec":{"containers":[{"name":"run","image":"load:2","env":[{"name":"CPU","value":"900"}]}]}}}})",
      R"({"metadata":{"labels":{"extra":"1"}},"spec":{"backoffLimit":2,"template":{"spec":{"containers":[{"name":"side","image":"side:1"}]}}}})",
      R"({"spec":{"template":{"spec":{"containers":[{"name":"run","env":[{"name":"EXTRA","value":"x"}],"args":["--fast"]}]}}}})",
  };
  v1beta2::Trial t = TrialFrom(R"(
metadata: {name: exp-001, namespace: ns}
spec:
  assignments: [{name: cpu, value: 500}]
  jobTemplate:
    spec:
      template:
        spec:
          containers:
          - {name: run, image: load:1, env: [{name: OWN, value: "1"}]}
)");
  // Built before the operations are set, because kubectl needs the Job without patches as its
  // starting point.
  Value unpatched = Job(t);
  t.status.patch_operations = {
      Op("Job", "exp-", smp, patches[0]),
      // Not the trial's Job, or not a strategic merge: left alone.
      Op("Deployment", "exp-", smp, R"({"spec":{"backoffLimit":9}})"),
      Op("Job", "other", smp, R"({"spec":{"backoffLimit":9}})"),
      Op("Job", "", "application/merge-patch+json", R"({"spec":{"backoffLimit":9}})"),
      Op("Job", "", smp, patches[1]),
      Op("Job", "exp-001", smp, patches[2]),
  };
  Value job = Job(t);
  EXPECT_EQ(Canonical(job), Canonical(KubectlPatched(unpatched, patches)));
  // Checks without kubectl that the 2 from the second patch stands and that none of the 9s got in.
  EXPECT_EQ(At(job, {"spec", "backoffLimit"})->ToInt64(), 2);
}

// Once the template names the Job, that name is what targets are matched against. The operation
// for "exp-" would fit the trial's name but not load, so the limit stays at 5 even though the 9
// comes later in the list.
TEST(RunJob, ANamedJobTakesThePatchesOfThatName) {
  const std::string smp = "application/strategic-merge-patch+json";
  v1beta2::Trial t = TrialFrom("metadata: {name: exp-001}\nspec:\n  jobTemplate: {metadata: {name: load}}\n");
  t.status.patch_operations = {Op("Job", "load", smp, R"({"spec":{"backoffLimit":5}})"),
                               Op("Job", "exp-", smp, R"({"spec":{"backoffLimit":9}})")};
  Value job = Job(t);
  EXPECT_EQ(At(job, {"metadata", "name"})->AsString(), "load");
  EXPECT_EQ(At(job, {"spec", "backoffLimit"})->ToInt64(), 5);
}

// Operations are counted from 0 in the message: a valid one comes first, so the broken one is
// number 1. The name in the message is the target's "t" as written in the operation, not the Job's
// name t1, which it matches as a prefix.
TEST(RunJob, APatchThatDoesNotApplyIsAnErrorNamingIt) {
  const std::string smp = "application/strategic-merge-patch+json";
  struct Case {
    std::string data;
    std::string message;
  };
  // In turn: a container without the name that it would be merged by, text that is not JSON, and
  // valid JSON that is a string instead of an object.
  const Case cases[] = {
      {R"({"spec":{"template":{"spec":{"containers":[{"image":"x"}]}}}})",
       "patch operation 1 of the trial job (Job \"t\"): "},
      {"{not json", "patch operation 1 of the trial job (Job \"t\"): "},
      {R"("replace")", "patch operation 1 of the trial job (Job \"t\"): "},
  };
  for (const Case& c : cases) {
    v1beta2::Trial t = TrialFrom("metadata: {name: t1}\n");
    t.status.patch_operations = {Op("Job", "t", smp, R"({"spec":{"backoffLimit":1}})"), Op("Job", "t", smp, c.data)};
    auto job = NewJob(core::Background(), t);
    ASSERT_FALSE(job) << c.data;
    // Compares the start of the message alone, as the text after the colon differs with the cause.
    EXPECT_TRUE(job.error().Message().starts_with(c.message)) << job.error().Message();
  }
}

// The message gives the path of the offending part from jobTemplate down and the kind it must
// have. A wrong element of a list is reported as "each of" that list, and a wrong env is reported
// without saying which container it belongs to.
TEST(RunJob, TemplatePartsOfTheWrongKindAreErrors) {
  struct Case {
    const char* job_template;
    const char* message;
  };
  const Case cases[] = {
      {"[]", "jobTemplate must be an object"},
      {"{metadata: x}", "jobTemplate.metadata must be an object"},
      {"{spec: {template: 3}}", "jobTemplate.spec.template must be an object"},
      {"{metadata: {labels: [a]}}", "jobTemplate.metadata.labels must be an object"},
      {"{spec: {template: {spec: {containers: {name: a}}}}}",
       "jobTemplate.spec.template.spec.containers must be a list"},
      {"{spec: {template: {spec: {initContainers: [a]}}}}",
       "each of jobTemplate.spec.template.spec.initContainers must be an object"},
      {"{spec: {template: {spec: {containers: [{name: a, env: {A: b}}]}}}}",
       "jobTemplate.spec.template.spec.containers.env must be a list"},
  };
  for (const Case& c : cases) {
    // The case text is YAML flow style, so it can follow "jobTemplate: " on the same line whatever
    // its kind is.
    auto job = NewJob(core::Background(),
                      TrialFrom(std::string("metadata: {name: t}\nspec:\n  jobTemplate: ") + c.job_template));
    ASSERT_FALSE(job) << c.job_template;
    EXPECT_EQ(job.error().Message(), c.message);
  }
}

}  // namespace
}  // namespace benchvale_controller::internal::trial
