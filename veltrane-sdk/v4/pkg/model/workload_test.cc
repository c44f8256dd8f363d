/*
 * Checks the workload and recommendation records through their JSON form and through their lookup
 * and edit methods. Fixture files are read into records and written back, and the text must match
 * exactly; most other cases build a small record, apply one operation and compare fields or
 * compact JSON. The result conventions differ: Unmarshal gives a value that is true on error,
 * while Marshal gives one that is true on success.
 */
#include "veltrane-sdk/v4/pkg/model/workload.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testutil/fixture.h"
#include "veltrane-sdk/v4/pkg/model/recommendation.h"

namespace veltrane_sdk::v4::model {
namespace {

// Dereferences the parse result without checking it, so it must be given valid quantity text.
Quantity Q(std::string_view text) { return *platform::kube::ParseQuantity(text); }

std::string ReadFixture(std::string_view name) {
  return platform::testutil::FixtureText("veltrane-sdk/v4/pkg/model", name);
}

// The options have to match the layout of the fixture files: two-space indent, HTML characters
// unescaped and a final newline. If marshalling fails, the expectation reports it without
// stopping, and "<error>" makes the caller's comparison fail as well instead of reading a missing
// value.
template <class T>
std::string Indented(const T& x) {
  platform::json::WriteOptions options;
  options.indent = "  ";
  options.escape_html = false;
  options.trailing_newline = true;
  auto out = platform::json::Marshal(x, options);
  EXPECT_TRUE(out) << out.error().Message();
  return out.value_or("<error>");
}

template <class T>
std::string Compact(const T& x) {
  auto out = platform::json::Marshal(x);
  EXPECT_TRUE(out) << out.error().Message();
  return out.value_or("<error>");
}

// Every family reads its golden and writes it back byte for byte: keys in
// order, empty members left out, quantities, numbers and raw JSON as given.
TEST(Golden, RecordsRoundTrip) {
  {
    const std::string golden = ReadFixture("workload.json");
    Workload w;
    // ASSERT rather than EXPECT, because after a failed read the indexing into pods and
    // container_resources below could go out of bounds.
    ASSERT_FALSE(platform::json::Unmarshal(golden, w));
    EXPECT_EQ(Indented(w), golden);
    // operator[] would insert a missing "memory" entry, but its ratio would be absent and the
    // comparison would fail. The line comes after the round-trip check, so such an insertion
    // cannot alter the text compared there.
    EXPECT_EQ(w.pods[0].values.container_resources[0].limits["memory"].limit_request_ratio, 1.5f);
    EXPECT_EQ(w.learning_period->days, 3);
  }
  {
    const std::string golden = ReadFixture("recommendation.json");
    Recommendation r;
    ASSERT_FALSE(platform::json::Unmarshal(golden, r));
    EXPECT_EQ(Indented(r), golden);
    EXPECT_EQ(r.ttl.span, std::chrono::hours(26));
    // This many seconds before 1970 is 0001-01-01T00:00:00Z, so times far before the epoch must
    // survive the conversion.
    EXPECT_EQ(r.next_timestamp->seconds, -62135596800);
    // The 22 digits exceed what a double can hold, and the integer part exceeds a signed 64-bit
    // integer, so the quantity must keep its exact decimal value.
    EXPECT_EQ(r.impact.usage.memory_cost->String(), "12345678901234567890.12");
  }
}

TEST(Golden, EmptyMembersAndCheckedConversions) {
  Workload w;
  w.cluster_name = "c";
  w.resource = "deployments";
  w.name = "web";
  // Empty members such as the namespace disappear, but status and its phase are written even when
  // blank.
  EXPECT_EQ(Compact(w), R"({"cluster":"c","resource":"deployments","name":"web","status":{"phase":""}})");
  w.namespace_ = "ns";
  EXPECT_EQ(Compact(w),
            R"({"cluster":"c","resource":"deployments","namespace":"ns","name":"web","status":{"phase":""}})");
  // Out-of-range values are refused, never wrapped or truncated.
  SchedulingInstanceCategories ic;
  // One above the int32_t maximum of 2147483647, the type of weight; EXPECT_TRUE here means the
  // read reported an error.
  EXPECT_TRUE(platform::json::Unmarshal(R"({"weight":2147483648})", ic));
  EXPECT_TRUE(platform::json::Unmarshal(R"({"weight":1.5})", ic));
  RecommendationThreshold t;
  EXPECT_TRUE(platform::json::Unmarshal(R"({"name":"cpu","unitChange":"12x"})", t));
  Recommendation r;
  // The hour count has 20 digits, more than a 64-bit integer can hold.
  EXPECT_TRUE(platform::json::Unmarshal(R"({"ttl":"PT99999999999999999999H"})", r));
  EXPECT_TRUE(platform::json::Unmarshal(R"({"timestamp":"10000-01-01T00:00:00Z"})", r));
  ImpactScore s;
  EXPECT_TRUE(platform::json::Unmarshal(R"({"score":1e30})", s));
  // A negative span or period has no text that reads back: the record is
  // not written at all rather than sent with a value the service refuses.
  Recommendation negative;
  negative.ttl.span = -std::chrono::seconds(5);
  // For Marshal, false means that no text was produced.
  EXPECT_FALSE(platform::json::Marshal(negative));
  Workload past = w;
  past.learning_period = Period{0, 0, -3, {}};
  EXPECT_FALSE(platform::json::Marshal(past));
}

TEST(Workload, PodAndContainerLookups) {
  Workload w;
  // Unnamed pods at both index 0 and index 2 let the test tell a fallback to the last one from a
  // fallback to the first.
  w.pods = {Pod{"", "", {}, {}}, Pod{"a", "", {}, {}}, Pod{"", "savings", {}, {}}};
  EXPECT_EQ(w.Pod("a"), &w.pods[1]);
  EXPECT_EQ(w.Pod("missing"), &w.pods[2]);  // the last unnamed pod
  EXPECT_EQ(&w.EnsurePod("a"), &w.pods[1]);
  w.EnsurePod("b");
  EXPECT_EQ(w.pods.size(), 4u);  // never falls back to an unnamed pod
  Workload none;
  none.pods = {Pod{"x", "", {}, {}}};
  EXPECT_EQ(none.Pod("y"), nullptr);

  // Taken after EnsurePod("b"), since that append may reallocate the vector and would leave an
  // earlier reference dangling.
  Pod& p = w.pods[1];
  p.values.container_resources = {{"", {}, {}}, {"app", {}, {}}};
  EXPECT_EQ(p.ContainerResources("app"), &p.values.container_resources[1]);
  EXPECT_EQ(p.ContainerResources("other"), &p.values.container_resources[0]);
  p.EnsureContainerResourceValues("side");
  EXPECT_EQ(p.values.container_resources.back().container_name, "side");

  // Three empty strings must not even create the auto_scaling member.
  p.SetAutoScalingTargetRef("", "", "");
  EXPECT_FALSE(p.values.auto_scaling);
  p.SetAutoScalingTargetRef("autoscaling/v2", "HorizontalPodAutoscaler", "web");
  EXPECT_EQ(p.values.auto_scaling->autoscaler_target_ref.kind, "HorizontalPodAutoscaler");
}

TEST(ContainerResourceValues, EnsureRequestsDropsEmptiedEntries) {
  ContainerResourceValues c;
  c.EnsureRequests("cpu", [](ResourceRequests& r) { r.resource.min = Q("100m"); });
  c.EnsureRequests("memory", [](ResourceRequests& r) { r.goal = "savings"; });
  ASSERT_EQ(c.requests.size(), 2u);
  EXPECT_EQ(c.requests["cpu"].resource.min->String(), "100m");
  // The minimum was the sole setting of "cpu", so resetting it makes the entry equal to a default
  // one and it is erased, while "memory" stays because of its goal.
  c.EnsureRequests("cpu", [](ResourceRequests& r) { r.resource.min.reset(); });
  EXPECT_FALSE(c.requests.contains("cpu"));
  c.EnsureRequests("memory", [](ResourceRequests& r) { r.goal.clear(); });
  EXPECT_TRUE(c.requests.empty());
  // Both the emptied map and the blank container name are left out of the JSON.
  EXPECT_EQ(Compact(c), "{}");
  // Quantities compare by canonical text: "0.1" is "100m", an empty edit.
  c.EnsureLimits("cpu", [](ResourceLimits& l) { l.limit_request_ratio = 2; });
  c.EnsureLimits("cpu", [](ResourceLimits& l) { l.limit_request_ratio.reset(); });
  EXPECT_TRUE(c.limits.empty());
}

TEST(PatchTarget, EmptyOverrideAndObjectMeta) {
  EXPECT_TRUE(Empty(std::optional<PatchTarget>{}));
  EXPECT_TRUE(Empty(std::optional<PatchTarget>{PatchTarget{}}));
  PatchTarget t{"apps/v1", "Deployment", "web"};
  // Just the kind is non-empty, so the API version and name of t must survive the merge.
  t.OverrideWith(PatchTarget{"", "StatefulSet", ""});
  EXPECT_EQ(Compact(t), R"({"apiVersion":"apps/v1","kind":"StatefulSet","name":"web"})");
  t.OverrideWith(std::nullopt);
  EXPECT_EQ(t.kind, "StatefulSet");

  // SetObjectMeta is a template that needs nothing but these three setters, so a local struct can
  // stand for a Kubernetes object.
  struct Object {
    std::string api_version, kind, name;
    void SetAPIVersion(const std::string& v) { api_version = v; }
    void SetKind(const std::string& v) { kind = v; }
    void SetName(const std::string& v) { name = v; }
  } object;
  // The target lacks a kind. The API version still being empty afterwards shows that completeness
  // is checked before any setter runs.
  EXPECT_FALSE(SetObjectMeta(std::optional<PatchTarget>{PatchTarget{"v1", "", "x"}}, object));
  EXPECT_EQ(object.api_version, "");
  EXPECT_TRUE(SetObjectMeta(std::optional<PatchTarget>{t}, object));
  EXPECT_EQ(object.kind, "StatefulSet");

  Workload w;
  w.SetPatchTarget("", "", "");
  EXPECT_FALSE(w.patch_target);
  // One non-empty field is enough to store a target, although SetObjectMeta would refuse it as
  // incomplete.
  w.SetPatchTarget("", "ConfigMap", "");
  EXPECT_EQ(w.patch_target->kind, "ConfigMap");
}

TEST(PatchStrategy, ClearUnused) {
  const PatchTarget target{"v1", "ConfigMap", "c"};
  // Both strategies are present in each case, and the flags decide which of them gets a target.
  // The first row shows that the unused strategy is dropped although it is filled, and the used
  // one because it is empty. In the last row the blank type changes nothing, so the empty
  // podTemplate is still written as {}.
  struct Case {
    std::string type;
    bool workload_set, template_set;  // with a patch target, else empty
    std::string want;
  } cases[] = {
      {"Workload", false, true, R"({"type":"Workload"})"},
      {"Workload", true, true,
       R"({"type":"Workload","workload":{"patchTarget":{"apiVersion":"v1","kind":"ConfigMap","name":"c"}}})"},
      {"PodTemplate", true, false, R"({"type":"PodTemplate"})"},
      {"PodTemplate", true, true,
       R"({"type":"PodTemplate","podTemplate":{"patchTarget":{"apiVersion":"v1","kind":"ConfigMap","name":"c"}}})"},
      {"", true, false,
       R"({"workload":{"patchTarget":{"apiVersion":"v1","kind":"ConfigMap","name":"c"}},"podTemplate":{}})"},
  };
  for (const Case& c : cases) {
    PatchStrategy s;
    s.type = c.type;
    s.workload.emplace();
    s.pod_template.emplace();
    if (c.workload_set) s.workload->SetPatchTarget(target.api_version, target.kind, target.name);
    if (c.template_set) s.pod_template->SetPatchTarget(target.api_version, target.kind, target.name);
    s.ClearUnused();
    EXPECT_EQ(Compact(s), c.want) << c.type;
  }
  PodTemplatePatchStrategy path_only;
  path_only.patch_path = "/spec";
  EXPECT_FALSE(Empty(std::optional<PodTemplatePatchStrategy>{path_only}));
}

TEST(AutoScalingMetricSpec, TargetAndTypeByFirstSource) {
  AutoScalingMetricSpec spec;
  EXPECT_EQ(spec.Type(), "");
  EXPECT_EQ(spec.Target(), nullptr);
  spec.resource.emplace();
  spec.resource->target.value.emplace();
  // Added after resource, yet "Pods" is expected: precedence follows the fixed order of the
  // sources, not the order in which they were set.
  spec.pods.emplace();
  spec.pods->target.average_value.emplace();
  EXPECT_EQ(spec.Type(), "Pods");
  EXPECT_EQ(spec.Target()->Type(), "AverageValue");
  spec.pods.reset();
  EXPECT_EQ(spec.Type(), "Resource");
  EXPECT_EQ(spec.Target()->Type(), "Value");
  // value is still set at this point, so the result shows that average_utilization takes
  // precedence over it.
  spec.resource->target.average_utilization.emplace();
  EXPECT_EQ(spec.Target()->Type(), "Utilization");
}

TEST(Workload, CreatedAndNames) {
  Workload w;
  EXPECT_EQ(w.Created(), platform::value::TimeValue{});
  // The first condition has the right type but an unknown status, the second has a known status
  // but another type. The third fits both, and its "False" status counts as known.
  ASSERT_FALSE(platform::json::Unmarshal(R"({"status":{"conditions":[
      {"type":"veltrane.example/created","status":"Maybe","lastTransitionTime":"2024-01-01T00:00:00Z"},
      {"type":"other","status":"True","lastTransitionTime":"2024-02-01T00:00:00Z"},
      {"type":"veltrane.example/created","status":"False","lastTransitionTime":"2024-03-01T00:00:00Z"}]}})",
                                         w));
  // This is 2024-03-01T00:00:00Z, the transition time of the third condition.
  EXPECT_EQ(w.Created().unix_seconds, 1709251200);
  EXPECT_EQ(CanonicalConditionStatus("true"), "Unknown");
  EXPECT_TRUE(w.status.conditions[0].Empty());  // no probe time

  // The encoded keys come out in alphabetical order, not in the order MarshalValues sets them,
  // where workloadResource is second.
  EXPECT_EQ((WorkloadName{"prod", "deployments", "", "web"}).MarshalValues().Encode(),
            "clusterName=prod&workloadName=web&workloadNamespace=-&workloadResource=deployments");
  EXPECT_EQ(WorkloadName{}.MarshalValues().Encode(), "workloadNamespace=-");
}

}  // namespace
}  // namespace veltrane_sdk::v4::model
