// What the fake API server checks when objects are created, through the
// real kubectl: objects are stored (not on a server-side dry run), names
// come from generateName, a second create of one name is refused, and a
// Job, an RBAC object or a service account the real server would refuse
// is refused with its reasons.
#include "tests/fakes/kube/api_server.h"

#include <gtest/gtest.h>

#include "platform/proc/command.h"
#include "platform/testutil/temp_dir.h"
#include "platform/value/value.h"

namespace tests::fakes::kube {
namespace {

// What one kubectl run left behind. The two streams stay apart, so a test can compare out exactly
// and still print err when an expectation fails.
struct Outcome {
  int status;
  std::string out, err;
};

// Each test gets its own server and directory, so objects one test creates can't collide with
// another's. The kubeconfig's context names the prod namespace, which is why manifests without a
// namespace are looked up under "prod".
class CreateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start's status converts to true on an error, so ASSERT_FALSE passes on success. The server
    // comes up before the kubeconfig is written, because that file has to reach the running
    // server. A failure here keeps the test body from running.
    ASSERT_FALSE(kube_.Start());
    kubeconfig_ = kube_.WriteKubeconfig(dir_.path(), "prod");
  }
  Outcome Kubectl(std::vector<std::string> args, std::string input) {
    // The flag goes in front, so callers pass arguments that begin with the kubectl verb.
    args.insert(args.begin(), {"--kubeconfig", kubeconfig_});
    platform::proc::Command cmd{.program = "kubectl", .args = std::move(args), .inherit_env = false};
    // With nothing inherited, these two variables are the whole environment. HOME points into the
    // temporary directory because kubectl reads its default config and keeps its discovery cache
    // below it; the user's own files would otherwise mix with the test.
    cmd.env = {"HOME=" + dir_.path(), "PATH=/usr/bin:/bin"};
    // Standard input is set on every run: the manifest for "-f -", an empty string for commands
    // that read none.
    cmd.input = platform::proc::Input::FromString(std::move(input));
    auto r = platform::proc::Run(platform::core::Background(), cmd);
    return {r.state.ExitCode(), r.output, r.error_output};
  }

  platform::testutil::TempDir dir_{"fake-kube-create-"};
  FakeAPIServer kube_;
  std::string kubeconfig_;
};

// A Job the server accepts, used as the base for the refusal cases below. They find pieces of this
// text literally, so rewording or respacing it means changing their from strings too. The volume
// is there so that the mount has a name to resolve.
constexpr std::string_view kJob = R"(apiVersion: batch/v1
kind: Job
metadata: {name: run, labels: {app: load}}
spec:
  template:
    spec:
      restartPolicy: Never
      volumes: [{name: data, emptyDir: {}}]
      containers: [{name: main, image: load:1, volumeMounts: [{name: data, mountPath: /data}]}]
)";

// The order matters: the dry run must come while the name is still free, the create then succeeds
// because the dry run stored nothing, and the repeat is refused because the create did store the
// Job.
TEST_F(CreateTest, StoresWhatItCreates) {
  Outcome dry = Kubectl({"apply", "--validate=false", "--dry-run=server", "-f", "-"}, std::string(kJob));
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "job.batch/run created (server dry run)\n");
  EXPECT_TRUE(kube_.Find("batch/v1", "Job", "prod", "run").IsNull());

  Outcome created = Kubectl({"create", "--validate=false", "-f", "-", "-o", "name"}, std::string(kJob));
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_FALSE(kube_.Find("batch/v1", "Job", "prod", "run").IsNull());
  Outcome again = Kubectl({"create", "--validate=false", "-f", "-"}, std::string(kJob));
  EXPECT_NE(again.status, 0);
  EXPECT_NE(again.err.find("jobs.batch \"run\" already exists"), std::string::npos) << again.err;

  // The number comes from a per-server counter that starts at zero. The Job above brought its own
  // name and did not advance it, so the first generated name ends in 00001. This uses create
  // because kubectl apply does not accept generateName.
  Outcome generated = Kubectl({"create", "--validate=false", "-f", "-", "-o", "name"},
                              "apiVersion: v1\nkind: ConfigMap\nmetadata: {generateName: cfg-}\n");
  ASSERT_EQ(generated.status, 0) << generated.err;
  EXPECT_EQ(generated.out, "configmap/cfg-00001\n");
}

