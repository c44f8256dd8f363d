// The driver end to end: arguments in the commands' grammar, output in every format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/http/testkit/fake_server.h"
#include "platform/proc/command.h"
#include "platform/testutil/git.h"
#include "platform/testutil/paths.h"
#include "platform/testutil/temp_dir.h"

namespace {

using platform::testutil::TempDir;

// Runs the built gather in dir with args (and input on its standard
// input), the shell unset so that the env format writes plain lines.
platform::proc::RunResult Gather(const std::string& dir, std::vector<std::string> args, std::string input = "",
                                 std::vector<std::string> env = {}) {
  platform::proc::Command cmd{.program = std::string(VELTRANE_BINARY_DIR) + "/bin/gather",
                              .args = std::move(args),
                              .dir = dir,
                              .env = {"SHELL="}};
  cmd.env.insert(cmd.env.end(), env.begin(), env.end());
  cmd.input = platform::proc::Input::FromString(std::move(input));
  return platform::proc::Run(platform::core::Background(), cmd);
}

TEST(GatherProgramTest, GathersAndOrdersEverySourceItIsGiven) {
  TempDir d("gather-test");
  d.Write("app/kustomization.yaml", "resources: [svc.yaml]\nnamespace: prod\n");
  d.Write("app/svc.yaml", "apiVersion: v1\nkind: Service\nmetadata:\n  name: web\n");
  d.Write("ns.yaml", "apiVersion: v1\nkind: Namespace\nmetadata:\n  name: prod\n");

  auto r = Gather(d.path(),
                  {"--sort", "-R", "app", "-", "ns.yaml",
                   "data:,apiVersion%3A+apps%2Fv1%0Akind%3A+Deployment%0Ametadata%3A+%7Bname%3A+d%7D"},
                  "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: from-stdin\n");
  ASSERT_FALSE(r.err) << r.error_output;
  EXPECT_EQ(r.output,
            "apiVersion: v1\nkind: Namespace\nmetadata:\n  name: prod\n---\n"
            "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: from-stdin\n---\n"
            "apiVersion: v1\nkind: Service\nmetadata:\n  name: web\n  namespace: prod\n---\n"
            "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: d}\n");

  auto failed = Gather(d.path(), {"oci::x"});
  EXPECT_EQ(failed.error_output, "Error: unknown scheme override: oci::\n");

  // A depth that is no whole number is refused, not read as 0.
  for (const char* depth : {"abc", "2x", ""}) {
    auto refused = Gather(d.path(), {"--depth", depth, "ns.yaml"});
    EXPECT_TRUE(refused.err) << depth;
    EXPECT_EQ(refused.output, "") << depth;
    EXPECT_EQ(refused.error_output, std::string("Error: --depth takes a whole number, not \"") + depth + "\"\n");
  }
  auto level = Gather(d.path(), {"--depth", "1", "ns.yaml"});
  EXPECT_EQ(level.output, "apiVersion: tessold.veltrane.example/v1beta2\nkind: File\npath: ns.yaml\n");
}

TEST(GatherProgramTest, JsonnetProgramsSecretsAndKindsLeftAsTheyAre) {
  TempDir d("gather-test");
  d.Write("lib/names.libsonnet", "{ name(x): 'app-' + x }");
  d.Write("app.jsonnet",
          "local n = import 'names.libsonnet';\n"
          "function(tier='web') { cm: {apiVersion: 'v1', kind: 'ConfigMap', metadata: {name: n.name(tier)}} }\n");
  d.Write("sources.yaml",
          "apiVersion: tessold.veltrane.example/v1beta2\nkind: Jsonnet\nfilename: app.jsonnet\njpath: [lib]\n"
          "topLevelArg: [{name: tier, string: db}]\n---\n"
          "apiVersion: tessold.veltrane.example/v1beta2\nkind: Secret\nsecretName: creds\nliterals: [user=admin]\n---\n"
          "apiVersion: tessold.veltrane.example/v1beta2\nkind: Kubernetes\nnamespace: prod\n");

  auto r = Gather(d.path(), {"--do-not-expand", "Kubernetes", "sources.yaml"});
  ASSERT_FALSE(r.err) << r.error_output;
  EXPECT_EQ(r.output,
            "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: app-db\n---\n"
            "apiVersion: v1\nkind: Secret\nmetadata:\n  name: creds\ndata:\n  user: YWRtaW4=\n---\n"
            "apiVersion: tessold.veltrane.example/v1beta2\nkind: Kubernetes\nnamespace: prod\n");
}

TEST(GatherProgramTest, WritesEveryOutputFormat) {
  TempDir d("gather-test");
  d.Write("cm.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: settings\ndata:\n  b: '2'\n  a: one\n");
  struct Case {
    std::string format, want;
  } cases[] = {
      {"yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: settings\ndata:\n  b: '2'\n  a: one\n"},
      {"json",
       "{\"apiVersion\":\"v1\",\"kind\":\"List\",\"items\":[{\"apiVersion\":\"v1\",\"kind\":\"ConfigMap\","
       "\"metadata\":{\"name\":\"settings\"},\"data\":{\"b\":\"2\",\"a\":\"one\"}}]}\n"},
      {"ndjson",
       "{\"apiVersion\":\"v1\",\"kind\":\"ConfigMap\",\"metadata\":{\"name\":\"settings\"},"
       "\"data\":{\"b\":\"2\",\"a\":\"one\"}}\n"},
      {"name", "configmap/settings\n"},
      {"template={{ .data.a }}\n", "one\n"},
      {"columns=KIND:kind,apiVersion", "KIND        APIVERSION\nConfigMap   v1\n"},
      {"csv=NAME:metadata/name,A:data/a", "NAME,A\nsettings,one\n"},
      {"env", "a='one'\nb='2'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    auto r = Gather(d.path(), {"-o", c.format, "cm.yaml"});
    ASSERT_FALSE(r.err) << r.error_output;
    EXPECT_EQ(r.output, c.want);
  }
  auto r = Gather(d.path(), {"--output=wide", "cm.yaml"});
  EXPECT_TRUE(r.err);
  EXPECT_EQ(r.error_output, "Error: unknown format: wide\n");
}

// Entries a shell cannot take are left out, each with one warning naming
// its key; the rest is written single-quoted.
TEST(GatherProgramTest, EnvOutputSkipsWhatAShellCannotTake) {
  TempDir d("gather-test");
  d.Write("cm.yaml",
          "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: app\ndata:\n  app.properties: x=1\n"
          "  script: |\n    line one\n    line two\n  my-key: v\n  GOOD: \"it's\"\n");
  auto r = Gather(d.path(), {"-o", "env", "cm.yaml"});
  ASSERT_FALSE(r.err) << r.error_output;
  EXPECT_EQ(r.output, "GOOD='it'\\''s'\n");
  EXPECT_EQ(r.error_output,
            "Warning: ConfigMap app: key \"app.properties\" holds a \".\": skipped\n"
            "Warning: ConfigMap app: key \"my-key\" is not a shell variable name: skipped\n"
            "Warning: ConfigMap app: key \"script\" has a value with a line break: skipped\n");
}

// Content from a repository or a download never makes kustomize (here
// kubectl's) read a local folder or clone a local repository, and a
// submodule cannot bring a local repository into a checkout.
TEST(GatherProgramTest, RemoteContentReachesNoLocalFilesThroughKustomizeOrSubmodules) {
  using platform::testutil::CommitAll;
  using platform::testutil::RunGit;
  TempDir d("gather-test");
  // What must never be read: a local base and a local repository.
  d.Write("private/kustomization.yaml", "resources: [secret.yaml]\n");
  d.Write("private/secret.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: private\n");
  d.Write("private-repo/dir/kustomization.yaml", "resources: [cm.yaml]\n");
  d.Write("private-repo/dir/cm.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: private-repo\n");
  CommitAll(d.path() + "/private-repo");

  std::string up;  // enough "../" to climb from any checkout to the root
  for (int i = 0; i < 12; ++i) up += "../";
  struct Case {
    std::string label, kustomization, error;
  } cases[] = {
      {"a base outside the checkout", "resources: ['" + up + d.path().substr(1) + "/private']\n",
       "/private\" (in resources of "},
      {"a local repository by URL", "resources: ['file://" + d.path() + "/private-repo//dir']\n",
       "file://" + d.path() + "/private-repo//dir\" (in resources of "},
      {"a generator's file outside",
       "configMapGenerator:\n- name: g\n  files: [" + up + d.path().substr(1) + "/private/secret.yaml]\n",
       "/private/secret.yaml\" (in configMapGenerator of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The argument grammar keeps a repository address ending in ".git".
    TempDir dir("gather-hostile");
    const std::string repo = dir.path() + "/r.git";
    dir.Write("r.git/kustomization.yaml", c.kustomization);
    CommitAll(repo);
    auto r = Gather(d.path(), {"git::file://" + repo});
    EXPECT_TRUE(r.err);
    EXPECT_EQ(r.output.find("private"), std::string::npos) << r.output;
    EXPECT_NE(r.error_output.find("refusing the Kustomize source found in git repository file://" + repo),
              std::string::npos)
        << r.error_output;
    EXPECT_NE(r.error_output.find(c.error), std::string::npos) << r.error_output;
  }

  // A downloaded Kustomize document whose root reads as a host name but
  // cleans to a local folder.
  platform::http::testkit::FakeServer fake;
  ASSERT_FALSE(fake.Start());
  fake.On("GET", "/k.yaml",
          {.body = "apiVersion: tessold.veltrane.example/v1beta2\nkind: Kustomize\nroot: a.b/../private\n"});
  auto r = Gather(d.path(), {fake.URL() + "/k.yaml"});
  EXPECT_TRUE(r.err);
  EXPECT_EQ(r.output.find("private"), std::string::npos) << r.output;
  EXPECT_NE(r.error_output.find("refusing the Kustomize source found in " + fake.URL() +
                                "/k.yaml: remote content may not name local files"),
            std::string::npos)
      << r.error_output;

  // A submodule naming the local repository, with a git configured (as
  // older ones were by default) to let submodules fetch local files.
  TempDir outer_dir("gather-hostile");
  const std::string outer = outer_dir.path() + "/o.git";
  outer_dir.Write("o.git/keep.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: outer\n");
  CommitAll(outer);
  RunGit(outer, {"-c", "protocol.file.allow=always", "submodule", "add", "--quiet",
                 "file://" + d.path() + "/private-repo", "sub"});
  RunGit(outer, {"commit", "--quiet", "-m", "sub"});
  const std::string permissive = d.Write("gitconfig", "[protocol \"file\"]\n\tallow = always\n");
  r = Gather(d.path(), {"-R", "git::file://" + outer}, "", {"GIT_CONFIG_GLOBAL=" + permissive});
  EXPECT_TRUE(r.err);
  EXPECT_EQ(r.output.find("private-repo"), std::string::npos) << r.output;
  // git's own words for the failed step come first, then the step.
  const size_t line = r.error_output.find("Error: git submodule: exit status ");
  ASSERT_NE(line, std::string::npos) << r.error_output;
  EXPECT_GT(line, 0u) << r.error_output;
  EXPECT_NE(r.error_output.find("transport 'file' not allowed"), std::string::npos) << r.error_output;
}

}  // namespace
