// patch end to end: the built program against the fake service, with the
// real kubectl talking to the fake Kubernetes API server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pkg/command/posted_messages_test_util.h"
#include "pkg/command/resources/workloads/program_test_util.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/proc/command.h"
#include "platform/yaml/convert.h"
#include "tests/fakes/kube/api_server.h"

namespace veltrane::command {
namespace {

namespace fake = tests::fakes::service;
namespace fs = std::filesystem;
using platform::value::Value;
using resources::workloads::testing::Outcome;

constexpr const char* kStrategic = "application/strategic-merge-patch+json";
constexpr const char* kMerge = "application/merge-patch+json";

constexpr const char* kWebPatch =
    R"({"spec":{"template":{"spec":{"containers":[{"name":"app","resources":{"requests":{"cpu":"250m"}}}]}}}})";
constexpr const char* kApiPatch =
    R"({"metadata":{"labels":{"tier":null}},"spec":{"template":{"spec":{"containers":[{"name":"app","image":"api:2"}]}}}})";

std::string Deployment(const std::string& name, const std::string& ns) {
  return "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: " + name + "\n  namespace: " + ns +
         "\n  labels:\n    tier: front\nspec:\n  replicas: 1\n  template:\n    spec:\n      containers:\n"
         "      - name: app\n        image: " +
         name + ":1\n      - name: sidecar\n        image: proxy:1\n";
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A patch document as the fake service writes it.
std::string AsSent(const std::string& json) { return *platform::json::Write(*platform::json::Parse(json)); }

Value PatchOf(const std::string& api_version, const std::string& kind, const std::string& name, const std::string& type,
              const std::string& json) {
  return Value::MakeMap({{"patchTarget", Value::MakeMap({{"apiVersion", Value::String(api_version)},
                                                         {"kind", Value::String(kind)},
                                                         {"name", Value::String(name)}})},
                         {"patchType", Value::String(type)},
                         {"patch", *platform::json::Parse(json)}});
}

class PatchTest : public resources::workloads::testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_FALSE(kube_.Start());
    ASSERT_FALSE(kube2_.Start());
    for (const char* n : {"web", "api"}) ASSERT_FALSE(kube_.Add(Deployment(n, "shop")));
    ASSERT_FALSE(kube2_.Add(Deployment("db", "data")));
    fs::create_directories(home_ / "k1");
    fs::create_directories(home_ / "k2");
    kubeconfig_ = kube_.WriteKubeconfig((home_ / "k1").string(), "shop");
    kubeconfig2_ = kube2_.WriteKubeconfig((home_ / "k2").string(), "data");
    fake_.Seed([](fake::State& s) {
      struct W {
        const char *cluster, *ns, *name, *rec;
      } workloads[] = {{"c1", "shop", "web", "1700000001"},
                       {"c1", "shop", "api", "1700000002"},
                       {"c2", "data", "db", "1700000003"},
                       {"c3", "ops", "tool", "1700000004"}};
      for (const W& w : workloads) {
        Value v = fake::MakeWorkload(w.cluster, "deployments", w.ns, w.name);
        s.AddWorkload(v);
        s.AddRecommendation(fake::MakeRecommendation(v, w.rec, "Ready"));
      }
      Value web = fake::MakeWorkload("c1", "deployments", "shop", "web");
      s.AddRecommendation(fake::MakeRecommendation(web, "1700000009", "Applied"));
      s.recommendation_patches["c1/shop/deployments/web/1700000001"] =
          Value::MakeList({PatchOf("apps/v1", "Deployment", "web", kStrategic, kWebPatch)});
      s.recommendation_patches["c1/shop/deployments/web/1700000009"] =
          Value::MakeList({PatchOf("apps/v1", "Deployment", "web", kStrategic, R"({"spec":{"replicas":7}})")});
      s.recommendation_patches["c1/shop/deployments/api/1700000002"] =
          Value::MakeList({PatchOf("apps/v1", "Deployment", "api", kMerge, kApiPatch)});
      s.recommendation_patches["c2/data/deployments/db/1700000003"] =
          Value::MakeList({PatchOf("apps/v1", "Deployment", "db", kStrategic, R"({"spec":{"replicas":2}})")});
      s.recommendation_patches["c3/ops/deployments/tool/1700000004"] =
          Value::MakeList({PatchOf("apps/v1", "Deployment", "tool", kStrategic, R"({"spec":{"replicas":2}})")});
    });
  }