// kubectl as a user types it: apply validates against the server's OpenAPI
// document with no --validate=false, typed creates send protobuf, and
// autoscalers are served for the seeded patches.
TEST_F(CreateTest, KubectlNeedsNoFlagsOfItsOwn) {
  const std::string web =
      "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web}\nspec:\n  replicas: 1\n"
      "  selector: {matchLabels: {app: web}}\n  template:\n    metadata: {labels: {app: web}}\n"
      "    spec: {containers: [{name: web, image: nginx}]}\n";
  Outcome applied = Kubectl({"apply", "-f", "-"}, web);
  ASSERT_EQ(applied.status, 0) << applied.err;
  EXPECT_EQ(applied.out, "deployment.apps/web created\n");
  std::string more = web;
  // "replicas: 1" is 11 characters long, so the replacement swaps exactly that text and leaves the
  // rest of the manifest alone.
  more.replace(more.find("replicas: 1"), 11, "replicas: 3");
  // The object now exists, so apply reads it and sends a patch of the difference instead of a
  // create. This run therefore exercises the server's read and patch paths, and "configured" shows
  // that the patch was not empty.
  Outcome configured = Kubectl({"apply", "-f", "-"}, more);
  ASSERT_EQ(configured.status, 0) << configured.err;
  EXPECT_EQ(configured.out, "deployment.apps/web configured\n");
  // The value is held in a local because spec and replicas below point into it.
  const platform::value::Value stored = kube_.Find("apps/v1", "Deployment", "prod", "web");
  ASSERT_TRUE(stored.IsMap());
  const platform::value::Value* spec = stored.AsMap().Find("spec");
  ASSERT_NE(spec, nullptr);
  const platform::value::Value* replicas = spec->AsMap().Find("replicas");
  ASSERT_NE(replicas, nullptr);
  EXPECT_EQ(platform::value::GoText(*replicas), "3");

  // kubectl's typed creates send protobuf bodies; those of the kinds the
  // fake reads are stored, the others refused by kind.
  struct Typed {
    std::vector<std::string> args;
    std::string out;
  } typed[] = {
      {{"create", "namespace", "shop"}, "namespace/shop created\n"},
      {{"create", "configmap", "cfg", "--from-literal=a=b"}, "configmap/cfg created\n"},
      {{"create", "secret", "generic", "key", "--from-literal=k=v"}, "secret/key created\n"},
      {{"create", "serviceaccount", "runner"}, "serviceaccount/runner created\n"},
  };
  // EXPECT rather than ASSERT, so one kind that fails does not hide the results of the others.
  for (const Typed& t : typed) {
    Outcome o = Kubectl(t.args, "");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, t.out);
  }
  Outcome ns = Kubectl({"get", "namespace", "shop", "-o", "json"}, "");
  ASSERT_EQ(ns.status, 0) << ns.err;
  EXPECT_NE(ns.out.find("\"name\": \"shop\""), std::string::npos) << ns.out;
  // The create named no namespace, so "prod" here shows that the context's namespace was applied
  // to an object read from protobuf.
  Outcome data = Kubectl({"get", "configmap", "cfg", "-o", "jsonpath={.data.a} {.metadata.namespace}"}, "");
  EXPECT_EQ(data.out, "b prod") << data.err;
  // Secret data is served in base64: the single byte "v" (0x76) encodes to "dg==".
  Outcome secret = Kubectl({"get", "secret", "key", "-o", "jsonpath={.data.k}"}, "");
  EXPECT_EQ(secret.out, "dg==") << secret.err;
  // Relies on the loop above having stored the namespace. The core group has no name, so the
  // message says "namespaces", where the Job's said "jobs.batch".
  Outcome again = Kubectl({"create", "namespace", "shop"}, "");
  EXPECT_NE(again.err.find("namespaces \"shop\" already exists"), std::string::npos) << again.err;
  Outcome deployment = Kubectl({"create", "deployment", "api", "--image=nginx"}, "");
  EXPECT_NE(deployment.status, 0);
  EXPECT_NE(deployment.err.find("not apps/v1 Deployment; create it from a manifest"), std::string::npos)
      << deployment.err;

  Outcome hpa = Kubectl({"apply", "-f", "-"},
                        "apiVersion: autoscaling/v2\nkind: HorizontalPodAutoscaler\nmetadata: {name: web}\n"
                        "spec:\n  scaleTargetRef: {apiVersion: apps/v1, kind: Deployment, name: web}\n"
                        "  minReplicas: 1\n  maxReplicas: 3\n");
  ASSERT_EQ(hpa.status, 0) << hpa.err;
  // The short name hpa is resolved through discovery, while the output carries the full singular
  // name and its group.
  Outcome patched = Kubectl({"patch", "hpa", "web", "--type", "merge", "-p", R"({"spec":{"maxReplicas":5}})"}, "");
  ASSERT_EQ(patched.status, 0) << patched.err;
  EXPECT_EQ(patched.out, "horizontalpodautoscaler.autoscaling/web patched\n");
  // One seeded as the program seeds its manifests, patched as kubectl
  // patches by default (a strategic merge, the metrics list by its type).
  ASSERT_FALSE(kube_.Add(
      R"({"apiVersion":"autoscaling/v2","kind":"HorizontalPodAutoscaler","metadata":{"name":"api","namespace":"prod"},)"
      R"("spec":{"scaleTargetRef":{"apiVersion":"apps/v1","kind":"Deployment","name":"api"},"maxReplicas":3,)"
      R"("metrics":[{"type":"Resource","resource":{"name":"cpu","target":{"type":"Utilization","averageUtilization":80}}}]}})"));
  // Metrics entries are matched by type, so the patch's Resource entry merges into the seeded one
  // and its target goes from 80 to 60. Had it been appended as a second entry, index 0 in the read
  // below would still give 80.
  Outcome seeded = Kubectl({"patch", "hpa", "api", "-p",
                            R"({"spec":{"maxReplicas":6,"metrics":[{"type":"Resource","resource":{"name":"cpu",)"
                            R"("target":{"type":"Utilization","averageUtilization":60}}}]}})"},
                           "");
  ASSERT_EQ(seeded.status, 0) << seeded.err;
  Outcome read = Kubectl(
      {"get", "hpa", "api", "-o", "jsonpath={.spec.maxReplicas} {.spec.metrics[0].resource.target.averageUtilization}"},
      "");
  EXPECT_EQ(read.out, "6 60") << read.err;
}

