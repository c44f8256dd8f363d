#include "tessold/pkg/jsonnet/jsonnet_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/kyaml/stream.h"
#include "platform/proc/command.h"
#include "platform/testutil/env.h"
#include "platform/testutil/git.h"
#include "platform/testutil/temp_dir.h"
#include "tessold/pkg/jsonnet/bundler.h"

namespace tessold::jsonnet {
namespace {

namespace fs = std::filesystem;
using platform::testutil::CommitAll;
using platform::testutil::ScopedEnv;
using platform::testutil::TempDir;

// Runs the test body inside dir, as the reader looks at the working directory.
class InDir {
 public:
  explicit InDir(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~InDir() { fs::current_path(old_); }

 private:
  fs::path old_;
};

std::string Yaml(const kyaml::Nodes& nodes) { return kyaml::WriteStream(nodes); }

TEST(JsonnetOutputTest, ListsResourcesAndMapsOfNamedDocuments) {
  struct Case {
    std::string json;
    std::string yaml;
  };
  const Case cases[] = {
      {R"([{"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"a"},"data":{"n":"123"}},
           {"apiVersion":"v1","kind":"Service","metadata":{"name":"b"}}])",
       "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: a\ndata:\n  n: \"123\"\n---\n"
       "apiVersion: v1\nkind: Service\nmetadata:\n  name: b\n"},
      {R"({"apiVersion":"v1","kind":"Service","metadata":{"name":"one"}})",
       "apiVersion: v1\nkind: Service\nmetadata:\n  name: one\n"},
      {R"({"kind":"List","items":[{"kind":"Service","metadata":{"name":"x"}}]})",
       "kind: Service\nmetadata:\n  name: x\n"},
      {R"({"web":{"kind":"Deployment","metadata":{"name":"w"}},"db":{"kind":"Service","metadata":{"name":"d"}}})",
       "# Source: web\nkind: Deployment\nmetadata:\n  name: w\n---\n# Source: db\nkind: Service\nmetadata:\n  name: "
       "d\n"},
      // A kind without a name is no resource, so its members are documents.
      {R"({"kind":{"kind":"Secret","metadata":{"name":"s"}}})", "# Source: kind\nkind: Secret\nmetadata:\n  name: s\n"},
  };
  for (const Case& c : cases) {
    auto nodes = ParseOutput(c.json);
    ASSERT_TRUE(nodes) << nodes.error().Message();
    EXPECT_EQ(Yaml(*nodes), c.yaml) << c.json;
    for (size_t i = 0; i < nodes->size(); i++) {
      EXPECT_EQ(kyaml::GetAnnotation(*nodes->at(i), kyaml::kIndexAnnotation), std::to_string(i));
      EXPECT_EQ(kyaml::GetAnnotation(*nodes->at(i), kyaml::kPathAnnotation), "");
    }
  }
  for (std::string_view bad : {R"("text")", "12", "true", "null"}) {
    auto nodes = ParseOutput(bad);
    ASSERT_FALSE(nodes) << bad;
    EXPECT_EQ(nodes.error().Message(), "expected JSON object or list");
  }
  EXPECT_FALSE(ParseOutput(R"({"a": "not a document"})"));
}

TEST(JsonnetReaderTest, EvaluatesWithImportsSearchOrderAndParameters) {
  TempDir d;
  d.Write("a/lib.libsonnet", "{ from: 'a' }");
  d.Write("b/lib.libsonnet", "{ from: 'b' }");
  d.Write("b/only-b.libsonnet", "{ b: true }");
  d.Write("env/envlib.libsonnet", "{ env: 'yes' }");
  d.Write("prog/local.libsonnet", "{ near: 'beside the program' }");
  d.Write("it's/replicas.jsonnet", "2 + 1");
  d.Write("greeting.txt", "hello");
  std::string main = d.Write("prog/main.jsonnet", R"(
local lib = import 'lib.libsonnet';
local envlib = import 'envlib.libsonnet';
local b = import 'only-b.libsonnet';
local here = import 'local.libsonnet';
function(replicas, tier='none') {
  apiVersion: 'apps/v1', kind: 'Deployment',
  metadata: { name: std.extVar('name'), labels: { tier: tier, from: lib.from, env: envlib.env, near: here.near } },
  spec: { replicas: replicas, paused: b.b, greeting: std.extVar('greeting') },
}
)");
  const core::Environment env{{"JSONNET_PATH", d.path() + "/env"}};
  InDir in(d.path());
  api::Jsonnet kind{.filename = main,
                    .jsonnet_path = {d.path() + "/a", d.path() + "/b"},
                    .external_variables = {{.name = "name", .string = "web"},
                                           {.name = "greeting", .string_file = d.path() + "/greeting.txt"},
                                           {.name = "unused"}},
                    .top_level_arguments = {{.name = "replicas", .code_file = d.path() + "/it's/replicas.jsonnet"},
                                            {.name = "tier", .code = "'front' + 'end'"}}};
  auto r = NewJsonnetReader(kind, env);
  auto nodes = r->Read();
  ASSERT_TRUE(nodes) << nodes.error().Message();
  EXPECT_EQ(Yaml(*nodes),
            "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  labels:\n"
            "    env: yes\n    from: a\n    near: beside the program\n    tier: frontend\n  name: web\n"
            "spec:\n  greeting: hello\n  paused: true\n  replicas: 3\n");

  // Confined to the program's own folder, the library folders are out of sight.
  r = NewJsonnetReader(kind, env);
  r->allow_path = [&](const std::string& p) { return p.starts_with(d.path() + "/prog/"); };
  auto confined = r->Read();
  ASSERT_FALSE(confined);
  EXPECT_NE(confined.error().Message().find(
                "couldn't open import \"envlib.libsonnet\": no match locally or in the Jsonnet library paths\n"),
            std::string::npos)
      << confined.error().Message();
}

