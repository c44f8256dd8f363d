// get and patch through the real kubectl against the fake API server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/json/writer.h"
#include "platform/testutil/env.h"
#include "platform/testutil/temp_dir.h"
#include "tessold/pkg/filters/pipeline.h"
#include "tessold/pkg/pipes/kubectl.h"
#include "tests/fakes/kube/api_server.h"

namespace tessold::pipes {
namespace {

namespace fs = std::filesystem;
using platform::value::Value;

// Runs kubectl against a fake API server that holds three Deployments in the namespace shop. web
// and api have the label tier=front and two containers each; db has neither labels nor a spec, so
// a selector has something to leave out.
class KubectlPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // kubectl keeps its discovery cache under KUBECACHEDIR. A directory of the test's own keeps
    // cached answers from other servers out, and it must be set before the first kubectl run.
    cache_ = std::make_unique<platform::testutil::ScopedEnv>("KUBECACHEDIR", (dir_ + "/cache").c_str());
    // A Status is true when it holds an error, so ASSERT_FALSE here demands success.
    ASSERT_FALSE(kube_.Start());
    for (std::string name : {"web", "api"}) {
      ASSERT_FALSE(kube_.Add("apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: " + name +
                             ", namespace: shop, labels: {tier: front}}\nspec:\n  replicas: 1\n  template:\n"
                             "    spec:\n      containers:\n      - {name: app, image: " +
                             name + ":1}\n      - {name: proxy, image: proxy:1}\n"));
    }
    ASSERT_FALSE(kube_.Add("apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: db, namespace: shop}\n"));
    kubectl_ = Kubectl{.kube_config = kube_.WriteKubeconfig(dir_), .namespace_ = "shop"};
  }

  Value Deployment(std::string_view name) { return kube_.Find("apps/v1", "Deployment", "shop", name); }
  // Follows path through nested values: a step is a key in a map and a decimal index in a list. A
  // missing key, an index past the end or a step into a scalar gives "(none)". Strings come back
  // bare and other values as JSON text, so a replica count of 3 reads "3".
  static std::string At(const Value& v, std::initializer_list<std::string_view> path) {
    const Value* cur = &v;
    for (std::string_view step : path) {
      if (cur->IsList()) {
        size_t i = std::stoul(std::string(step));
        if (i >= cur->AsList().size()) return "(none)";
        cur = &cur->AsList()[i];
        continue;
      }
      if (!cur->IsMap() || (cur = cur->AsMap().Find(step)) == nullptr) return "(none)";
    }
    return cur->IsString() ? std::string(cur->AsString()) : platform::json::Write(*cur).value_or("(other)");
  }

  platform::testutil::TempDir tmp_{"kubectl-test"};
  // Initialized from tmp_, so it must be declared after it.
  const std::string dir_ = tmp_.path();
  std::unique_ptr<platform::testutil::ScopedEnv> cache_;
  tests::fakes::kube::FakeAPIServer kube_;
  Kubectl kubectl_;
};

// Sends one patch of each type in turn. They touch different fields (limits, replicas, the proxy
// image), so the final state shows whether all three arrived.
TEST_F(KubectlPipelineTest, GetThenPatch) {
  const auto ctx = core::Background();
  struct Case {
    std::string type, patch;
  } cases[] = {
      {"application/strategic-merge-patch+json",
       R"({"spec":{"template":{"spec":{"containers":[{"name":"app","resources":{"limits":{"cpu":"500m"}}}]}}}})"},
      {"application/merge-patch+json", R"({"spec":{"replicas":3}})"},
      {"application/json-patch+json",
       R"([{"op":"replace","path":"/spec/template/spec/containers/1/image","value":"proxy:2"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The nodes kubectl get prints become the standard input of kubectl patch. Both ends are made
    // anew in each round, since a reader or writer serves one call.
    filters::Pipeline p{
        .inputs = {std::make_shared<ExecReader>(kubectl_.Get(ctx, Resource("deployments"), Selector("tier=front")))},
        .outputs = {std::make_shared<ExecWriter>(kubectl_.Patch(ctx, PatchType(c.type), Patch(c.patch)))}};
    ASSERT_FALSE(p.Execute()) << p.Execute().Message();
  }
  for (std::string name : {"web", "api"}) {
    SCOPED_TRACE(name);
    Value d = Deployment(name);
    // The strategic merge kept both containers, matched by name.
    EXPECT_EQ(At(d, {"spec", "template", "spec", "containers", "0", "name"}), "app");
    // The strategic patch gives only a name and limits for app, so the image surviving shows that
    // the entry was merged and not replaced.
    EXPECT_EQ(At(d, {"spec", "template", "spec", "containers", "0", "image"}), name + ":1");
    EXPECT_EQ(At(d, {"spec", "template", "spec", "containers", "0", "resources", "limits", "cpu"}), "500m");
    // The JSON patch addresses the proxy container by index 1, which relies on the strategic merge
    // having kept the order.
    EXPECT_EQ(At(d, {"spec", "template", "spec", "containers", "1", "image"}), "proxy:2");
    EXPECT_EQ(At(d, {"spec", "replicas"}), "3");
  }
  EXPECT_EQ(At(Deployment("db"), {"spec"}), "(none)") << "the selector left db alone";
  size_t patches = 0;
  for (const auto& r : kube_.Requests()) patches += r.method == "PATCH";
  // Two matching Deployments times three patch types; had db been selected too, there would be 9.
  EXPECT_EQ(patches, 6u);
}

TEST_F(KubectlPipelineTest, FailuresCarryKubectlsMessage) {
  const auto ctx = core::Background();
  auto nodes = kubectl_.Get(ctx, Resource("deployment/web")).Read();
  ASSERT_TRUE(nodes.has_value()) << nodes.error().Message();
  ASSERT_EQ(nodes->size(), 1u);
  core::Status err =
      kubectl_.Patch(ctx, PatchType("json"), Patch(R"([{"op":"remove","path":"/spec/nothing"}])")).Write(*nodes);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message().rfind("kubectl exit status 1: ", 0), 0u) << err.Message();

  auto missing = kubectl_.Get(ctx, Resource("deployment/none")).Read();
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().Message().find("not found"), std::string::npos) << missing.error().Message();
  // With --ignore-not-found kubectl prints nothing and exits 0, and empty output reads as an empty
  // list instead of a failure.
  auto ignored = kubectl_.Get(ctx, Resource("deployment/none"), IgnoreNotFound(true)).Read();
  ASSERT_TRUE(ignored.has_value()) << ignored.error().Message();
  EXPECT_TRUE(ignored->empty());
}

}  // namespace
}  // namespace tessold::pipes
