// trial-patch through the built program: the experiment from a manifest or
// from the fake cluster, its trial from the fake experiments service, and
// the patches to the cluster (the real kubectl), to files, to the error
// stream and onto local manifests.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "pkg/command/built_program_test.h"
#include "platform/json/writer.h"
#include "tests/fakes/kube/api_server.h"

namespace veltrane::command {
namespace {

namespace fake = tests::fakes::service;
using fake::Member;
using platform::value::Value;
using testing::Outcome;
using testing::ReadFile;

// Patches the Deployment without a type and the ConfigMap as a JSON merge patch. Several tests
// build variants by replacing text in this string, so "name: tune" must first occur as the
// experiment's own name and "name: settings" as the ConfigMap target; rewording either breaks
// those tests.
constexpr std::string_view kExperiment = R"(apiVersion: tunora.veltrane.example/v1beta2
kind: Experiment
metadata:
  name: tune
  namespace: prod
spec:
  parameters:
  - name: cpu
    min: 100
    max: 4000
  - name: mode
    values: [fast, slow]
  patches:
  - targetRef: {apiVersion: apps/v1, kind: Deployment, name: web, namespace: prod}
    patch: |
      spec:
        template:
          spec:
            containers:
            - name: app
              resources:
                limits:
                  cpu: "{{ .Values.cpu }}m"
  - type: merge
    targetRef: {apiVersion: v1, kind: ConfigMap, name: settings, namespace: prod}
    patch: '{"data": {"mode": "{{ .Values.mode }}", "old": null}}'
)";

// The sidecar is here to be left alone: the patch lists only the container app, so a list replaced
// instead of merged by name would lose it. The container app has no limits at first, so a limit
// seen later came from the patch.
constexpr std::string_view kDeployment = R"(apiVersion: apps/v1
kind: Deployment
metadata:
  name: web
  namespace: prod
spec:
  template:
    spec:
      containers:
      - name: app
        image: app:1
      - name: sidecar
        image: proxy:1
)";

// Both keys start out different from what trial 7 leaves behind: mode goes from slow to fast, and
// old is present so that the null in the merge patch has something to delete.
constexpr std::string_view kConfigMap = R"(apiVersion: v1
kind: ConfigMap
metadata:
  name: settings
  namespace: prod
data:
  mode: slow
  old: "yes"
)";

// Signs the program in, points it at the fake experiments service with one experiment and seven
// trials, and leaves the matching manifest in experiment.yaml. Tests choose a trial by number or
// label and vary where the experiment comes from and where the patches go.
class TrialPatchTest : public testing::SignedInProgram {
 protected:
  void SetUp() override {
    SignedInProgram::SetUp();
    // The address ends in two slashes on purpose. The tests expect requests at
    // /v1/experiments/tune/trials, so the program has to join the name on without doubling the
    // slash.
    env_.push_back("VELTRANE_EXPERIMENTS_ENDPOINT=" + fake_.URL() + "/v1/experiments//");
    fake_.Seed([](fake::State& s) {
      s.experiments["tune"] = Value::MakeMap({{"displayName", Value::String("tune")}});
      // Trial 7 is the plain case and alone carries the label best=yes. Trial 8 gives different
      // values, 5 is not completed, 9 exceeds the 32-bit maximum of 2147483647, and 10 has a real
      // fraction. Trials 11 and 12 spell 1500 as 1500.0 and 1.5e3; the numbers are given as text
      // so that these spellings reach the program.
      s.trials["tune"] = {
          fake::MakeTrial(7, "completed", {{"cpu", Value::Number("1500")}, {"mode", Value::String("fast")}},
                          {{"best", "yes"}}),
          fake::MakeTrial(8, "completed", {{"cpu", Value::Number("2000")}, {"mode", Value::String("slow")}}),
          fake::MakeTrial(5, "failed", {{"cpu", Value::Number("100")}, {"mode", Value::String("slow")}}),
          fake::MakeTrial(9, "completed", {{"cpu", Value::Number("3000000000")}, {"mode", Value::String("fast")}}),
          fake::MakeTrial(10, "completed", {{"cpu", Value::Number("1500.5")}, {"mode", Value::String("fast")}}),
          fake::MakeTrial(11, "completed", {{"cpu", Value::Number("1500.0")}, {"mode", Value::String("fast")}}),
          fake::MakeTrial(12, "completed", {{"cpu", Value::Number("1.5e3")}, {"mode", Value::String("fast")}}),
      };
    });
    WriteFile("experiment.yaml", kExperiment);
  }
};

