/*
 * Runs the filter in a real pipeline over manifests in a scratch directory and checks the returned
 * nodes, the warnings and the error texts. The fixture writes plain manifests, two kustomizations
 * and a chart resource, and puts a stub helm first on the PATH so that rendering needs no chart.
 * The tests cover the patch types, targets that are missing in whole or in part, and targets that
 * exist only as generated output.
 */
#include "pkg/command/internal/patch/gitops_filter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "pkg/command/internal/patch/test_util.h"
#include "platform/kyaml/stream.h"
#include "platform/testutil/env.h"
#include "tessold/pkg/api/kinds.h"
#include "tessold/pkg/filters/pipeline.h"
#include "tessold/pkg/resource/resource.h"

namespace veltrane::command::internal::patch {
namespace {

namespace core = platform::core;
namespace kyaml = platform::kyaml;
using testing::kJSONPatch;
using testing::kMerge;
using testing::kStrategic;
using testing::List;
using testing::P;

// The comments, the second container and the Deployment without a namespace are all relied on by
// the tests: they show what a merge patch preserves, how each type treats lists, and that identity
// includes the namespace.
constexpr const char* kApp = R"(# the shop's web front
apiVersion: apps/v1
kind: Deployment
metadata:
  name: web
  namespace: shop
spec:
  replicas: 1 # scaled by hand
  template:
    spec:
      containers:
      - name: app
        image: web:1
        resources:
          limits: {cpu: "2"}
      - name: sidecar
        image: proxy:1
---
apiVersion: v1
kind: ConfigMap
metadata:
  name: web
  namespace: shop
data:
  a: "1"
  b: "2"
---
apiVersion: apps/v1
kind: Deployment
metadata:
  name: loose
spec:
  replicas: 1
)";

class GitOpsFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("app.yaml", kApp);
    std::string generated = "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: built, namespace: shop}\n";
    // Both kustomizations build the same Deployment, so loading them together gives one identity
    // with two roots.
    for (const char* k : {"k1", "k2"}) {
      dir_.Write(std::string(k) + "/kustomization.yaml", "resources:\n- built.yaml\n");
      dir_.Write(std::string(k) + "/built.yaml", generated);
    }
    // The stub ignores its arguments and prints one fixed Deployment, shop/charted, whatever chart
    // is asked for.
    dir_.Write("bin/helm",
               "#!/bin/sh\ncat <<'EOF'\napiVersion: apps/v1\nkind: Deployment\n"
               "metadata: {name: charted, namespace: shop}\nEOF\n");
    // Without the execute permission the stub could not be run as a command.
    std::filesystem::permissions(dir_.Path("bin/helm"), std::filesystem::perms::owner_all);
    dir_.Write("chart.yaml", "apiVersion: " + std::string(tessold::api::APIVersion()) +
                                 "\nkind: Helm\nchart: web\nrepo: https://charts.example.com\n");
  }

  // The filter run over the arguments (relative to the scratch directory)
  // with the patch lists; the warnings land in err_.
  core::Result<kyaml::Nodes> Patched(const std::vector<std::string>& args,
                                     std::vector<veltrane_sdk::model::RecommendationPatchList> lists) {
    // Helm and Kustomize stay unexpanded here, as the filter expects; if they were expanded, their
    // output would be indexed as plain, patchable manifests.
    tessold::gather::EntryFilter expand{.depth = 100,
                                        .keep_comments = true,
                                        .working_directory = dir_.Path(),
                                        .recursive_directories = true,
                                        .do_not_expand = {"Helm", "Kustomize"}};
    auto gitops = std::make_shared<GitOpsFilter>(expand, &err_);
    gitops->patches = std::move(lists);
    tessold::filters::Pipeline p{
        .inputs = {std::make_shared<tessold::resource::Resource>(tessold::resource::NewResource(args))},
        .filters = {gitops}};
    // No outputs are configured: the pipeline is only read, so the patched nodes come back to the
    // test and the files are not written by it.
    return p.Read();
  }

  // Lists the nodes as "Kind/name" separated by spaces, in result order, so one comparison checks
  // both membership and order.
  std::string Names(const kyaml::Nodes& nodes) {
    std::string out;
    for (const auto& n : nodes) {
      auto m = kyaml::GetMeta(*n);
      out += (out.empty() ? "" : " ") + m->kind + "/" + m->name;
    }
    return out;
  }

  testing::ScratchDir dir_;
  std::ostringstream err_;
  // Declared after dir_ because members are initialized in declaration order and this one uses the
  // directory's path. The system folders stay on the PATH for the stub's use of cat.
  platform::testutil::ScopedEnv path_{"PATH", (dir_.Path("bin") + ":/usr/bin:/bin").c_str()};
};

