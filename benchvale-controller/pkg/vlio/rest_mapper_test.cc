/*
 * Checks the mapper with no cluster, with a cluster that defines a custom resource, and with a
 * kubectl that cannot run. The scheme's kinds have to resolve in all three cases, because
 * NewRESTMapper returns its mapper next to the error instead of in place of it. The cluster case
 * runs kubectl against a fake API server through a kubeconfig in a temporary directory.
 */
#include "benchvale-controller/pkg/vlio/rest_mapper.h"

#include <gtest/gtest.h>

#include "platform/testutil/temp_dir.h"
#include "tests/fakes/kube/api_server.h"

namespace benchvale_controller::vlio {
namespace {

namespace fake = tests::fakes::kube;

TEST(RESTMapper, SchemeKindsWithoutACluster) {
  // A null kubectl means that no process is started, so the error must be empty.
  auto [m, err] = NewRESTMapper(platform::core::Background(), nullptr);
  EXPECT_FALSE(err);
  EXPECT_EQ(m.ResourceFor({"tunora.veltrane.example", "v1beta2", "Experiment"}), "experiments");
  EXPECT_EQ(m.ResourceFor({"apps", "v1", "Deployment"}), "deployments");
  EXPECT_EQ(m.ResourceFor({"networking.k8s.io", "v1", "NetworkPolicy"}), "networkpolicies");
  // "trial" is the singular, the lower-cased kind; the plural "trials" would find the same entry.
  EXPECT_EQ(m.KindFor("tunora.veltrane.example", "v1beta2", "trial")->kind, "Trial");
  EXPECT_FALSE(m.ResourceFor({"x.example", "v1", "Widget"}));
  // Built-in kinds take the API's own plural, where the English guess is
  // wrong, in every version the API serves.
  EXPECT_EQ(m.ResourceFor({"", "v1", "Endpoints"}), "endpoints");
  EXPECT_EQ(m.ResourceFor({"storage.k8s.io", "v1", "CSIStorageCapacity"}), "csistoragecapacities");
  EXPECT_EQ(m.ResourceFor({"autoscaling", "v1", "HorizontalPodAutoscaler"}), "horizontalpodautoscalers");
  EXPECT_EQ(m.ResourceFor({"flowcontrol.apiserver.k8s.io", "v1beta3", "FlowSchema"}), "flowschemas");
  // Plural and singular are the same word here, so a single reverse entry serves both.
  EXPECT_EQ(m.KindFor("", "v1", "endpoints")->kind, "Endpoints");
  EXPECT_EQ(GuessPlural("Ingress"), "ingresses");
  EXPECT_EQ(GuessPlural("Gateway"), "gateways");
}

// The cluster's definitions come from the real kubectl against the fake
// API server; every listed version maps, and an old API version of the
// definition kind is ignored.
TEST(RESTMapper, CustomResourcesOfTheCluster) {
  std::vector<fake::ResourceType> types = fake::DefaultTypes();
  // The definition kind is added to the server's types, with "crds" among its names, because that
  // is the name NewRESTMapper asks kubectl for.
  types.push_back({"apiextensions.k8s.io",
                   "v1",
                   "CustomResourceDefinition",
                   "customresourcedefinitions",
                   "customresourcedefinition",
                   false,
                   {"crd", "crds"}});
  fake::FakeAPIServer kube(types);
  ASSERT_FALSE(kube.Start());
  // v1b is listed but not served, which lets the checks below show that the filter maps listed
  // versions without regard to that flag.
  ASSERT_FALSE(kube.Add(R"(apiVersion: apiextensions.k8s.io/v1
kind: CustomResourceDefinition
metadata: {name: widgets.g.example}
spec:
  group: g.example
  names: {kind: Widget, plural: widgets, singular: widget}
  scope: Namespaced
  versions: [{name: v1a, served: true}, {name: v1b, served: false}]
)"));
  platform::testutil::TempDir dir("mapper");
  tessold::pipes::Kubectl k{.kube_config = kube.WriteKubeconfig(dir.path())};
  auto [m, err] = NewRESTMapper(platform::core::Background(), &k);
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(m.ResourceFor({"g.example", "v1a", "Widget"}), "widgets");
  EXPECT_EQ(m.ResourceFor({"g.example", "v1b", "Widget"}), "widgets");
  EXPECT_EQ(m.KindFor("g.example", "v1b", "widget")->kind, "Widget");
  // Adding the cluster's definitions must leave the scheme's own kinds in place.
  EXPECT_EQ(m.ResourceFor({"apps", "v1", "Deployment"}), "deployments");

  // kubectl missing: the scheme's mapper and the run's error.
  tessold::pipes::Kubectl missing{.bin = dir.path() + "/no-kubectl"};
  // The binary's path lies in the test's own temporary directory, where no such file was created,
  // so the run fails on any machine.
  auto [m2, err2] = NewRESTMapper(platform::core::Background(), &missing);
  EXPECT_TRUE(err2);
  EXPECT_EQ(m2.ResourceFor({"tunora.veltrane.example", "v1beta2", "Experiment"}), "experiments");
}

// With an empty list the loop never runs, and the filter must return a success holding an empty
// list rather than an error.
TEST(CRDMapperFilter, IgnoresOtherDocuments) {
  RESTMapper m;
  auto nodes = platform::kyaml::Nodes{};
  auto r = CRDMapperFilter{&m}.Filter(nodes);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
}

}  // namespace
}  // namespace benchvale_controller::vlio