  void SetPatches(const std::string& key, Value patches) {
    fake_.Seed([&](fake::State& s) { s.recommendation_patches[key] = std::move(patches); });
  }

  std::vector<std::string> Posted() { return PostedMessages(fake_); }

  std::string Image(const tests::fakes::kube::FakeAPIServer& kube, const std::string& ns, const std::string& name,
                    const std::string& container = "app") {
    Value d = kube.Find("apps/v1", "Deployment", ns, name);
    for (const Value& c :
         d.AsMap().Find("spec")->AsMap().Find("template")->AsMap().Find("spec")->AsMap().Find("containers")->AsList()) {
      if (c.AsMap().Find("name")->AsString() == container) return *platform::json::Write(c);
    }
    return "";
  }

  // What `kubectl patch --local` makes of a manifest.
  Value KubectlLocal(const std::string& file, const std::string& type, const std::string& patch) {
    platform::proc::Command cmd{.program = "kubectl",
                                .args = {"patch", "--local", "-f", file, "--type", type, "-p", patch, "-o", "json"}};
    auto r = platform::proc::Run(platform::core::Background(), cmd);
    EXPECT_FALSE(r.err) << r.error_output;
    return *platform::json::Parse(r.output);
  }

  tests::fakes::kube::FakeAPIServer kube_;
  tests::fakes::kube::FakeAPIServer kube2_;
  std::string kubeconfig_, kubeconfig2_;
};

TEST_F(PatchTest, RefusesAnUnfilteredRun) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"patch"}, {"patch", "--recommendation", "1700000001"}}) {
    Outcome o = Veltrane(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("refusing to patch all recommendations"), std::string::npos) << o.err;
    EXPECT_TRUE(fake_.Requests().empty());
  }
}

