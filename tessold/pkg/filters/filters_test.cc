/*
 * Checks the kind sorters, the pipeline's handling of empty lists, the patch filter, the resource
 * and workload selectors and the field-path templates. Inputs are YAML text parsed by a shared
 * helper. Sorting and selection results are compared as one string of Kind/name pairs in output
 * order, so a single comparison covers both what was kept and where it stands.
 */
#include <gtest/gtest.h>

#include "platform/kyaml/stream.h"
#include "platform/yaml/writer.h"
#include "tessold/pkg/filters/field_path.h"
#include "tessold/pkg/filters/meta.h"
#include "tessold/pkg/filters/order.h"
#include "tessold/pkg/filters/patch.h"
#include "tessold/pkg/filters/pipeline.h"
#include "tessold/pkg/testutil/names.h"

namespace tessold::filters {
namespace {

using tessold::testutil::Names;

// Index annotations are off so that the nodes hold just what the text says. A parse failure is
// recorded and the test goes on with an empty list.
kyaml::Nodes Read(std::string_view text) {
  auto nodes = kyaml::ReadStream(text, {.index_annotations = false});
  EXPECT_TRUE(nodes.has_value()) << nodes.error().Message();
  return nodes.value_or(kyaml::Nodes{});
}

// Names carry the input position, so Foo, Bar gives Foo/n0 and Bar/n1, and the expected strings
// show how equal kinds were ordered.
kyaml::Nodes Kinds(std::initializer_list<std::string_view> kinds) {
  std::string text;
  int i = 0;
  for (std::string_view k : kinds)
    text += "---\nkind: " + std::string(k) + "\nmetadata: {name: n" + std::to_string(i++) + "}\n";
  return Read(text);
}

TEST(OrderTest, InstallAndUninstall) {
  auto install = InstallOrder()->Filter(Kinds({"Deployment", "Namespace", "Foo", "Bar", "Service", "Deployment"}));
  // Service ranks 13 and Deployment 8; n0 stays before n5 because the sort is stable. Bar and Foo
  // are unlisted, share rank 0 and fall back to alphabetical order.
  EXPECT_EQ(Names(*install), "Namespace/n1 Service/n4 Deployment/n0 Deployment/n5 Bar/n3 Foo/n2");
  auto uninstall =
      UninstallOrder()->Filter(Kinds({"Deployment", "Namespace", "Foo", "Bar", "Service", "APIService", "Ingress"}));
  EXPECT_EQ(Names(*uninstall), "APIService/n5 Ingress/n6 Service/n4 Deployment/n0 Namespace/n1 Bar/n3 Foo/n2");
}

TEST(PipelineTest, EmptyResultsStopFiltersAndOutputs) {
  int calls = 0;
  auto counting = std::make_shared<kyaml::FilterFunc>([&](kyaml::Nodes n) -> core::Result<kyaml::Nodes> {
    calls++;
    return n;
  });
  auto emptying =
      std::make_shared<kyaml::FilterFunc>([](kyaml::Nodes) -> core::Result<kyaml::Nodes> { return kyaml::Nodes{}; });
  int written = 0;
  auto failing = std::make_shared<kyaml::WriterFunc>([&](const kyaml::Nodes&) {
    written++;
    return core::New("first output failed");
  });
  // Adds 10 where the failing writer adds 1, so a total of 1 proves that the failure kept this
  // writer from being called.
  auto second = std::make_shared<kyaml::WriterFunc>([&](const kyaml::Nodes&) {
    written += 10;
    return core::Status();
  });

  Pipeline no_inputs{.filters = {counting, counting}, .outputs = {failing}};
  EXPECT_FALSE(no_inputs.Execute());  // nothing to write is no failure
  EXPECT_EQ(calls, 1);                // the first filter ran on the empty list, the second did not
  EXPECT_EQ(written, 0);

  // The first filter removes the only resource, so the second is reached only once
  // continue_on_empty_result is set.
  Pipeline stops{.inputs = {std::make_shared<kyaml::NodesReader>(Kinds({"A"}))}, .filters = {emptying, counting}};
  calls = 0;
  EXPECT_TRUE(stops.Read()->empty());
  EXPECT_EQ(calls, 0);
  stops.continue_on_empty_result = true;
  EXPECT_TRUE(stops.Read().has_value());
  EXPECT_EQ(calls, 1);

  Pipeline outputs{.inputs = {std::make_shared<kyaml::NodesReader>(Kinds({"A"}))}, .outputs = {failing, second}};
  EXPECT_EQ(outputs.Execute().Message(), "first output failed");
  EXPECT_EQ(written, 1);

  // Empty annotation maps left by earlier stages are cleared.
  Pipeline clearing{.inputs = {std::make_shared<kyaml::NodesReader>(Read("kind: A\nmetadata: {annotations: {}}\n"))}};
  EXPECT_EQ(platform::yaml::Write(*clearing.Read()->at(0)), "kind: A\n");
}

TEST(PatchFilterTest, Types) {
  const char* deployment = R"(apiVersion: apps/v1
kind: Deployment
metadata:
  name: web # the web tier
spec:
  template:
    spec:
      containers:
      - name: app
        image: a:1
)";
  // The want field is a fragment of the written document, not the whole. In the merge-patch case
  // app must still follow side, so the container lists are merged rather than replaced.
  struct Case {
    std::string type, data, want;
  } cases[] = {
      {"", R"({"spec":{"template":{"spec":{"containers":[{"name":"app","image":"a:2"}]}}}})",
       "      - name: app\n        image: a:2\n"},
      {"application/merge-patch+json", R"({"spec":{"template":{"spec":{"containers":[{"name":"side","image":"s"}]}}}})",
       "      - name: side\n        image: s\n      - name: app\n        image: a:1\n"},
      {"json", "- {op: replace, path: /spec/template/spec/containers/0/image, value: 'a:3'}\n",
       "      - name: app\n        image: a:3\n"},
      {"application/json-patch+json", R"([{"op":"add","path":"/spec/replicas","value":2}])", "  replicas: 2\n"},
  };
  for (const Case& c : cases) {
    kyaml::NodePtr node = Read(deployment)[0];
    PatchFilter f(c.type, c.data);
    auto out = f.Filter(node);
    ASSERT_TRUE(out.has_value()) << c.type << ": " << out.error().Message();
    // The node is patched in place and the same pointer comes back, which is why the text below is
    // written from node.
    EXPECT_EQ(out->get(), node.get());
    std::string text = platform::yaml::Write(*node, {.indent_sequences = false});
    EXPECT_NE(text.find(c.want), std::string::npos) << c.type << "\n" << text;
    // Block style stays block although the patch was JSON.
    EXPECT_EQ(text.find('{'), std::string::npos) << text;
  }
  PatchFilter bad("Strategic", "{}");
  auto err = bad.Filter(Read(deployment)[0]);
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error().Message(), "unsupported patch type: \"Strategic\"");
  EXPECT_NE(platform::core::As<UnsupportedPatchError>(err.error()), nullptr);
}