TEST_F(CreateTest, RefusesAJobTheServerWouldRefuse) {
  struct Case {
    // from is text that occurs in kJob, to is what takes its place, and reason is a part of the
    // refusal kubectl must print.
    std::string from, to, reason;
  };
  // Each case breaks one thing. The mount case includes ", mountPath" in its search text so that
  // it skips the volume, which is also named data: the volume keeps its name and the mount's
  // "other" matches nothing.
  const Case cases[] = {
      {"restartPolicy: Never", "restartPolicy: Always",
       "spec.template.spec.restartPolicy: Unsupported value: \"Always\""},
      {"name: main", "name: Main_1", "spec.template.spec.containers[0].name: Invalid value: \"Main_1\""},
      {"image: load:1", "image: ''", "spec.template.spec.containers[0].image: Required value"},
      {"name: data, mountPath", "name: other, mountPath", "volumeMounts[0].name: Not found: \"other\""},
      {"app: load", "app: 'a b'", "metadata.labels: Invalid value: \"a b\""},
      {"containers: [{name: main, image: load:1, volumeMounts: [{name: data, mountPath: /data}]}]", "containers: []",
       "spec.template.spec.containers: Required value"},
  };
  for (const Case& c : cases) {
    // A fresh copy each round, so the edits do not pile up. A from string missing from kJob makes
    // replace throw std::out_of_range instead of sending an unchanged Job.
    std::string job(kJob);
    job.replace(job.find(c.from), c.from.size(), c.to);
    // The refusals have to come on a dry run too, so validation can't be left to the step that
    // stores the object.
    Outcome r = Kubectl({"apply", "--validate=false", "--dry-run=server", "-f", "-"}, job);
    EXPECT_NE(r.status, 0) << c.to;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
}

// For tests outside the fixture; within CreateTest the member of the same name hides it. Unlike
// the member, it leaves the environment settings at Command's defaults.
Outcome Kubectl(const std::string& kubeconfig, std::vector<std::string> args, std::string input) {
  args.insert(args.begin(), {"--kubeconfig", kubeconfig});
  platform::proc::Command cmd{.program = "kubectl", .args = std::move(args)};
  cmd.input = platform::proc::Input::FromString(std::move(input));
  platform::proc::RunResult r = platform::proc::Run(platform::core::Background(), cmd);
  return {r.state.ExitCode(), r.output, r.error_output};
}

TEST(FakeAPIServerTest, CreationChecksRBACObjectsAsTheServerDoes) {
  FakeAPIServer kube;
  ASSERT_FALSE(kube.Start());
  platform::testutil::TempDir dir("fake-api-server-test-");
  std::string kubeconfig = kube.WriteKubeconfig(dir.path(), "shop");
  // The bracketed refusals hold two reasons each, so the server must collect the errors of an
  // object, in this order, rather than stop at the first. The first entry must stay an acceptable
  // Role named r: it is created for real after the loop.
  const struct {
    std::string document;
    std::string refusal;  // "" when accepted
  } cases[] = {
      {"apiVersion: rbac.authorization.k8s.io/v1\nkind: Role\nmetadata: {name: r}\n"
       "rules: [{apiGroups: [apps], resources: [deployments], verbs: [get]}]\n",
       ""},
      {"apiVersion: rbac.authorization.k8s.io/v1\nkind: Role\nmetadata: {name: r}\nrules: [{apiGroups: [apps]}]\n",
       "[rules[0].verbs: Required value, rules[0].resources: Required value]"},
      {"apiVersion: rbac.authorization.k8s.io/v1\nkind: ClusterRoleBinding\nmetadata: {name: b}\n"
       "roleRef: {apiGroup: rbac.authorization.k8s.io, kind: Role, name: r}\n"
       "subjects: [{kind: ServiceAccount, name: sa}]\n",
       "[roleRef.kind: Unsupported value, subjects[0].namespace: Required value]"},
      {"apiVersion: rbac.authorization.k8s.io/v1\nkind: RoleBinding\nmetadata: {name: b}\n"
       "roleRef: {apiGroup: rbac.authorization.k8s.io, kind: Role, name: r}\n"
       "subjects: [{kind: ServiceAccount, name: Bad_Name, apiGroup: rbac.authorization.k8s.io}]\n",
       "[subjects[0].name: Invalid value, subjects[0].apiGroup: Unsupported value]"},
      {"apiVersion: v1\nkind: ServiceAccount\nmetadata: {name: Setup}\n", "metadata.name: Invalid value: \"Setup\""},
  };
  for (const auto& c : cases) {
    Outcome dry = Kubectl(kubeconfig, {"create", "--validate=false", "--dry-run=server", "-f", "-"}, c.document);
    EXPECT_EQ(dry.status, c.refusal.empty() ? 0 : 1) << c.document << dry.err;
    // An empty string is found in any text, so accepted documents are judged by their exit status
    // alone.
    if (!c.refusal.empty()) {
      EXPECT_NE(dry.err.find(c.refusal), std::string::npos) << dry.err;
    }
  }
  // A dry run stores nothing; a creation stores the object in the
  // context's namespace, and a second one is refused.
  EXPECT_TRUE(kube.Find("rbac.authorization.k8s.io/v1", "Role", "shop", "r").IsNull());
  Outcome created = Kubectl(kubeconfig, {"create", "--validate=false", "-f", "-"}, cases[0].document);
  // Fatal on failure, since the lookup and the duplicate check below mean nothing unless this
  // create succeeded.
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_FALSE(kube.Find("rbac.authorization.k8s.io/v1", "Role", "shop", "r").IsNull());
  Outcome again = Kubectl(kubeconfig, {"create", "--validate=false", "-f", "-"}, cases[0].document);
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("roles.rbac.authorization.k8s.io \"r\" already exists"), std::string::npos) << again.err;
}

}  // namespace
}  // namespace tests::fakes::kube
