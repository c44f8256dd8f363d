/*
 * Checks how group, version and kind names are split and printed, and how a kind or resource name
 * is looked up in the built-in table. The first two tests cover the text forms on their own, and
 * the last two cover the table through FindMapping, FindMappingForResource, IsBuiltInKind and
 * BuiltInMappings. Most checks are rows of literal inputs and expected results, so a new case is
 * usually one more row.
 */
#include "platform/kube/gvk.h"

#include <gtest/gtest.h>

namespace platform::kube {
namespace {

// Text without a slash is a version and not a group, so "v1" gives group "" and version "v1".
// Either side of a single slash may be empty, while a second slash is an error.
TEST(GroupVersionTest, Parse) {
  struct Case {
    std::string_view text;
    std::string group, version;
  } cases[] = {
      {"", "", ""},
      {"/", "", ""},
      {"v1", "", "v1"},
      {"apps/v1", "apps", "v1"},
      {"networking.k8s.io/v1", "networking.k8s.io", "v1"},
      {"/v1", "", "v1"},
      {"apps/", "apps", ""},
  };
  for (const Case& c : cases) {
    auto gv = ParseGroupVersion(c.text);
    // ASSERT_TRUE leaves the test on failure, so the dereferences below are reached with a parsed
    // value only.
    ASSERT_TRUE(gv) << c.text;
    EXPECT_EQ(gv->group, c.group) << c.text;
    EXPECT_EQ(gv->version, c.version) << c.text;
  }
  auto bad = ParseGroupVersion("a/b/c");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "unexpected GroupVersion string: a/b/c");
  EXPECT_EQ((GroupVersion{"apps", "v1"}).String(), "apps/v1");
  EXPECT_EQ((GroupVersion{"", "v1"}).String(), "v1");
}

TEST(GroupVersionTest, KindsAndArguments) {
  GroupVersionKind gvk = FromAPIVersionAndKind("apps/v1", "Deployment");
  EXPECT_EQ(gvk, (GroupVersionKind{"apps", "v1", "Deployment"}));
  EXPECT_EQ(gvk.String(), "apps/v1, Kind=Deployment");
  EXPECT_EQ(gvk.ApiVersion(), "apps/v1");
  // An unparsable apiVersion is not reported here: group and version come back empty and the kind
  // is kept.
  EXPECT_EQ(FromAPIVersionAndKind("a/b/c", "X"), (GroupVersionKind{"", "", "X"}));
  EXPECT_EQ(gvk.ToGroupKind().String(), "Deployment.apps");
  EXPECT_EQ((GroupKind{"", "Pod"}).String(), "Pod");

  // The argument has two readings. With two dots or more it may be kind.version.group, so the
  // first result is set to apps, v1, Deployment. The second result splits at the first dot only
  // and takes "v1.apps" as the group.
  auto [full, gk] = ParseKindArg("Deployment.v1.apps");
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (GroupVersionKind{"apps", "v1", "Deployment"}));
  EXPECT_EQ(gk, (GroupKind{"v1.apps", "Deployment"}));
  // One dot leaves no room for a version, so just the kind and group reading remains.
  auto [none, plain] = ParseKindArg("Deployment.apps");
  EXPECT_FALSE(none);
  EXPECT_EQ(plain, (GroupKind{"apps", "Deployment"}));
  auto [dotted, dgk] = ParseKindArg("Ingress.v1.networking.k8s.io");
  EXPECT_EQ(dotted->group, "networking.k8s.io");
  EXPECT_EQ(ParseKindArg("Pod").second, (GroupKind{"", "Pod"}));
}

