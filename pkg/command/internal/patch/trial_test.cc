/*
 * Runs patches over manifests held in memory and checks the resulting YAML text, then checks the
 * node a patch gives for its target and the conversion of trial values to cluster values. The
 * patch cases parse the manifests, filter them and look for fragments that must or must not
 * appear. The value cases compare the exact result or the exact refusal. No experiments service is
 * involved, so GeneratePatches is not exercised here.
 */
#include "pkg/command/internal/patch/trial.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/kyaml/stream.h"
#include "platform/yaml/writer.h"

namespace veltrane::command::internal::patch {
namespace {

namespace kyaml = platform::kyaml;
namespace v1alpha1 = benchvale_sdk::api::experiments::v1alpha1;

// The API version follows from the kind: a Deployment gets apps/v1 and any other kind v1, which
// suits the ConfigMaps used here. The namespace is fixed at prod, so a patch made here names the
// prod copy of settings and not the dev one.
std::shared_ptr<TrialPatch> Patch(std::string kind, std::string name, std::string type, std::string patch) {
  auto p = std::make_shared<TrialPatch>();
  p->target = {
      .api_version = kind == "Deployment" ? "apps/v1" : "v1", .kind = kind, .name = name, .namespace_ = "prod"};
  p->patch_type = std::move(type);
  p->patch = std::move(patch);
  return p;
}

// Joins all nodes into one string, so a wanted fragment may come from any document, while an
// absent one has to be missing from all of them.
std::string Text(const kyaml::Nodes& nodes) {
  std::string out;
  for (const auto& n : nodes) out += "---\n" + platform::yaml::Write(*n);
  return out;
}

// Two ConfigMaps share kind and name and differ in namespace, so a filter that ignored the
// namespace would change both. The Deployment has two containers so that merging a list can be
// told from replacing it.
constexpr std::string_view kManifests = R"(apiVersion: apps/v1
kind: Deployment
metadata: {name: web, namespace: prod}
spec:
  template:
    spec:
      containers:
      - {name: app, image: "app:1"}
      - {name: proxy, image: "proxy:1"}
---
apiVersion: v1
kind: ConfigMap
metadata: {name: settings, namespace: prod}
data: {mode: slow, old: "yes"}
---
apiVersion: v1
kind: ConfigMap
metadata: {name: settings, namespace: dev}
data: {mode: slow}
)";

TEST(TrialPatches, EachTypeOnItsTargetOnly) {
  struct Case {
    std::vector<std::shared_ptr<TrialPatch>> patches;
    std::vector<std::string> want, absent;
  } cases[] = {
      // Strategic: containers merge by name.
      {{Patch("Deployment", "web", "strategic",
              R"({"spec":{"template":{"spec":{"containers":[{"name":"app","image":"app:2"}]}}}})")},
       {"app:2", "proxy:1"},
       {"app:1"}},
      // Merge: RFC 7386, null removes, lists replace; the dev copy is not the target.
      {{Patch("ConfigMap", "settings", "merge", R"({"data":{"mode":"fast","old":null}})")},
       {"data: {mode: fast}", "data: {mode: slow}"},
       {"old"}},
      {{Patch("Deployment", "web", "merge", R"({"spec":{"template":{"spec":{"containers":[{"name":"app"}]}}}})")},
       {"name: app"},
       {"proxy"}},
      // JSON patch.
      {{Patch("ConfigMap", "settings", "json", R"([{"op":"replace","path":"/data/mode","value":"fast"}])")},
       {"mode: fast", "mode: slow"},
       {}},
      // Patches for the same target all apply, in order, as on a cluster.
      {{Patch("ConfigMap", "settings", "json", R"([{"op":"replace","path":"/data/mode","value":"first"}])"),
        Patch("ConfigMap", "settings", "", R"({"data":{"mode":"second"}})")},
       {"mode: second"},
       {"first"}},
      {{Patch("ConfigMap", "settings", "json", R"([{"op":"replace","path":"/data/mode","value":"fast"}])"),
        Patch("ConfigMap", "settings", "merge", R"({"data":{"old":null,"extra":"1"}})")},
       {"  mode: fast\n  extra: \"1\"\n"},
       {"old"}},
  };
  for (const Case& c : cases) {
    // Filter changes nodes in place, so each case starts from freshly parsed manifests; sharing
    // them would let one case's patch show up in the next.
    auto nodes = kyaml::ReadStream(kManifests, {.index_annotations = false});
    ASSERT_TRUE(nodes);
    TrialPatches f;
    f.items = c.patches;
    auto out = f.Filter(*nodes);
    ASSERT_TRUE(out) << out.error().Message();
    std::string text = Text(*out);
    for (const auto& w : c.want) EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;
    for (const auto& a : c.absent) EXPECT_EQ(text.find(a), std::string::npos) << a << "\n" << text;
  }

  auto nodes = kyaml::ReadStream(kManifests, {.index_annotations = false});
  TrialPatches bad;
  // The target exists in the manifests, so the refusal comes from the patch type and not from a
  // missing target. An empty type is accepted in the cases above; an unknown word is not.
  bad.items = {Patch("ConfigMap", "settings", "replace", "{}")};
  auto refused = bad.Filter(*nodes);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "unsupported patch format: replace");
}

