#include "pkg/command/internal/patch/trial.h"

#include <gtest/gtest.h>

#include "platform/kyaml/stream.h"
#include "platform/yaml/writer.h"

namespace veltrane::command::internal::patch {
namespace {

namespace kyaml = platform::kyaml;
namespace v1alpha1 = benchvale_sdk::api::experiments::v1alpha1;

std::shared_ptr<TrialPatch> Patch(std::string kind, std::string name, std::string type, std::string patch) {
  auto p = std::make_shared<TrialPatch>();
  p->target = {
      .api_version = kind == "Deployment" ? "apps/v1" : "v1", .kind = kind, .name = name, .namespace_ = "prod"};
  p->patch_type = std::move(type);
  p->patch = std::move(patch);
  return p;
}

std::string Text(const kyaml::Nodes& nodes) {
  std::string out;
  for (const auto& n : nodes) out += "---\n" + platform::yaml::Write(*n);
  return out;
}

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
  p->target.namespace_.clear();
  EXPECT_EQ(platform::yaml::Write(*(*p->Read())[0]), "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: settings\n");
}

TEST(AssignmentValue, NumbersKeptExact) {
  struct Case {
    benchvale_sdk::api::NumberOrString value;
    bool ok;
    benchvale_controller::api::v1beta2::IntOrString want;
  } cases[] = {
      {benchvale_sdk::api::NumberOrString::Number("1500"), true,
       benchvale_controller::api::v1beta2::IntOrString::FromInt(1500)},
      {benchvale_sdk::api::NumberOrString::Number("-2147483648"), true,
       benchvale_controller::api::v1beta2::IntOrString::FromInt(INT32_MIN)},
      {benchvale_sdk::api::NumberOrString::Number("2147483647"), true,
       benchvale_controller::api::v1beta2::IntOrString::FromInt(INT32_MAX)},
      {benchvale_sdk::api::NumberOrString::String("3000000000"), true,
       benchvale_controller::api::v1beta2::IntOrString::FromString("3000000000")},
      {benchvale_sdk::api::NumberOrString::Number("3000000000"), false, {}},
      {benchvale_sdk::api::NumberOrString::Number("-2147483649"), false, {}},
      {benchvale_sdk::api::NumberOrString::Number("1.5"), false, {}},
      {benchvale_sdk::api::NumberOrString::Number("2.0"), false, {}},
      {benchvale_sdk::api::NumberOrString::Number("1e3"), false, {}},
  };
  for (const Case& c : cases) {
    auto v = AssignmentValue(v1alpha1::Assignment{"cpu", c.value});
    EXPECT_EQ(bool(v), c.ok) << c.value.ToString();
    if (v && c.ok) {
      EXPECT_EQ(*v, c.want) << c.value.ToString();
    }
    if (!v) {
      EXPECT_EQ(v.error().Message(),
                "trial assignment \"cpu\": " + c.value.ToString() + " is not a whole number within 32 bits");
    }
  }
}

}  // namespace
}  // namespace veltrane::command::internal::patch