// Each patch type changes the manifest as the cluster would: strategic merge
// by the containers' names, a merge patch replacing the list whole and
// removing a key with null, a JSON patch by its operations. Merge patches
// keep the comments of the lines they leave alone.
TEST_F(GitOpsFilterTest, AppliesEachPatchTypeInPlace) {
  // Two lists aim at the same Deployment, so the test also shows that the JSON patch of the second
  // works on the node the first has already changed.
  auto nodes = Patched(
      {"app.yaml"},
      {List(
           "shop", "web",
           {{"Deployment", "web", kStrategic,
             R"({"spec":{"template":{"spec":{"containers":[{"name":"app","resources":{"limits":{"cpu":"500m"}}}]}}}})"},
            {"ConfigMap", "web", kMerge, R"({"data":{"a":null,"c":"3"}})"}}),
       List("shop", "web",
            {{"Deployment", "web", kJSONPatch, R"([{"op":"replace","path":"/spec/replicas","value":4}])"}})});
  ASSERT_TRUE(nodes) << nodes.error().Message();
  EXPECT_EQ(err_.str(), "");
  std::string out = kyaml::WriteStream(*nodes);
  EXPECT_NE(out.find("replicas: 4"), std::string::npos) << out;
  // The limit was "2" in the manifest; the strategic patch names just the container "app" and its
  // new value.
  EXPECT_NE(out.find("cpu: 500m"), std::string::npos) << out;
  EXPECT_NE(out.find("image: proxy:1"), std::string::npos) << "strategic merge keeps the other container\n" << out;
  // The null removes a, b is untouched and c is added after it.
  EXPECT_NE(out.find("data:\n  b: \"2\"\n  c: \"3\"\n"), std::string::npos) << out;

  // A merge patch replaces a list whole: only the patch's container is left.
  nodes = Patched({"app.yaml"},
                  {List("shop", "web",
                        {{"Deployment", "web", "merge",
                          R"({"spec":{"template":{"spec":{"containers":[{"name":"app","image":"web:2"}]}}}})"}})});
  ASSERT_TRUE(nodes) << nodes.error().Message();
  out = kyaml::WriteStream(*nodes);
  EXPECT_NE(out.find("# the shop's web front"), std::string::npos) << out;
  EXPECT_NE(out.find("replicas: 1 # scaled by hand"), std::string::npos) << out;
  // The sidecar disappears because RFC 7386 has no notion of list keys: an array in the patch
  // replaces the whole target array.
  EXPECT_EQ(out.find("sidecar"), std::string::npos) << out;
  EXPECT_NE(out.find("image: web:2"), std::string::npos) << out;
}

TEST_F(GitOpsFilterTest, MissingTargetsWarnOrFail) {
  // Nothing of the workload is there (the manifest has no namespace): a
  // warning, and the manifests stay as they were.
  auto nodes = Patched({"app.yaml"},
                       {List("prod", "loose", {{"Deployment", "loose", kStrategic, R"({"spec":{"replicas":9}})"}})});
  ASSERT_TRUE(nodes) << nodes.error().Message();
  // The patch looks for loose in namespace prod, while the manifest sets none, so the identities
  // differ. No other patch in the list resolves, which selects the warning.
  EXPECT_EQ(err_.str(),
            "Warning: unable to apply recommendation patches for workload deployments/loose in namespace "
            "prod, missing patch targets: Deployment/loose\n");
  EXPECT_EQ(kyaml::WriteStream(*nodes).find("replicas: 9"), std::string::npos);

  // Part of the workload is there: the run fails and nothing of it is applied.
  auto web = List("shop", "web",
                  {{"Deployment", "web", kStrategic, R"({"spec":{"replicas":9}})"},
                   {"Service", "web", kStrategic, R"({"spec":{}})"},
                   {"ConfigMap", "other", kStrategic, R"({"data":{}})"}});
  nodes = Patched({"app.yaml"}, {web});
  // The first patch does find its Deployment, and that alone turns the two missing targets into an
  // error.
  ASSERT_FALSE(nodes);
  // Missing targets are named in patch order, and the Deployment that was found is not among them.
  EXPECT_EQ(nodes.error().Message(),
            "unable to apply recommendation patches for workload deployments/web in namespace "
            "shop, missing patch targets: Service/web, ConfigMap/other");
}

TEST_F(GitOpsFilterTest, GeneratedTargetsFailAndGeneratorsLeaveTheOutput) {
  // Each patch document is nearly empty, since the run must fail on where its target comes from
  // before the content matters. The expected roots are full scratch paths, because the arguments
  // are resolved against the working directory.
  struct Case {
    std::vector<std::string> args;
    std::string target, want;
  } cases[] = {
      {{"app.yaml", "chart.yaml"}, "charted", "unable to apply patch to Helm generated Deployment named shop/charted"},
      {{"app.yaml", "k1"},
       "built",
       "unable to apply patch to Kustomize generated Deployment named shop/built (" + dir_.Path("k1") + ")"},
      {{"k1", "k2"},
       "built",
       "unable to apply patch to Kustomize generated Deployment named shop/built because it exists in multiple "
       "Kustomizations: " +
           dir_.Path("k1") + ", " + dir_.Path("k2")},
  };
  for (const Case& c : cases) {
    auto nodes = Patched(c.args, {List("shop", c.target, {{"Deployment", c.target, kStrategic, R"({"spec":{}})"}})});
    ASSERT_FALSE(nodes) << c.target;
    EXPECT_EQ(nodes.error().Message(), c.want);
  }
  // Two failing patches of one list: one error of two lines, in patch order.
  auto nodes =
      Patched({"app.yaml", "chart.yaml"}, {List("shop", "web",
                                                {{"Deployment", "charted", kStrategic, "{}"},
                                                 {"Deployment", "web", "application/apply-patch+yaml", "{}"}})});
  ASSERT_FALSE(nodes);
  // The unsupported type is reported although the Helm target failed before it, which shows that
  // the remaining actions still run.
  EXPECT_EQ(nodes.error().Message(),
            "unable to apply patch to Helm generated Deployment named shop/charted\n"
            "unsupported patch type: \"application/apply-patch+yaml\"");

  // Without a patch for them, the generators are simply dropped.
  nodes = Patched({"app.yaml", "chart.yaml", "k1"}, {});
  ASSERT_TRUE(nodes) << nodes.error().Message();
  // Neither charted nor built appears: rendered resources are used for lookup and never join the
  // result. The manifests keep their order from app.yaml.
  EXPECT_EQ(Names(*nodes), "Deployment/web ConfigMap/web Deployment/loose");
}

}  // namespace
}  // namespace veltrane::command::internal::patch