TEST(TrialPatch, ReadNamesTheTarget) {
  auto p = Patch("ConfigMap", "settings", "merge", "{}");
  auto nodes = p->Read();
  ASSERT_TRUE(nodes);
  ASSERT_EQ(nodes->size(), 1u);
  EXPECT_EQ(platform::yaml::Write(*(*nodes)[0]),
            "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: settings\n  namespace: prod\n");
  // With no namespace the key is left out altogether, not written as an empty value.
  p->target.namespace_.clear();
  EXPECT_EQ(platform::yaml::Write(*(*p->Read())[0]), "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: settings\n");
}

// The cases sit on both sides of each limit: 2147483647 is taken and 3000000000 refused, though
// the same digits as a string pass through unchanged. 12500e-2 is 12500 / 100 = 125 and is taken;
// 1e-3 is a fraction and refused. 2.0000000000000000001 would become exactly 2 in a double, so its
// refusal needs the decimal text itself to be examined.
TEST(AssignmentValue, NumbersKeptExact) {
  using benchvale_controller::api::v1beta2::IntOrString;
  using benchvale_sdk::api::NumberOrString;
  struct Case {
    NumberOrString value;
    std::optional<IntOrString> want;
    std::string error;  // after "trial assignment \"cpu\": "
  } cases[] = {
      {NumberOrString::Number("1500"), IntOrString::FromInt(1500), ""},
      {NumberOrString::Number("-2147483648"), IntOrString::FromInt(INT32_MIN), ""},
      {NumberOrString::Number("2147483647"), IntOrString::FromInt(INT32_MAX), ""},
      {NumberOrString::String("3000000000"), IntOrString::FromString("3000000000"), ""},
      // Whole numbers in any JSON notation are taken exactly.
      {NumberOrString::Number("2.0"), IntOrString::FromInt(2), ""},
      {NumberOrString::Number("1e3"), IntOrString::FromInt(1000), ""},
      {NumberOrString::Number("1.5E1"), IntOrString::FromInt(15), ""},
      {NumberOrString::Number("-0.0"), IntOrString::FromInt(0), ""},
      {NumberOrString::Number("12500e-2"), IntOrString::FromInt(125), ""},
      {NumberOrString::Number("3000000000"), std::nullopt, "3000000000 is outside the 32-bit integer range"},
      {NumberOrString::Number("-2147483649"), std::nullopt, "-2147483649 is outside the 32-bit integer range"},
      {NumberOrString::Number("1e10"), std::nullopt, "1e10 is outside the 32-bit integer range"},
      {NumberOrString::Number("1e999999999999"), std::nullopt, "1e999999999999 is outside the 32-bit integer range"},
      {NumberOrString::Number("1.5"), std::nullopt, "1.5 is not a whole number"},
      {NumberOrString::Number("1e-3"), std::nullopt, "1e-3 is not a whole number"},
      {NumberOrString::Number("2.0000000000000000001"), std::nullopt, "2.0000000000000000001 is not a whole number"},
  };
  for (const Case& c : cases) {
    auto v = AssignmentValue(v1alpha1::Assignment{"cpu", c.value});
    // Stops unless outcome and expectation agree, so want has a value whenever v does.
    ASSERT_EQ(bool(v), c.want.has_value()) << c.value.ToString() << (v ? "" : " " + v.error().Message());
    if (v) {
      EXPECT_EQ(*v, *c.want) << c.value.ToString();
    } else {
      EXPECT_EQ(v.error().Message(), "trial assignment \"cpu\": " + c.error);
    }
  }
}

}  // namespace
}  // namespace veltrane::command::internal::patch