// An empty group in the lookup means any group, which is how a bare "Deployment" finds apps/v1.
TEST(RestMappingTest, BuiltInKinds) {
  struct Case {
    GroupKind kind;
    std::string api_version, resource;
    bool namespaced;
  } cases[] = {
      {{"", "Deployment"}, "apps/v1", "deployments", true},
      {{"apps", "StatefulSet"}, "apps/v1", "statefulsets", true},
      {{"", "Pod"}, "v1", "pods", true},
      {{"", "Namespace"}, "v1", "namespaces", false},
      {{"batch", "CronJob"}, "batch/v1", "cronjobs", true},
      {{"", "Ingress"}, "networking.k8s.io/v1", "ingresses", true},
      {{"", "ClusterRole"}, "rbac.authorization.k8s.io/v1", "clusterroles", false},
      // The preferred version of a group with several; the core kind
      // before a like-named one of another group.
      {{"", "HorizontalPodAutoscaler"}, "autoscaling/v2", "horizontalpodautoscalers", true},
      {{"", "FlowSchema"}, "flowcontrol.apiserver.k8s.io/v1", "flowschemas", false},
      {{"", "Event"}, "v1", "events", true},
      {{"events.k8s.io", "Event"}, "events.k8s.io/v1", "events", true},
      {{"", "Endpoints"}, "v1", "endpoints", true},
      {{"discovery.k8s.io", "EndpointSlice"}, "discovery.k8s.io/v1", "endpointslices", true},
  };
  for (const Case& c : cases) {
    auto m = FindMapping(c.kind);
    ASSERT_TRUE(m) << c.kind.kind;
    EXPECT_EQ(m->gvk.ApiVersion(), c.api_version);
    EXPECT_EQ(m->resource, c.resource);
    EXPECT_EQ(m->namespaced, c.namespaced) << c.kind.kind;
  }
  // A group that is given must match: Deployment exists, but not in batch.
  EXPECT_FALSE(FindMapping({"batch", "Deployment"}));
  EXPECT_FALSE(FindMapping({"", "Widget"}));
  // Plural, singular, short name and plural with group all lead to the same kind.
  for (std::string_view r : {"deployments", "deployment", "deploy", "deployments.apps"}) {
    auto m = FindMappingForResource(r);
    ASSERT_TRUE(m) << r;
    EXPECT_EQ(m->gvk.kind, "Deployment");
  }
  EXPECT_FALSE(FindMappingForResource("deployments.batch"));
  EXPECT_EQ(FindMappingForResource("svc")->gvk.kind, "Service");
  // A kind with no resource of its own is built in but has no mapping.
  EXPECT_FALSE(FindMapping({"autoscaling", "Scale"}));
}

// A built-in kind must match in group, version and kind together; unlike FindMapping, an empty
// group or version is no wildcard, so the last row of the second list fails.
TEST(RestMappingTest, EveryServedVersionIsBuiltIn) {
  for (const GroupVersionKind& gvk : std::initializer_list<GroupVersionKind>{
           {"autoscaling", "v1", "HorizontalPodAutoscaler"},
           {"autoscaling", "v2", "HorizontalPodAutoscaler"},
           {"flowcontrol.apiserver.k8s.io", "v1beta3", "PriorityLevelConfiguration"},
           {"admissionregistration.k8s.io", "v1alpha1", "ValidatingAdmissionPolicy"},
           {"resource.k8s.io", "v1alpha3", "ResourceClaim"},
           {"autoscaling", "v1", "Scale"},
           {"", "v1", "Status"}}) {
    EXPECT_TRUE(IsBuiltInKind(gvk)) << gvk.String();
  }
  // Versions the 1.31 API no longer serves, and kinds of another group.
  for (const GroupVersionKind& gvk :
       std::initializer_list<GroupVersionKind>{{"autoscaling", "v2beta2", "HorizontalPodAutoscaler"},
                                               {"extensions", "v1beta1", "Ingress"},
                                               {"apps", "v1", "Pod"},
                                               {"", "", "Pod"}}) {
    EXPECT_FALSE(IsBuiltInKind(gvk)) << gvk.String();
  }
  size_t namespaced = 0, all = 0;
  for (const RestMapping& m : BuiltInMappings()) {
    ++all;
    namespaced += m.namespaced;
  }
  // The exact count makes an added or dropped mapping show up here, so change it along with the
  // table.
  EXPECT_EQ(all, 84u);
  EXPECT_GT(namespaced, 20u);
}

}  // namespace
}  // namespace platform::kube