TEST_F(PatchTest, StandardInputIsNeverRewrittenInPlace) {
  Outcome o = Veltrane({"patch", "--cluster", "c1", "--in-place", "-"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("cannot rewrite standard input in place"), std::string::npos) << o.err;
  EXPECT_TRUE(fake_.Requests().empty());
  EXPECT_FALSE(fs::exists(home_ / "shop"));
}

TEST_F(PatchTest, FlagsThatExcludeEachOther) {
  std::vector<std::vector<std::string>> pairs = {{"-d", "out", "--in-place"},
                                                 {"-d", "out", "-o", "json"},
                                                 {"-d", "out", "--dry-run", "server"},
                                                 {"-d", "out", "--skip-apply"},
                                                 {"-f", "a.yaml", "-d", "out"},
                                                 {"-f", "a.yaml", "-o", "yaml"},
                                                 {"-f", "a.yaml", "--dry-run", "client"},
                                                 {"-f", "a.yaml", "--skip-apply"}};
  for (const auto& pair : pairs) {
    std::vector<std::string> args{"patch", "--cluster", "c1"};
    args.insert(args.end(), pair.begin(), pair.end());
    Outcome o = Veltrane(args);
    EXPECT_EQ(o.status, 1) << pair[0] << " " << pair[2];
    EXPECT_NE(o.err.find("none of the others can be"), std::string::npos) << o.err;
  }
  EXPECT_TRUE(fake_.Requests().empty());
}

TEST_F(PatchTest, PatchesTheClusterAndPostsTheOutcome) {
  Outcome o = Veltrane({"patch", "--cluster", "c1", "--kubeconfig", kubeconfig_});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(Sent("GET")[0].find("state=Ready"), std::string::npos);
  EXPECT_EQ(Sent("GET")[0].find("state=Applied"), std::string::npos);
  // Strategic merge by container name; the merge patch replaced the list
  // and removed the label.
  EXPECT_EQ(Image(kube_, "shop", "web"), R"({"image":"web:1","name":"app","resources":{"requests":{"cpu":"250m"}}})");
  EXPECT_EQ(Image(kube_, "shop", "web", "sidecar"), R"({"image":"proxy:1","name":"sidecar"})");
  EXPECT_EQ(Image(kube_, "shop", "api"), R"({"image":"api:2","name":"app"})");
  EXPECT_EQ(Image(kube_, "shop", "api", "sidecar"), "");
  EXPECT_EQ(Posted(), (std::vector<std::string>{
                          R"(c1/shop/deployments/api/1700000002: {"messages":[{"reason":"ApplierSuccess"}]})",
                          R"(c1/shop/deployments/web/1700000001: {"messages":[{"reason":"ApplierSuccess"}]})"}));
  // kubectl's own lines reach the output.
  EXPECT_NE(o.out.find("deployment.apps/web patched"), std::string::npos) << o.out;

  // A named recommendation widens the states and handles only that one.
  fake_.ForgetRequests();
  o = Veltrane({"patch", "--cluster", "c1", "--recommendation", "1700000009", "--kubeconfig", kubeconfig_});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(Sent("GET")[0].find("state=Ready&state=Generated&state=Applied&state=Inactive"), std::string::npos)
      << Sent("GET")[0];
  EXPECT_EQ(Count("GET", "/v3/workloads/c1/shop/deployments/web/recommendations/1700000009/patches"), 1u);
  EXPECT_EQ(Count("GET", "/v3/workloads/c1/shop/deployments/api/"), 0u);
  EXPECT_EQ(
      kube_.Find("apps/v1", "Deployment", "shop", "web").AsMap().Find("spec")->AsMap().Find("replicas")->AsString(),
      "7");
}

// In trace mode each run of kubectl is logged with its arguments and exit
// status, and each request to the service once: the identifiers in the
// access records are those the service received, each one time.
TEST_F(PatchTest, TraceModeLogsEveryRunOfKubectlAndEveryRequestOnce) {
  Outcome o = Veltrane({"patch", "--cluster", "c1", "--kubeconfig", kubeconfig_}, {"TRACE=1"});
  ASSERT_EQ(o.status, 0) << o.err;
  std::vector<std::string> runs, logged_ids;
  std::istringstream lines(o.err);
  for (std::string line; std::getline(lines, line);) {
    auto record = platform::json::Parse(line);
    if (!record || !record->IsMap()) continue;
    if (const Value* exec = record->AsMap().Find("execRequest")) {
      std::string args;
      for (const auto& a : exec->AsMap().Find("args")->AsList())
        args += (args.empty() ? "" : " ") + std::string(a.AsString());
      runs.push_back(args.substr(0, args.find(" -p ")) + " => " +
                     std::string(record->AsMap().Find("message")->AsString()));
    }
    // What a response cache served never reached the service.
    const Value* resp = record->AsMap().Find("httpResponse");
    if (resp && resp->AsMap().Find("cached")) continue;
    if (const Value* req = record->AsMap().Find("httpRequest")) {
      logged_ids.emplace_back(req->AsMap().Find("requestID")->AsString());
    }
  }
  ASSERT_EQ(runs.size(), 2u) << o.err;
  for (const std::string& run : runs) {
    EXPECT_TRUE(run.starts_with("kubectl ")) << run;
    EXPECT_NE(run.find(" patch "), std::string::npos) << run;
    EXPECT_TRUE(run.ends_with(" => Exit Code: 0")) << run;
  }
  std::vector<std::string> sent_ids;
  for (const auto& r : fake_.Requests()) sent_ids.emplace_back(r.header.Get("X-Request-Id"));
  std::sort(logged_ids.begin(), logged_ids.end());
  std::sort(sent_ids.begin(), sent_ids.end());
  EXPECT_EQ(logged_ids, sent_ids) << o.err;
  EXPECT_EQ(std::adjacent_find(sent_ids.begin(), sent_ids.end()), sent_ids.end());
}

// The first cluster met takes the default kubectl settings; the others are
// refused (the hint only the first time), run nothing and get no status.
TEST_F(PatchTest, ClustersWithoutSettingsAreRefused) {
  Outcome o = Veltrane({"patch", "--resource", "deployments", "--kubeconfig", kubeconfig_});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err,
            "Unable to patch cluster \"c2\". Use '--cluster' to filter recommendations.\n"
            " Alternately, you can specify per-cluster configuration using '--cluster-context c2=CONTEXT' and/or "
            "'--cluster-kubeconfig c2=FILE'\n"
            "Unable to patch cluster \"c3\". Use '--cluster' to filter recommendations.\n");
  std::vector<std::string> posted = Posted();
  ASSERT_EQ(posted.size(), 2u);
  for (const auto& p : posted) EXPECT_TRUE(p.starts_with("c1/")) << p;

  // A kubeconfig per cluster, and a context per cluster from one file.
  fake_.Seed([](fake::State& s) { s.recommendation_messages.clear(); });
  o = Veltrane({"patch", "--resource", "deployments", "--kubeconfig", kubeconfig_, "--cluster-kubeconfig",
                "c2=" + kubeconfig2_, "--cluster-context", "c3=missing-context"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(
      kube2_.Find("apps/v1", "Deployment", "data", "db").AsMap().Find("spec")->AsMap().Find("replicas")->AsString(),
      "2");
  EXPECT_NE(o.err.find("context \"missing-context\" does not exist"), std::string::npos) << o.err;
  posted = Posted();
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(posted[2], R"(c2/data/deployments/db/1700000003: {"messages":[{"reason":"ApplierSuccess"}]})");
  EXPECT_TRUE(posted[3].starts_with(
      R"(c3/ops/deployments/tool/1700000004: {"messages":[{"details":[{"message":"exit status 1"}],"message":"Failed to apply using 'kubectl patch'.","reason":"ApplierFailure"}]})"))
      << posted[3];
}

TEST_F(PatchTest, FailedPatchesArePostedAndFailTheRun) {
  // A target the cluster lacks, and one whose name kubectl must never see.
  SetPatches("c1/shop/deployments/web/1700000001",
             Value::MakeList({PatchOf("apps/v1", "Deployment", "gone", kStrategic, "{}"),
                              PatchOf("apps/v1", "Deployment", "web --all", kStrategic, "{}"),
                              PatchOf("apps/v1", "Deployment", "web", kStrategic, kWebPatch)}));
  Outcome o = Veltrane({"patch", "--cluster", "c1", "--kubeconfig", kubeconfig_});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("Error: Failed to apply using 'kubectl patch'.\n"
                       "Deployment/gone of c1/shop/deployments/web/1700000001: exit status 1\n"
                       "Deployment/web --all of c1/shop/deployments/web/1700000001: refusing to patch a target with "
                       "the name \"web --all\""),
            std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find("Error from server (NotFound)"), std::string::npos) << "kubectl's own message\n" << o.err;
  EXPECT_EQ(
      Posted(),
      (std::vector<std::string>{
          R"(c1/shop/deployments/api/1700000002: {"messages":[{"reason":"ApplierSuccess"}]})",
          R"(c1/shop/deployments/web/1700000001: {"messages":[{"details":[{"message":"exit status 1"},{"message":"refusing to patch a target with the name \"web --all\""}],"message":"Failed to apply using 'kubectl patch'.","reason":"ApplierFailure"}]})"}));
  EXPECT_NE(Image(kube_, "shop", "web").find("250m"), std::string::npos) << "the later patch still ran";

  // Without posting, the first failure ends the run.
  fake_.Seed([](fake::State& s) { s.recommendation_messages.clear(); });
  for (std::vector<std::string> flag : {std::vector<std::string>{"--skip-apply"}, {"--dry-run", "server"}}) {
    std::vector<std::string> args{"patch", "--cluster", "c1", "--kubeconfig", kubeconfig_};
    args.insert(args.end(), flag.begin(), flag.end());
    o = Veltrane(args);
    EXPECT_EQ(o.status, 1) << flag[0];
    EXPECT_NE(o.err.find("Failed to apply using 'kubectl patch'."), std::string::npos) << o.err;
    EXPECT_TRUE(Posted().empty()) << flag[0];
  }
  bool dry = false;
  for (const auto& r : kube_.Requests())
    dry = dry || (r.method == "PATCH" && r.target.find("dryRun=All") != std::string::npos);
  EXPECT_TRUE(dry);
}