TEST(JsonnetReaderTest, ProgramTextsAndTheirErrors) {
  auto ok = NewJsonnetReader({.code = "[{kind: 'Namespace', metadata: {name: std.extVar('n')}}]",
                              .external_variables = {{.name = "n", .code = "'x' + 'y'"}}})
                ->Read();
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(Yaml(*ok), "kind: Namespace\nmetadata:\n  name: xy\n");

  auto failed = NewJsonnetReader({.code = "error 'boom'"})->Read();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with("RUNTIME ERROR: boom\n\t<cmdline>:1:1-13"))
      << failed.error().Message();

  auto empty = NewJsonnetReader({})->Read();
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().Message().find("<empty>"), std::string::npos) << empty.error().Message();

  auto text = NewJsonnetReader({.code = "'just text'"})->Read();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().Message(), "expected JSON object or list");
}

// A git repository holding one library, as a package source.
std::string LibraryRepo(const TempDir& d) {
  std::string repo = d.path() + "/upstream";
  d.Write("upstream/lib/k.libsonnet", "{ name: 'from-package' }");
  CommitAll(repo, "lib");
  return repo;
}

TEST(JsonnetBundlerTest, PresentPackagesAreUsedAndRefreshFetchesFromGit) {
  TempDir d;
  std::string repo = LibraryRepo(d);
  d.Write("project/jsonnetfile.json", R"({"version": 1, "dependencies": [
    {"source": {"git": {"remote": "file://)" +
                                          repo + R"(", "subdir": "lib"}}, "version": "main"}]})");
  d.Write("project/vendor/lib/k.libsonnet", "{ name: 'already-vendored' }");
  InDir in(d.path() + "/project");
  const std::string program = "[{kind: 'ConfigMap', metadata: {name: (import 'lib/k.libsonnet').name}}]";

  // The package folder exists: the bundler does not run, imports resolve from it.
  auto present = NewJsonnetReader({.code = program})->Read();
  ASSERT_TRUE(present) << present.error().Message();
  EXPECT_EQ(Yaml(*present), "kind: ConfigMap\nmetadata:\n  name: already-vendored\n");

  // The package folder exists but lacks the package: without refresh the
  // bundler does not run and the import fails; with refresh and no lock
  // file, the package is fetched. The short link "lib" is free again and
  // points at the full name.
  fs::remove_all("vendor/lib");
  EXPECT_FALSE(NewJsonnetReader({.code = program})->Read());
  auto fetched = NewJsonnetReader({.code = program, .jsonnet_bundler_refresh = true})->Read();
  ASSERT_TRUE(fetched) << fetched.error().Message();
  EXPECT_EQ(Yaml(*fetched), "kind: ConfigMap\nmetadata:\n  name: from-package\n");
  EXPECT_TRUE(fs::is_symlink("vendor/lib"));
  std::string full = "vendor/" + repo.substr(1) + "/lib/k.libsonnet";
  EXPECT_TRUE(fs::exists(full)) << full;
  EXPECT_TRUE(fs::is_directory("vendor/.tmp"));
  EXPECT_TRUE(fs::is_empty("vendor/.tmp"));
}

