/*
 * Exercises KubernetesReader in two ways: against an in-process API server that the fixture fills
 * with a few objects, and against an executor that records arguments instead of running anything.
 * The first shows which resources come back and in which order. The second pins down the exact
 * argument list of each run and the wording of the errors. Its last check goes back to the server
 * to see how a failed run is reported.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/testutil/env.h"
#include "platform/testutil/temp_dir.h"
#include "tessold/pkg/readers/program_readers.h"
#include "tests/fakes/kube/api_server.h"

namespace tessold::readers {
namespace {

namespace fs = std::filesystem;

class KubernetesReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The guard is a member and not a local, so that it lives through the test body and not just
    // through SetUp.
    cache_ = std::make_unique<platform::testutil::ScopedEnv>("KUBECACHEDIR", (dir_ + "/cache").c_str());
    // Start and Add yield a value that tests true on failure, hence ASSERT_FALSE for success.
    ASSERT_FALSE(kube_.Start());
    for (const char* doc : {
             "apiVersion: v1\nkind: Namespace\nmetadata: {name: a, labels: {team: x}}\n",
             "apiVersion: v1\nkind: Namespace\nmetadata: {name: b, labels: {team: x}}\n",
             "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web, namespace: a, labels: {app: web}}\n",
             "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: api, namespace: b, labels: {app: api}}\n",
             "apiVersion: apps/v1\nkind: StatefulSet\nmetadata: {name: db, namespace: a}\n",
             "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: settings, namespace: a}\ndata: {k: v}\n",
         }) {
      ASSERT_FALSE(kube_.Add(doc));
    }
    // Reader() copies this path, so it has to be set before a test body runs.
    kubeconfig_ = kube_.WriteKubeconfig(dir_);
  }

  KubernetesReader Reader(api::Kubernetes k) {
    KubernetesReader r;
    r.kubernetes = std::move(k);
    r.kubeconfig = kubeconfig_;
    r.default_types = {"deployments", "statefulsets", "configmaps"};
    return r;
  }

  // Keeps the order of nodes, so comparing the string checks order as well as content; no nodes
  // give "".
  static std::string Names(const kyaml::Nodes& nodes) {
    std::string out;
    for (const auto& n : nodes) {
      auto meta = kyaml::GetMeta(*n);
      out += (out.empty() ? "" : " ") + meta->kind + "/" + meta->namespace_ + "/" + meta->name;
    }
    return out;
  }

  tests::fakes::kube::FakeAPIServer kube_;
  // Members are initialized in the order they are declared: tmp_ must stay above dir_, which takes
  // its path.
  platform::testutil::TempDir tmp_{"kube-test"};
  const std::string dir_ = tmp_.path();
  std::string kubeconfig_;
  std::unique_ptr<platform::testutil::ScopedEnv> cache_;
};

TEST_F(KubernetesReaderTest, ReadsThroughKubectl) {
  struct Case {
    api::Kubernetes k;
    std::string want;
  } cases[] = {
      {{.namespace_ = "a"}, "Deployment/a/web StatefulSet/a/db ConfigMap/a/settings"},
      {{.namespaces = {"a", "b"}, .types = {"deployments"}}, "Deployment/a/web Deployment/b/api"},
      {{.all_namespaces = true, .types = {"deploy"}, .selector = "app=api"}, "Deployment/b/api"},
      {{.namespace_selector = "team=x", .types = {"", "deployments"}}, "Deployment/a/web Deployment/b/api"},
      {{.namespace_selector = "team=none"}, ""},
      {{.types = {"configmaps"}, .field_selector = "metadata.name=settings"}, ""},  // context namespace "default"
  };
  // With "team=x" the reader finds namespaces a and b and lists each in turn; with "team=none" it
  // finds none and returns no nodes.
  for (const Case& c : cases) {
    auto nodes = Reader(c.k).Read();
    ASSERT_TRUE(nodes.has_value()) << nodes.error().Message();
    EXPECT_EQ(Names(*nodes), c.want);
  }
}

TEST_F(KubernetesReaderTest, ArgumentsAndFailures) {
  std::vector<std::vector<std::string>> seen;
  KubernetesReader r = Reader({.namespaces = {"a", "b"}});
  // Without a kubeconfig no "--kubeconfig" pair is put in front, so the recorded arguments start
  // with "get".
  r.kubeconfig.clear();
  r.runtime.executor = [&](const proc::Command& cmd) -> core::Result<std::string> {
    seen.push_back(cmd.args);
    return std::string();
  };
  ASSERT_TRUE(r.Read().has_value());
  // Both selectors are expected even when empty, each value as an argument of its own.
  std::vector<std::string> base = {"get", "--ignore-not-found", "--output", "yaml", "--selector",
                                   "",    "--field-selector",   ""};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> out = base;
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
  };
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{
                      with({"--namespace", "a", "--", "deployments,statefulsets,configmaps"}),
                      with({"--namespace", "b", "--", "deployments,statefulsets,configmaps"})}));
  seen.clear();
  // all_namespaces wins over namespace_: "a" must not show up in the arguments.
  r.kubernetes = {.namespace_ = "a", .all_namespaces = true, .types = {"pods"}};
  ASSERT_TRUE(r.Read().has_value());
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{with({"--all-namespaces", "--", "pods"})}));

  // With no defaults left, a list holding just an empty string counts as no types at all.
  r.default_types.clear();
  r.kubernetes = {.types = {""}};
  EXPECT_EQ(r.Read().error().Message(), "no types specified");
  r.kubernetes = {.types = {"--raw=/x"}};
  EXPECT_EQ(r.Read().error().Message(), "resource type \"--raw=/x\" must not begin with \"-\"");

  auto unknown = Reader({.namespace_ = "a", .types = {"widgets"}}).Read();
  ASSERT_FALSE(unknown.has_value());
  // rfind with position 0 matches at the start only, so this is a prefix test.
  EXPECT_EQ(unknown.error().Message().rfind("kubectl exit status 1: ", 0), 0u) << unknown.error().Message();
  EXPECT_EQ(unknown.error().Message().find("Error: "), std::string::npos);
}

}  // namespace
}  // namespace tessold::readers