TEST_F(PatchTest, YAMLOutputSeparatesTheRuns) {
  Outcome o = Veltrane({"patch", "--cluster", "c1", "--kubeconfig", kubeconfig_, "-o", "yaml", "--dry-run", "client"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.out.starts_with("---\napiVersion: apps/v1\nkind: Deployment\n")) << o.out;
  EXPECT_EQ(o.out.find("\n---\napiVersion: apps/v1\n") != std::string::npos, true) << o.out;
  EXPECT_TRUE(Posted().empty());
}

TEST_F(PatchTest, PatchFiles) {
  fs::path out = home_ / "out";
  Outcome o = Veltrane({"patch", "--cluster", "c1", "-d", out.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Read(out / "Deployment_web.json"), AsSent(kWebPatch));
  EXPECT_EQ(Read(out / "Deployment_api.json"), AsSent(kApiPatch));
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(Posted().empty());
  EXPECT_TRUE(kube_.Requests().empty());

  o = Veltrane({"patch", "--resource", "deployments", "-d", out.string(), "--filename-pattern",
                "{ClusterName}/{Namespace}/{Kind}_{Name}.json"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Read(out / "c2" / "data" / "Deployment_db.json"), R"({"spec":{"replicas":2}})");

  // Two patches for one file: the second is refused, the first stays.
  fs::path collide = home_ / "collide";
  o = Veltrane({"patch", "--cluster", "c1", "-d", collide.string(), "--filename-pattern", "{Namespace}.json"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("the patches of Deployment/web of c1/shop/deployments/web/1700000001 and Deployment/api of "
                       "c1/shop/deployments/api/1700000002 would both be written to \"" +
                       (collide / "shop.json").string() + "\""),
            std::string::npos)
      << o.err;
  EXPECT_EQ(Read(collide / "shop.json"), AsSent(kWebPatch));
}

// Handlers called from several tasks at once share one lock: every file is
// written once and whole.
TEST_F(PatchTest, ConcurrentScanWritesEveryFile) {
  fs::path out = home_ / "many";
  Outcome o = Veltrane({"patch", "--resource", "deployments", "--concurrency", "3", "--chunk-size", "1", "-d",
                        out.string(), "--filename-pattern", "{ClusterName}_{Name}.json"});
  ASSERT_EQ(o.status, 0) << o.err;
  for (const char* f : {"c1_web.json", "c1_api.json", "c2_db.json", "c3_tool.json"}) {
    EXPECT_FALSE(Read(out / f).empty()) << f;
  }
}

// Names from the service never leave the directory.
TEST_F(PatchTest, HostilePatchFileNamesAreRefused) {
  struct Case {
    std::string name, pattern, want;
  } cases[] = {
      {"../../escaped", "{Kind}_{Name}.json", "Name \"../../escaped\" holds a path separator"},
      {"..", "{Name}", "Name \"..\" holds \"..\""},
      {"-rf", "{Name}.json", "Name \"-rf\" holds a leading \"-\""},
      {"web", "../{Name}.json", "lies outside the directory"},
      // Escape sequences and line breaks never reach a file name.
      {"web\x1b]0;title\x07", "{Name}.json", "holds a control character"},
      {"web\nx", "{Name}.json", "holds a control character"},
  };
  for (const Case& c : cases) {
    SetPatches("c1/shop/deployments/web/1700000001",
               Value::MakeList({PatchOf("apps/v1", "Deployment", c.name, kStrategic, "{}")}));
    fs::path out = home_ / "hostile" / "out";
    Outcome o = Veltrane({"patch", "--name", "web", "-d", out.string(), "--filename-pattern", c.pattern});
    EXPECT_EQ(o.status, 1) << c.name;
    EXPECT_NE(o.err.find(c.want), std::string::npos) << o.err;
    EXPECT_TRUE(!fs::exists(home_ / "hostile") || fs::is_empty(home_ / "hostile")) << c.name;
    EXPECT_FALSE(fs::exists(home_ / "escaped.json"));
  }
}

// A pattern that cannot name any file is refused before anything is
// fetched, also when no recommendation matches.
TEST_F(PatchTest, APatternIsCheckedBeforeAnythingIsFetched) {
  struct Case {
    std::string pattern, want;
  } cases[] = {
      {"{Kind", "invalid --filename-pattern: "},
      {"{Nope}.json", "invalid --filename-pattern: "},
      {"../{Name}.json", "lies outside the directory"},
      {"", "lies outside the directory"},
  };
  for (const Case& c : cases) {
    for (const char* cluster : {"c1", "no-such-cluster"}) {
      fake_.ForgetRequests();
      fs::path out = home_ / "checked";
      Outcome o = Veltrane({"patch", "--cluster", cluster, "-d", out.string(), "--filename-pattern", c.pattern});
      EXPECT_EQ(o.status, 1) << c.pattern;
      EXPECT_NE(o.err.find(c.want), std::string::npos) << c.pattern << ": " << o.err;
      EXPECT_EQ(fake_.RequestCount(), 0u) << c.pattern;
      EXPECT_FALSE(fs::exists(out)) << c.pattern;
    }
  }
}

// A link planted where a patch file goes is replaced, not written through;
// a write that fails leaves none of the folders it made.
TEST_F(PatchTest, PatchFilesFollowNoLinksAndFailedWritesLeaveNoFolders) {
  fs::path out = home_ / "linked";
  fs::create_directories(out);
  WriteFile("victim.txt", "keep me\n");
  fs::create_symlink(home_ / "victim.txt", out / "Deployment_web.json");
  Outcome o = Veltrane({"patch", "--name", "web", "-d", out.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Read(home_ / "victim.txt"), "keep me\n");
  EXPECT_FALSE(fs::is_symlink(out / "Deployment_web.json"));
  EXPECT_EQ(Read(out / "Deployment_web.json"), AsSent(kWebPatch));

  // A name too long for the file system fails after the folders are made.
  SetPatches("c1/shop/deployments/web/1700000001",
             Value::MakeList({PatchOf("apps/v1", "Deployment", std::string(250, 'a'), kStrategic, "{}")}));
  fs::path deep = home_ / "deep";
  o = Veltrane(
      {"patch", "--name", "web", "-d", deep.string(), "--filename-pattern", "{ClusterName}/{Namespace}/{Name}.json"});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_FALSE(fs::exists(deep / "c1")) << o.err;
}

TEST_F(PatchTest, PrintedPatchesGoToStandardError) {
  Outcome o = Veltrane({"patch", "--cluster", "c1", "-d", "-"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, AsSent(kWebPatch) + "\n" + AsSent(kApiPatch) + "\n");
}

TEST_F(PatchTest, OneChartValuesFile) {
  SetPatches("c1/shop/deployments/web/1700000001",
             Value::MakeList({PatchOf("apps/v1", "Deployment", "web", "", R"({"web":{"cpu":"1"},"spec":{"x":1}})")}));
  SetPatches(
      "c1/shop/deployments/api/1700000002",
      Value::MakeList({PatchOf("apps/v1", "Deployment", "api", "", R"({"web":{"memory":"1Gi"},"api":{"cpu":"2"}})")}));
  fs::path out = home_ / "chart";
  Outcome o = Veltrane({"patch", "--cluster", "c1", "-d", out.string(), "--filename-pattern", "values.YML"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Read(out / "values.YML"), "api:\n  cpu: \"2\"\nweb:\n  cpu: \"1\"\n  memory: 1Gi\n");
  o = Veltrane({"patch", "--cluster", "c9", "-d", (home_ / "none").string(), "--filename-pattern", "values.yaml"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_FALSE(fs::exists(home_ / "none"));
}

// Local manifests get what the cluster would get: checked against
// `kubectl patch --local` for the strategic and the merge patch.
TEST_F(PatchTest, LocalManifests) {
  fs::path dir = home_ / "manifests";
  fs::create_directories(dir);
  std::ofstream(dir / "web.yaml") << "# the web front\n" << Deployment("web", "shop");
  std::ofstream(dir / "api.yaml") << Deployment("api", "shop");
  // A container only the patch has goes first, as kubectl puts it.
  const std::string web_patch =
      R"({"spec":{"template":{"spec":{"containers":[{"name":"extra","image":"x:1"},{"name":"app","resources":{"requests":{"cpu":"250m"}}}]}}}})";
  SetPatches("c1/shop/deployments/web/1700000001",
             Value::MakeList({PatchOf("apps/v1", "Deployment", "web", kStrategic, web_patch)}));
  // The deprecated --filename adds to the arguments.
  Outcome o = Veltrane({"patch", "--cluster", "c1", (dir / "web.yaml").string(), "-f", (dir / "api.yaml").string()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("use the command arguments instead"), std::string::npos) << o.err;
  auto docs = platform::yaml::DecodeAll(o.out);
  ASSERT_TRUE(docs) << o.out;
  ASSERT_EQ(docs->size(), 2u) << o.out;
  EXPECT_EQ((*docs)[0], KubectlLocal((dir / "web.yaml").string(), "strategic", web_patch)) << o.out;
  EXPECT_EQ((*docs)[1], KubectlLocal((dir / "api.yaml").string(), "merge", kApiPatch)) << o.out;
  EXPECT_NE(o.out.find("# the web front"), std::string::npos) << o.out;
  EXPECT_TRUE(kube_.Requests().empty());
  EXPECT_TRUE(Posted().empty());

  // In place: the files themselves change, and keep the modes they had
  // (wider or narrower than the process's default).
  fs::permissions(dir / "web.yaml", fs::perms(0664));
  fs::permissions(dir / "api.yaml", fs::perms(0750));
  o = Veltrane({"patch", "--cluster", "c1", "--in-place", dir.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_NE(Read(dir / "web.yaml").find("cpu: 250m"), std::string::npos) << Read(dir / "web.yaml");
  EXPECT_NE(Read(dir / "api.yaml").find("image: api:2"), std::string::npos) << Read(dir / "api.yaml");
  EXPECT_EQ(fs::status(dir / "web.yaml").permissions() & fs::perms::all, fs::perms(0664));
  EXPECT_EQ(fs::status(dir / "api.yaml").permissions() & fs::perms::all, fs::perms(0750));

  // Names relative to the working directory, in their untidy forms, are
  // local files too.
  for (std::vector<std::string> a : {std::vector<std::string>{"manifests"},
                                     {"./manifests/web.yaml", "manifests/../manifests/api.yaml"},
                                     {"manifests/"}}) {
    std::ofstream(dir / "web.yaml") << Deployment("web", "shop");
    std::ofstream(dir / "api.yaml") << Deployment("api", "shop");
    std::vector<std::string> args{"patch", "--cluster", "c1", "--in-place"};
    args.insert(args.end(), a.begin(), a.end());
    o = Veltrane(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "") << a[0];
    EXPECT_NE(Read(dir / "web.yaml").find("cpu: 250m"), std::string::npos) << a[0];
    EXPECT_NE(Read(dir / "api.yaml").find("image: api:2"), std::string::npos) << a[0];
  }
}

}  // namespace
}  // namespace veltrane::command

namespace veltrane::command {
namespace {

// A dry run changes nothing: manifests named for an in-place rewrite stay
// byte for byte as they were, and what would be written is printed.
TEST_F(PatchTest, ADryRunLeavesTheManifestsAlone) {
  fs::path dir = home_ / "manifests";
  fs::create_directories(dir);
  const std::string web = "# the web front\n" + Deployment("web", "shop");
  const std::string api = Deployment("api", "shop");
  for (const char* mode : {"client", "server"}) {
    std::ofstream(dir / "web.yaml") << web;
    std::ofstream(dir / "api.yaml") << api;
    Outcome o = Veltrane({"patch", "--cluster", "c1", "--in-place", "--dry-run", mode, dir.string()});
    ASSERT_EQ(o.status, 0) << mode << ": " << o.err;
    EXPECT_EQ(Read(dir / "web.yaml"), web) << mode;
    EXPECT_EQ(Read(dir / "api.yaml"), api) << mode;
    EXPECT_EQ(fs::directory_iterator(dir) == fs::directory_iterator(), false);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << "no backup, no temporary";
    EXPECT_NE(o.out.find("cpu: 250m"), std::string::npos) << mode << ": " << o.out;
    EXPECT_NE(o.out.find("image: api:2"), std::string::npos) << mode << ": " << o.out;
    EXPECT_NE(o.out.find("# the web front"), std::string::npos) << o.out;
    EXPECT_TRUE(kube_.Requests().empty());
    EXPECT_TRUE(Posted().empty());
  }
  // "none" is no dry run.
  Outcome o = Veltrane({"patch", "--cluster", "c1", "--in-place", "--dry-run", "none", dir.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_NE(Read(dir / "web.yaml").find("cpu: 250m"), std::string::npos);
}

// A failing git step says which step failed and why, in git's own words,
// with git's status; a credential in the address is not repeated.
TEST_F(PatchTest, AFailingGitStepIsExplained) {
  Outcome o = Veltrane({"patch", "--cluster", "c1", "git::file://" + (home_ / "no-such-repo.git").string()});
  EXPECT_EQ(o.status, 128) << o.err;
  EXPECT_NE(o.err.find("fatal: "), std::string::npos) << o.err;
  EXPECT_TRUE(o.err.ends_with("Error: git fetch: exit status 128\n")) << o.err;
  EXPECT_EQ(o.out, "");

  o = Veltrane({"patch", "--cluster", "c1", "git::https://robot:s3cr3t-token@127.0.0.1:1/org/repo.git"});
  EXPECT_EQ(o.status, 128) << o.err;
  EXPECT_NE(o.err.find("Error: git fetch: exit status 128"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("s3cr3t-token"), std::string::npos) << o.err;
}

// The comments of a manifest survive its patching, the one on a list
// element's merge-key line included.
TEST_F(PatchTest, PatchingKeepsTheCommentsOfListElements) {
  const std::string manifest =
      "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\n  namespace: shop\nspec:\n  template:\n"
      "    spec:\n      containers:\n      # the containers\n      - name: app  # the app\n        image: web:1  # "
      "pinned\n"
      "      - name: sidecar  # the proxy\n        image: proxy:1\n";
  fs::path file = WriteFile("web.yaml", manifest);
  Outcome o = Veltrane({"patch", "--cluster", "c1", "--name", "web", file.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  for (const char* kept :
       {"# the containers", "- name: app # the app", "image: web:1 # pinned", "- name: sidecar # the proxy"}) {
    EXPECT_NE(o.out.find(kept), std::string::npos) << kept << "\n" << o.out;
  }
  EXPECT_NE(o.out.find("cpu: 250m"), std::string::npos) << o.out;
}

// Every failed patch of a run is named by its target and workload.
TEST_F(PatchTest, FailuresNameTheirTargets) {
  SetPatches("c1/shop/deployments/web/1700000001",
             Value::MakeList({PatchOf("apps/v1", "Deployment", "gone", kStrategic, "{}")}));
  SetPatches("c1/shop/deployments/api/1700000002",
             Value::MakeList({PatchOf("apps/v1", "Deployment", "missing", kStrategic, "{}")}));
  Outcome o = Veltrane({"patch", "--cluster", "c1", "--kubeconfig", kubeconfig_});
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(
      o.err.ends_with("Error: Failed to apply using 'kubectl patch'.\n"
                      "Deployment/gone of c1/shop/deployments/web/1700000001: exit status 1\n"
                      "Deployment/missing of c1/shop/deployments/api/1700000002: exit status 1\n"))
      << o.err;
}

}  // namespace
}  // namespace veltrane::command