TEST(JsonnetBundlerTest, RecordedSumsAreCheckedAndNoHookRuns) {
  TempDir d;
  std::string repo = LibraryRepo(d);
  // A hook that would mark the run if git ran it on checkout.
  d.Write("hooks/post-checkout", "#!/bin/sh\ntouch " + d.path() + "/hook-ran\n");
  fs::permissions(d.path() + "/hooks/post-checkout", fs::perms::owner_all);
  d.Write("gitconfig", "[core]\n\thooksPath = " + d.path() + "/hooks\n");
  ScopedEnv global("GIT_CONFIG_GLOBAL", (d.path() + "/gitconfig").c_str());

  std::string source =
      R"({"source": {"git": {"remote": "file://)" + repo + R"(", "subdir": "lib"}}, "version": "main")";
  d.Write("project/jsonnetfile.json", R"({"dependencies": [)" + source + "}]}");
  InDir in(d.path() + "/project");
  auto sum = DirectorySum(repo + "/lib");
  ASSERT_TRUE(sum) << sum.error().Message();

  struct Case {
    std::string recorded;
    std::string error;  // empty: fetched
  };
  const Case cases[] = {
      {"AAAAbogus", "checksum mismatch for file://" + repo + ": recorded AAAAbogus, fetched " + *sum},
      {*sum, ""},
  };
  for (const Case& c : cases) {
    fs::remove_all("vendor");
    d.Write("project/jsonnetfile.lock.json", R"({"dependencies": [)" + source + R"(, "sum": ")" + c.recorded + "\"}]}");
    auto r = NewJsonnetReader({.code = "{kind: 'List', items: []}", .jsonnet_bundler_refresh = true})->Read();
    std::string package = "vendor/" + repo.substr(1) + "/lib";
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_TRUE(fs::exists(package + "/k.libsonnet"));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.error);
      EXPECT_FALSE(fs::exists(package));
    }
    EXPECT_TRUE(fs::is_empty("vendor/.tmp"));
  }
  EXPECT_FALSE(fs::exists(d.path() + "/hook-ran"));
}

TEST(JsonnetBundlerTest, LocalSourcesLinkAndOtherSourcesAreRefused) {
  TempDir d;
  d.Write("mylib/m.libsonnet", "{ v: 'local' }");
  d.Write("project/jsonnetfile.json",
          R"({"dependencies": [{"source": {"local": {"directory": "../mylib"}}, "version": ""}]})");
  InDir in(d.path() + "/project");
  auto r = NewJsonnetReader({.code = "{kind: 'Namespace', metadata: {name: (import 'mylib/m.libsonnet').v}}",
                             .jsonnet_bundler_package_home = "deps"})
               ->Read();
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(Yaml(*r), "kind: Namespace\nmetadata:\n  name: local\n");

  struct Case {
    std::string file;
    std::string error;
  };
  const Case cases[] = {
      {R"({"dependencies": [{"source": {"http": {"url": "https://example.com/x.tgz"}}}]})",
       "package source \"http\" is not taken (only git and local sources are)"},
      {R"({"dependencies": [{"source": {"local": {"directory": "../mylib"}}, "name": "../../escape"}]})",
       "package name \"../../escape\" is not a plain path below the package directory"},
      {R"({"dependencies": [{"source": {"git": {"remote": "--upload-pack=touch /tmp/x"}}}]})",
       "must not begin with \"-\""},
      // The ext transport would run the command the remote names.
      {R"({"dependencies": [{"source": {"git": {"remote": "ext::sh -c touch% )" + d.Path("owned") + R"("}}}]})",
       "git fetch: exit status 128"},
      // git's failure, with the credential of the address left out.
      {R"({"dependencies": [{"source": {"git": {"remote": "https://robot:s3cr3t-token@127.0.0.1:1/org/lib.git"}}}]})",
       "git fetch: exit status 128"},
  };
  // Even where the user's settings allow the ext transport.
  d.Write("gitconfig", "[protocol \"ext\"]\n\tallow = always\n");
  ScopedEnv global("GIT_CONFIG_GLOBAL", d.Path("gitconfig").c_str());
  for (const Case& c : cases) {
    d.Write("project/jsonnetfile.json", c.file);
    auto bad = NewJsonnetReader({.code = "{}", .jsonnet_bundler_refresh = true})->Read();
    ASSERT_FALSE(bad) << c.file;
    EXPECT_NE(bad.error().Message().find(c.error), std::string::npos) << bad.error().Message();
    if (const auto* exit = platform::core::As<platform::proc::ExitError>(bad.error())) {
      EXPECT_NE(exit->error_output().find("fatal: "), std::string::npos) << exit->error_output();
      EXPECT_EQ(exit->error_output().find("s3cr3t-token"), std::string::npos) << exit->error_output();
    }
    EXPECT_EQ(bad.error().Message().find("s3cr3t-token"), std::string::npos) << bad.error().Message();
  }
  EXPECT_FALSE(fs::exists(d.Path("owned"))) << "a remote ran a command";
}

}  // namespace
}  // namespace tessold::jsonnet