// The steps build on each other: the first run changes the cluster, the second finds the
// experiment both there and in a file, and the dry run is checked against what the first run left.
TEST_F(TrialPatchTest, ToTheClusterOfTheContextGiven) {
  std::vector<tests::fakes::kube::ResourceType> types = tests::fakes::kube::DefaultTypes();
  // The experiment is looked up in the cluster here, so the fake server must also serve its custom
  // resource type. Tests that pass the experiment with -e do without this.
  types.push_back({.group = "tunora.veltrane.example",
                   .version = "v1beta2",
                   .kind = "Experiment",
                   .resource = "experiments",
                   .singular = "experiment"});
  tests::fakes::kube::FakeAPIServer kube(types);
  // Start and Add return something that tests true on failure, hence ASSERT_FALSE.
  ASSERT_FALSE(kube.Start());
  ASSERT_FALSE(kube.Add(kDeployment));
  ASSERT_FALSE(kube.Add(kConfigMap));
  ASSERT_FALSE(kube.Add(kExperiment));
  // The current context points nowhere: both the experiment lookup and the
  // patches must go to the context named on the command line.
  std::string kubeconfig =
      WriteFile("kubeconfig",
                "apiVersion: v1\nkind: Config\nclusters:\n- name: fake\n  cluster:\n    server: " + kube.URL() +
                    "\n- name: gone\n  cluster:\n    server: http://127.0.0.1:1\n"
                    "contexts:\n- name: fake\n  context: {cluster: fake, user: u, namespace: default}\n"
                    "- name: gone\n  context: {cluster: gone, user: u}\n"
                    "current-context: gone\nusers:\n- name: u\n  user: {}\n")
          .string();

  // Without -e the name tune is looked up through kubectl. The context's own namespace is default
  // while the experiment lives in prod, so -n prod is needed to find it.
  Outcome r =
      Veltrane({"trial-patch", "tune", "--trial", "7", "--kubeconfig", kubeconfig, "--context", "fake", "-n", "prod"});
  ASSERT_EQ(r.status, 0) << r.err;
  Value deploy = kube.Find("apps/v1", "Deployment", "prod", "web");
  std::string json = platform::json::Marshal(deploy).value_or("");
  // Trial 7 assigns cpu 1500, and the template "{{ .Values.cpu }}m" turns that into 1500m.
  EXPECT_NE(json.find(R"("limits":{"cpu":"1500m"})"), std::string::npos) << json;
  // The sidecar survives only if the containers list is merged by name; a plain JSON merge patch
  // would have replaced the whole array.
  EXPECT_NE(json.find(R"("image":"proxy:1")"), std::string::npos) << json;
  Value cm = kube.Find("v1", "ConfigMap", "prod", "settings");
  // Comparing the whole data map also proves the deletion: old was "yes" before, and the null in
  // the patch removed it.
  EXPECT_EQ(platform::json::Marshal(Member(cm, "data")).value_or(""), R"({"mode":"fast"})");

  auto trials = RequestsTo("GET", "/v1/experiments/tune/trials");
  ASSERT_EQ(trials.size(), 1u);
  // The request asks for completed trials and does not mention number 7, so the program picks the
  // number out of the returned list itself.
  EXPECT_EQ(trials[0].target, "/v1/experiments/tune/trials?status=completed");
  EXPECT_EQ(trials[0].header.Get("Authorization"), "Bearer test-token");

  // The copy in the cluster and the one in a file are two copies.
  Outcome twice = Veltrane({"trial-patch", "tune", "-e", "experiment.yaml", "--trial", "7", "--kubeconfig", kubeconfig,
                            "--context", "fake", "-n", "prod"});
  EXPECT_NE(twice.status, 0);
  EXPECT_NE(twice.err.find(R"(the experiment name "tune" is ambigous, please include only one copy of the experiment )"
                           "manifest"),
            std::string::npos)
      << twice.err;

  // A dry run prints each patched object after a separator and changes
  // nothing.
  Outcome dry = Veltrane({"trial-patch", "-e", "experiment.yaml", "--trial", "8", "--kubeconfig", kubeconfig,
                          "--context", "fake", "--dry-run=client"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_TRUE(dry.out.starts_with("---\n")) << dry.out;
  EXPECT_NE(dry.out.find("mode: slow"), std::string::npos) << dry.out;
  // Trial 8 assigns 2000, which tells this output apart from the 1500m already stored in the
  // cluster.
  EXPECT_NE(dry.out.find("cpu: 2000m"), std::string::npos) << dry.out;
  // Trial 8 would have set mode to slow. The stored value is still the fast of the first run, so
  // nothing was written.
  EXPECT_EQ(Member(Member(kube.Find("v1", "ConfigMap", "prod", "settings"), "data"), "mode").AsString(), "fast");
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: find would match at each step and the
// loop would not end.
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  for (size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size())) s.replace(i, from.size(), to);
  return s;
}

// Targets without a namespace of their own are the trial's, and the trial
// is in the experiment's namespace, not in the kubeconfig's.
TEST_F(TrialPatchTest, TargetsTakeTheExperimentsNamespace) {
  // The inner call has to run first. It strips the namespace from the two targets, and the outer
  // one then renames the namespace left in the metadata. The other way round, the targets would
  // read "namespace: checkout}", the strip would match nothing, and the test would no longer cover
  // targets without a namespace.
  WriteFile("checkout.yaml", ReplaceAll(ReplaceAll(std::string(kExperiment), ", namespace: prod}", "}"),
                                        "namespace: prod", "namespace: checkout"));
  const std::string deployment = ReplaceAll(std::string(kDeployment), "namespace: prod", "namespace: checkout");
  const std::string config_map = ReplaceAll(std::string(kConfigMap), "namespace: prod", "namespace: checkout");

  tests::fakes::kube::FakeAPIServer kube;
  ASSERT_FALSE(kube.Start());
  ASSERT_FALSE(kube.Add(deployment));
  ASSERT_FALSE(kube.Add(config_map));
  // The context's namespace is default, where neither object exists, so falling back to it could
  // not produce the patched objects checked below.
  std::string kubeconfig =
      WriteFile("kubeconfig",
                "apiVersion: v1\nkind: Config\nclusters:\n- name: fake\n  cluster:\n    server: " + kube.URL() +
                    "\ncontexts:\n- name: fake\n  context: {cluster: fake, user: u, namespace: default}\n"
                    "current-context: fake\nusers:\n- name: u\n  user: {}\n")
          .string();
  Outcome r = Veltrane({"trial-patch", "-e", "checkout.yaml", "--trial", "7", "--kubeconfig", kubeconfig});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string json = platform::json::Marshal(kube.Find("apps/v1", "Deployment", "checkout", "web")).value_or("");
  EXPECT_NE(json.find(R"("limits":{"cpu":"1500m"})"), std::string::npos) << json;
  EXPECT_EQ(Member(Member(kube.Find("v1", "ConfigMap", "checkout", "settings"), "data"), "mode").AsString(), "fast");

  // On local manifests the namespaced Deployment is patched; the patch of
  // the ConfigMap, absent here, is named on the error stream.
  WriteFile("app.yaml", deployment);
  Outcome local = Veltrane({"trial-patch", "-e", "checkout.yaml", "--trial", "7", "-f", "app.yaml"});
  // A target without a matching manifest is a warning and not a failure, so the status stays 0.
  ASSERT_EQ(local.status, 0) << local.err;
  EXPECT_NE(local.out.find("cpu: 1500m"), std::string::npos) << local.out;
  EXPECT_EQ(local.err,
            "Warning: no manifest matched the patch target v1 ConfigMap \"settings\" in namespace \"checkout\"\n");
}

// With -d each patch becomes one JSON file named after the lower-case kind and the object's name,
// and "-" sends the patches to the error stream. What is written is the rendered patch, not the
// patched object, so no cluster is needed.
TEST_F(TrialPatchTest, ToFilesAndToTheErrorStream) {
  Outcome r = Veltrane({"trial-patch", "-e", "experiment.yaml", "--trial", "7", "-d", "out/trial"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The null stays in the file, because it is the instruction that deletes the key once the patch
  // is applied.
  EXPECT_EQ(ReadFile(home_ / "out/trial/configmap_settings.json"), R"({"data":{"mode":"fast","old":null}})");
  EXPECT_EQ(ReadFile(home_ / "out/trial/deployment_web.json"),
            R"({"spec":{"template":{"spec":{"containers":[{"name":"app","resources":{"limits":{"cpu":"1500m"}}}]}}}})");
  // The parent folder is checked too: each level the program creates must be open to its owner
  // alone.
  for (const char* made : {"out", "out/trial"}) {
    auto perms = std::filesystem::status(home_ / made).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all) << made;
  }
  // A folder that exists keeps its mode.
  std::filesystem::create_directories(home_ / "shared");
  // Set explicitly because the umask affects the mode of a new folder, and to 0755 because it
  // differs from the 0700 of folders the program makes; a tightened mode would show.
  std::filesystem::permissions(home_ / "shared", std::filesystem::perms(0755));
  Outcome existing = Veltrane({"trial-patch", "-e", "experiment.yaml", "--trial", "7", "-d", "shared"});
  ASSERT_EQ(existing.status, 0) << existing.err;
  EXPECT_EQ(std::filesystem::status(home_ / "shared").permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0755));
  EXPECT_TRUE(std::filesystem::exists(home_ / "shared/deployment_web.json"));

  Outcome printed = Veltrane({"trial-patch", "-e", "experiment.yaml", "--trial", "7", "-d", "-"});
  ASSERT_EQ(printed.status, 0) << printed.err;
  EXPECT_EQ(printed.out, "");
  // The ConfigMap comes first although its patch is second in the manifest, which matches the
  // order of the file names, configmap_settings before deployment_web.
  EXPECT_EQ(printed.err,
            "{\"data\":{\"mode\":\"fast\",\"old\":null}}\n"
            "{\"spec\":{\"template\":{\"spec\":{\"containers\":[{\"name\":\"app\",\"resources\":{"
            "\"limits\":{\"cpu\":\"1500m\"}}}]}}}}\n");

  // Whole numbers written with a fraction or an exponent are the numbers
  // they are.
  for (auto [trial, cpu] : {std::pair{"11", "1500m"}, std::pair{"12", "1500m"}}) {
    Outcome whole = Veltrane({"trial-patch", "-e", "experiment.yaml", "--trial", trial, "-d", "-"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(whole.err.find(std::string(R"("limits":{"cpu":")") + cpu + R"("})"), std::string::npos) << whole.err;
  }

  // Names from the manifest never leave the directory, and two patches for
  // one file are refused.
  std::string hostile(kExperiment);
  // 14 is the length of "name: settings". The first match is the patch target, so the name that
  // would go into the file name becomes "..".
  hostile.replace(hostile.find("name: settings"), 14, "name: ..");
  WriteFile("hostile.yaml", hostile);
  Outcome refused = Veltrane({"trial-patch", "-e", "hostile.yaml", "--trial", "7", "-d", "out/h"});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find(".."), std::string::npos) << refused.err;
  std::string twice(kExperiment);
  std::string_view settings = "{apiVersion: v1, kind: ConfigMap, name: settings, namespace: prod}";
  // Both patches now target the Deployment web and would both be written to deployment_web.json,
  // where one would overwrite the other.
  twice.replace(twice.find(settings), settings.size(),
                "{apiVersion: apps/v1, kind: Deployment, name: web, namespace: prod}");
  WriteFile("twice.yaml", twice);
  Outcome collision = Veltrane({"trial-patch", "-e", "twice.yaml", "--trial", "7", "-d", "out/c"});
  EXPECT_NE(collision.status, 0);
  EXPECT_NE(collision.err.find("Deployment/web"), std::string::npos) << collision.err;
}

// With -f the result goes to standard output with the documents in their input order. The Service
// shares the name web with the Deployment, so matching by name alone would patch the wrong object
// as well.
TEST_F(TrialPatchTest, OntoLocalManifests) {
  WriteFile("app.yaml", std::string(kDeployment) + "---\n" + std::string(kConfigMap) +
                            "---\napiVersion: v1\nkind: Service\nmetadata:\n  name: web\n  namespace: prod\n");
  // Only trial 7 has the label best=yes, so the selector leaves one trial and no number is needed.
  Outcome r = Veltrane({"trial-patch", "-e", "experiment.yaml", "--trial-selector", "best=yes", "-f", "app.yaml"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole text is compared, so key order counts as well: resources is added after image, the
  // untouched Service is still printed, and old is gone from the ConfigMap.
  EXPECT_EQ(
      r.out,
      "---\napiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\n  namespace: prod\nspec:\n  template:\n"
      "    spec:\n      containers:\n      - name: app\n        image: app:1\n        resources:\n"
      "          limits:\n            cpu: 1500m\n      - name: sidecar\n        image: proxy:1\n"
      "---\napiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: settings\n  namespace: prod\ndata:\n"
      "  mode: fast\n"
      "---\napiVersion: v1\nkind: Service\nmetadata:\n  name: web\n  namespace: prod\n");
  // The equals sign inside the selector must be sent as %3D, so that it stays part of the
  // parameter's value.
  EXPECT_EQ(RequestsTo("GET", "/v1/experiments/tune/trials")[0].target,
            "/v1/experiments/tune/trials?labelSelector=best%3Dyes&status=completed");

  // Manifests that hold nothing are patched into nothing; the cluster (none
  // is reachable here) is left alone.
  WriteFile("empty.yaml", "");
  Outcome empty = Veltrane({"trial-patch", "-e", "experiment.yaml", "--trial", "7", "-f", "empty.yaml"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "");
}

// A cluster read that kubectl cannot do ends with kubectl's own words and
// its exit status, never silently.
TEST_F(TrialPatchTest, AFailedClusterReadShowsWhatKubectlSaid) {
  // Nothing is expected to listen on port 1 of the loopback address, so the connection is refused
  // at once instead of timing out.
  std::string unreachable =
      WriteFile("kubeconfig",
                "apiVersion: v1\nkind: Config\nclusters:\n- name: gone\n  cluster:\n    server: http://127.0.0.1:1\n"
                "contexts:\n- name: gone\n  context: {cluster: gone, user: u}\ncurrent-context: gone\n"
                "users:\n- name: u\n  user: {}\n")
          .string();
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"--kubeconfig", (home_ / "absent").string()}, "absent: no such file or directory"},
      {{"--kubeconfig", unreachable}, "The connection to the server 127.0.0.1:1 was refused"},
      {{"--kubeconfig", unreachable, "--context", "nowhere"}, "nowhere"},
  };
  for (const auto& c : cases) {
    // The experiment is given by name without -e, which forces the cluster read that each case
    // makes fail.
    std::vector<std::string> args = {"trial-patch", "tune", "--trial", "7"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome r = Veltrane(args);
    EXPECT_EQ(r.status, 1) << c.said;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.said << "\n" << r.err;
  }
}

// Writes the broken or ambiguous manifests first, then runs a table of arguments, each with the
// error it must end in. The requests sent along the way are checked at the end.
TEST_F(TrialPatchTest, Refusals) {
  std::string other(kExperiment);
  other.replace(other.find("name: tune"), 10, "name: other");
  WriteFile("two.yaml", std::string(kExperiment) + "---\n" + other);
  WriteFile("legacy.yaml", "apiVersion: legacy.veltrane.example/v1alpha1\nkind: Experiment\nmetadata:\n  name: tune\n");
  WriteFile("copies.yaml", std::string(kExperiment) + "---\n" + std::string(kExperiment));
  // The name is put in quotes so that YAML reads it as a plain string whatever characters it
  // holds. The lambda returns a copy of the edited text, although replace itself yields a
  // reference to the local string.
  auto named = [](std::string name) {
    std::string e(kExperiment);
    return e.replace(e.find("name: tune"), 10, "name: \"" + name + "\"");
  };
  WriteFile("climb.yaml", named("../clusters"));
  // The maximum 4000000000 is above 2147483647, so the document has the right kind and version but
  // cannot be read into its 32-bit field.
  WriteFile("wide.yaml",
            "apiVersion: tunora.veltrane.example/v1beta2\nkind: Experiment\nmetadata:\n  name: tune\nspec:\n"
            "  parameters:\n  - name: cpu\n    min: 1\n    max: 4000000000\n");
  // Percent-encoding leaves dots as they are, so ".." cannot be turned into an ordinary path
  // segment. It is expected to be refused as invalid, whereas the names with a slash or a question
  // mark are escaped, sent and not found.
  WriteFile("dots.yaml", named(".."));
  WriteFile("query.yaml", named("tune?x=1"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-e", "experiment.yaml"},
       "found multiple trials, please ensure only a single trial matches the request criteria"},
      {{"-e", "experiment.yaml", "--trial", "5", "--trial-selector", "best=yes"}, R"(trial not found: "tune/5")"},
      {{"-e", "experiment.yaml", "--trial-selector", "best=no"}, "unable to find a matching trial"},
      // A given 0 is trial 0, not "no trial given".
      {{"-e", "experiment.yaml", "--trial", "0"}, R"(trial not found: "tune/0")"},
      // ...and a negative one is no way to say "none".
      {{"-e", "experiment.yaml", "--trial", "-1"}, "invalid trial number -1: trial numbers are not negative"},
      // Values are kept exact: a number past 32 bits or with a fraction is
      // refused, never clamped or truncated.
      {{"-e", "experiment.yaml", "--trial", "9"},
       R"(trial assignment "cpu": 3000000000 is outside the 32-bit integer range)"},
      {{"-e", "experiment.yaml", "--trial", "10"}, R"(trial assignment "cpu": 1500.5 is not a whole number)"},
      {{"-e", "two.yaml", "--trial", "7"},
       "multiple experiments found, please specify an experiment name (one of tune, other)"},
      {{"-e", "copies.yaml", "--trial", "7"},
       "multiple experiments found, please specify an experiment name (one of tune, tune)"},
      // Only the current experiment record carries patch templates.
      {{"-e", "legacy.yaml", "--trial", "7"},
       "the experiment document is not an Experiment of tunora.veltrane.example/v1beta2"},
      // A current Experiment that does not fit its record says why.
      {{"-e", "wide.yaml", "--trial", "7"}, "Parameter.spec.parameters.max of type int32"},
      // Names from manifests stay one segment of the experiments address.
      {{"-e", "climb.yaml", "--trial", "7"}, R"(experiment "../clusters" not found)"},
      {{"-e", "dots.yaml", "--trial", "7"}, R"(invalid experiment name "..")"},
      {{"-e", "query.yaml", "--trial", "7"}, R"(experiment "tune?x=1" not found)"},
      {{"-f", "copies.yaml", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"-f", "missing.yaml"}, "missing.yaml: No such file or directory"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"trial-patch"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome r = Veltrane(args);
    EXPECT_NE(r.status, 0) << c.args[0] << " " << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\n" << r.err;
  }
  // Covers the requests of the whole table: whatever the manifest's name, the program only read,
  // and only below the experiments address.
  std::vector<std::string> sent = Sent();
  for (const auto& r : sent) EXPECT_EQ(r.find("GET /v1/experiments/"), 0u) << r;
  // The question mark arrives as %3F, so "x=1" stays part of the name and does not become a query.
  EXPECT_NE(std::find(sent.begin(), sent.end(), "GET /v1/experiments/tune%3Fx=1"), sent.end());
  // The slash arrives as %2F, so "../clusters" is one segment and does not lead up to the clusters
  // address.
  EXPECT_NE(std::find(sent.begin(), sent.end(), "GET /v1/experiments/..%2Fclusters"), sent.end());
  // An empty manifest with no name argument leaves no experiment to look for, which is why the
  // message quotes an empty name and suggests both ways to supply one.
  Outcome none = Veltrane({"trial-patch", "-e", "/dev/null"});
  EXPECT_NE(none.err.find("experiment \"\" not found, use '-e experiment.yaml' or ensure the experiment is accessible "
                          "via 'kubectl'"),
            std::string::npos)
      << none.err;
}

}  // namespace
}  // namespace veltrane::command