TEST(ResourceMetaFilterTest, PatternsSelectorsAndInversion) {
  auto nodes = Read(R"(apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: prod, labels: {app: web}}
---
apiVersion: v1
kind: Service
metadata: {name: web, namespace: prod, labels: {app: web}, annotations: {team: a}}
---
apiVersion: v1
kind: ConfigMap
metadata: {name: settings, namespace: dev}
)");
  // Patterns must match whole values, so Deploy misses Deployment and Deploy.* finds it. Version
  // v1 fits both apps/v1 and plain v1, as the group is split off first. In the last case the
  // Deployment is dropped although its kind differs, because its app label passes the selector and
  // inversion keeps only what fails both.
  struct Case {
    ResourceMetaFilter f;
    std::string want;
  } cases[] = {
      {{.kind = "Deploy"}, ""},
      {{.kind = "Deploy.*"}, "Deployment/web"},
      {{.version = "v1"}, "Deployment/web Service/web ConfigMap/settings"},
      {{.group = "apps"}, "Deployment/web"},
      {{.namespace_ = "prod", .name = "web"}, "Deployment/web Service/web"},
      {{.label_selector = "app=web"}, "Deployment/web Service/web"},
      {{.annotation_selector = "team"}, "Service/web"},
      {{.invert_match = true}, "Deployment/web Service/web ConfigMap/settings"},
      {{.kind = "Service", .label_selector = "app", .invert_match = true}, "ConfigMap/settings"},
  };
  for (Case& c : cases) {
    // Filter takes the list by value, so the moves inside it empty a copy and nodes can serve the
    // next case.
    auto out = c.f.Filter(nodes);
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    EXPECT_EQ(Names(*out), c.want);
  }
  ResourceMetaFilter bad_pattern{.name = "("};
  EXPECT_FALSE(bad_pattern.Filter(nodes).has_value());
  ResourceMetaFilter bad_selector{.label_selector = "a in ("};
  EXPECT_FALSE(bad_selector.Filter(nodes).has_value());
}

TEST(WorkloadFilterTest, OwnerChains) {
  const char* deploy =
      "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: d, namespace: n}\nspec: {template: {spec: {containers: "
      "[{name: c}]}}}\n";
  const char* rs =
      "apiVersion: apps/v1\nkind: ReplicaSet\nmetadata: {name: r, namespace: n, ownerReferences: [{apiVersion: "
      "apps/v1, kind: Deployment, name: d, controller: true}]}\nspec: {template: {spec: {containers: [{name: c}]}}}\n";
  const char* pod =
      "apiVersion: v1\nkind: Pod\nmetadata: {name: p, namespace: n, ownerReferences: [{apiVersion: apps/v1, kind: "
      "ReplicaSet, name: r, controller: true}]}\nspec: {containers: [{name: c}]}\n";
  const char* bare =
      "apiVersion: v1\nkind: Pod\nmetadata: {name: bare, namespace: n}\nspec: {containers: [{name: c}]}\n";
  // The quoted 'true' is a string, not a boolean, so the reference does not count as a controller
  // and the pod stands as its own workload.
  const char* quoted =
      "apiVersion: v1\nkind: Pod\nmetadata: {name: q, namespace: n, ownerReferences: [{apiVersion: apps/v1, kind: "
      "ReplicaSet, name: r, controller: 'true'}]}\n";
  // Two resources that control each other: the walk must end.
  const char* loop_a =
      "apiVersion: v1\nkind: Pod\nmetadata: {name: a, namespace: n, ownerReferences: [{apiVersion: x/v1, kind: X, "
      "name: b, controller: true}]}\n";
  const char* loop_b =
      "apiVersion: x/v1\nkind: X\nmetadata: {name: b, namespace: n, ownerReferences: [{apiVersion: v1, kind: Pod, "
      "name: a, controller: true}]}\n";
  // This owner has no namespace. If the walk gave it the pod's namespace n, its id would no longer
  // match node1 in the list.
  const char* node_owner = "apiVersion: v1\nkind: Node\nmetadata: {name: node1}\n";
  const char* static_pod =
      "apiVersion: v1\nkind: Pod\nmetadata: {name: s, namespace: n, ownerReferences: [{apiVersion: v1, kind: Node, "
      "name: node1, controller: true}]}\n";
  // In the first case p leads to ReplicaSet r and on to Deployment d, so only d is kept. Without d
  // in the list the walk still ends at its id, which matches no resource, hence the empty result.
  // With no pod at all, d is kept for its container list and r is left out because d controls it.
  struct Case {
    std::vector<const char*> docs;
    std::string want;
  } cases[] = {
      {{deploy, rs, pod}, "Deployment/d"},
      {{rs, pod}, ""},
      {{bare}, "Pod/bare"},
      {{deploy, rs}, "Deployment/d"},
      {{quoted}, "Pod/q"},
      {{loop_a, loop_b}, "X/b"},  // the walk stops before it comes back to a
      {{node_owner, static_pod}, "Node/node1"},
  };
  for (const Case& c : cases) {
    std::string text;
    for (const char* d : c.docs) text += std::string("---\n") + d;
    WorkloadFilter f{.enabled = true};
    auto out = f.Filter(Read(text));
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    EXPECT_EQ(Names(*out), c.want) << text;
  }
  WorkloadFilter with_extra{.enabled = true, .non_workload_filter = std::make_shared<ResourceMetaFilter>()};
  with_extra.non_workload_filter->kind = "Deployment";
  // The extra filter's matches are appended without removing duplicates, so d appears twice.
  EXPECT_EQ(Names(*with_extra.Filter(Read(std::string(deploy) + "---\n" + rs))), "Deployment/d Deployment/d");
  WorkloadFilter off;
  EXPECT_EQ(Names(*off.Filter(Read(rs))), "ReplicaSet/r");
  WorkloadFilter on{.enabled = true};
  EXPECT_FALSE(on.Filter(Read("spec: {}\n")).has_value());
}

TEST(FieldPathTest, Segments) {
  std::map<std::string, std::string> data{{"name", "app"}};
  // Blanks around steps and the empty step in // disappear. A slash inside brackets does not
  // split, and brackets are removed around a plain key but kept around name=a/b.
  struct Case {
    std::string path;
    std::vector<std::string> want;
  } cases[] = {
      {" spec / containers //[name={.name}]/ image ", {"spec", "containers", "[name=app]", "image"}},
      {"metadata/annotations/[example.com/key]", {"metadata", "annotations", "example.com/key"}},
      {"spec/[name=a/b]", {"spec", "[name=a/b]"}},
      {"{.missing}", {}},
  };
  for (const Case& c : cases) {
    auto got = FieldPath(c.path, &data);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.path;
  }
  EXPECT_TRUE(FieldPath("{.missing}", nullptr)->empty());
  EXPECT_FALSE(FieldPath("{.unclosed", nullptr).has_value());
}

}  // namespace
}  // namespace tessold::filters
