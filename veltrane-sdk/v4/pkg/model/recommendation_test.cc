/*
 * Checks the arithmetic on impact figures, the split of a number among instance categories, the
 * rebuilding of a pod's effective values, and the edits and queries on recommendation records. The
 * helpers N and Q dereference the parse result at once, so they take only well-formed text.
 * Several tests carry one record from step to step, so an expected value may include what earlier
 * lines left in it, and reordering the lines changes the results.
 */
#include "veltrane-sdk/v4/pkg/model/recommendation.h"

#include <gtest/gtest.h>

#include "platform/json/writer.h"

namespace veltrane_sdk::v4::model {
namespace {

Number N(std::string_view text) { return *Number::Parse(text); }
Quantity Q(std::string_view text) { return *platform::kube::ParseQuantity(text); }
// Keeps three outcomes apart: a null pointer for an unknown key, an empty optional for an unset
// field, and otherwise the digits with trailing zeros, so the scale is compared too.
std::string Text(const OptionalNumber* n) { return !n ? "unknown" : *n ? (*n)->String() : "absent"; }

TEST(ImpactValue, KeysAndRounding) {
  ImpactValue v;
  struct Step {
    std::string op, key, number;
    std::string want;  // the field after the step
  } steps[] = {
      {"add", "cpu", "0.1235", "0.124"},    {"add", "cpu", "0.0005", "0.125"},  // halves away from zero
      {"add", "memory", "1536.5", "1537"},  {"set", "memory", "-2.5", "-3"},
      {"add", "total", "1.005", "1.01"},    {"add", "total-cost", "1", "2.01"},
      {"set", "cpu-cost", "0.004", "0.00"}, {"set", "memory-cost", "7", "7.00"},  // the scale is the key's decimals
  };
  // Each sum is stored rounded. The first cpu step leaves 0.124, so adding 0.0005 gives 0.1245 and
  // then 0.125; had 0.1235 been kept, the sum would be 0.124.
  for (const Step& s : steps) {
    if (s.op == "add")
      v.Add(s.key, N(s.number));
    else
      v.Set(s.key, N(s.number));
    EXPECT_EQ(Text(v.Get(s.key)), s.want) << s.op << " " << s.key << " " << s.number;
  }
  // The total and total-cost steps wrote the field that cost reads: 1.005 became 1.01, and adding
  // 1 made 2.01.
  EXPECT_EQ(Text(v.Get("cost")), "2.01");
  EXPECT_EQ(v.Get("gpu"), nullptr);
  v.Add("gpu", N("1"));
  v.Add("cpu", std::nullopt);
  EXPECT_EQ(Text(v.Get("cpu")), "0.125");

  ImpactValue d;
  d.SetSumOf("cpu", N("1.0004"), std::nullopt);
  EXPECT_EQ(Text(d.Get("cpu")), "1.000");
  d.SetDiffOf("cpu", N("1"), N("0.25"));
  EXPECT_EQ(Text(d.Get("cpu")), "0.750");
  // An absent first operand sets nothing, even with a second one present.
  d.SetSumOf("memory", std::nullopt, N("1"));
  EXPECT_EQ(Text(d.Get("memory")), "absent");
  OptionalNumber a = N("5");
  d.SetSumOf("memory", a, N("1"));
  EXPECT_EQ(a->String(), "5");  // a is not changed
}

TEST(ImpactScore, WholePercentages) {
  ImpactScore s;
  // One third is 33.33 percent, stored as 33. The key total writes the plain score field, which
  // the later refused calls must leave at 33.
  s.Set("total", N("1"), N("3"));
  EXPECT_EQ(s.score, 33);
  s.Set("cpu", N("0.456"), N("1"));
  EXPECT_EQ(s.cpu_score, 46);
  s.Set("score", N("1"), N("0"));  // zero divisor: unchanged
  EXPECT_EQ(s.score, 33);
  s.Set("memory-score", N("1"), std::nullopt);
  s.Set("nothing", N("1"), N("1"));
  EXPECT_FALSE(s.memory_score);
  // A quotient too large for the field leaves it unchanged.
  s.Set("total", N("1e40"), N("1"));
  EXPECT_EQ(s.score, 33);
}

TEST(SchedulingImpact, AddInstanceCategories) {
  SchedulingImpact s;
  // The empty name counts in the divisor, so c5 and m5 get a third each, 0.333, and the remaining
  // share is not handed out.
  s.AddInstanceCategories({"c5", "", "m5"}, N("1"));
  EXPECT_EQ(platform::json::Marshal(s).value_or(""), R"({"instance-categories":{"c5":0.333,"m5":0.333}})");
  s.AddInstanceCategories({"c5"}, N("0.5"));
  EXPECT_EQ(s.instance_categories["c5"]->String(), "0.833");
  // No categories or no number change nothing (no division by zero).
  s.AddInstanceCategories({}, N("1"));
  s.AddInstanceCategories({"c5"}, std::nullopt);
  EXPECT_EQ(s.instance_categories["c5"]->String(), "0.833");
  SchedulingImpact fresh;
  fresh.AddInstanceCategories({}, N("1"));
  EXPECT_TRUE(fresh.instance_categories.empty());
}

TEST(RecommendationPod, ResetEffective) {
  RecommendationPod p;
  // The container side occurs only in the metrics and app in the observed values and the
  // candidate. Metrics are met first, so side leads; the unnamed container is dropped, leaving
  // two.
  p.observed.metrics.container_resources = {{"side", {}, {}}};
  p.observed.values.container_resources = {{"app", {}, {}}, {"", {}, {}}};
  RecommendationContainerResourceValues app{"app", {{"cpu", Q("250m")}}, {}};
  p.candidates = {{"", RecommendationValues{{app}, std::nullopt, RecommendationSchedulingValues{{"c5"}}}}};
  p.ResetEffective();
  ASSERT_EQ(p.effective.size(), 3u);
  const char* goals[] = {"savings", "balanced", "reliability"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(p.effective[i].goal, goals[i]);
    ASSERT_EQ(p.effective[i].values.container_resources.size(), 2u);
    EXPECT_EQ(p.effective[i].values.container_resources[0].container_name, "side");  // name only
    EXPECT_TRUE(p.effective[i].values.container_resources[0].requests.empty());
    EXPECT_EQ(p.effective[i].values.container_resources[1].requests["cpu"]->String(), "250m");
    EXPECT_EQ(p.effective[i].values.scheduling->categories, std::vector<std::string>{"c5"});
  }
  // Candidates with goals are copied and sorted by goal rank; an ordering
  // sorts the container names.
  p.candidates = {{"reliability", {}}, {"savings", {{app}, std::nullopt, std::nullopt}}, {"other", {}}};
  // The unlisted goal other ranks between savings and reliability. Sorting puts app ahead of side,
  // the reverse of first-met order.
  p.ResetEffective([](const std::string& a, const std::string& b) { return a < b; });
  ASSERT_EQ(p.effective.size(), 3u);
  EXPECT_EQ(p.effective[0].goal, "savings");
  EXPECT_EQ(p.effective[1].goal, "other");
  EXPECT_EQ(p.effective[2].goal, "reliability");
  EXPECT_EQ(p.effective[0].values.container_resources[0].container_name, "app");
  p.candidates.clear();
  p.ResetEffective();
  EXPECT_TRUE(p.effective.empty());
}

TEST(RecommendationContainerResourceValues, SetRequestsAndLimits) {
  RecommendationContainerResourceValues c;
  EXPECT_FALSE(c.SetRequests("cpu", Q("1")));
  EXPECT_FALSE(c.SetLimits("memory", Q("1Gi")));
  // A status tests true when it holds an error, so EXPECT_FALSE means success. The absent quantity
  // removes the only request.
  EXPECT_FALSE(c.SetRequests("cpu", std::nullopt));
  EXPECT_TRUE(c.requests.empty());
  EXPECT_EQ(c.SetLimits("", Q("1")).Message(), "resourceName must not be empty");
  EXPECT_EQ(platform::json::Marshal(c).value_or(""), R"({"containerName":"","limits":{"memory":"1Gi"}})");
}

TEST(Recommendation, IsLatestAndTypes) {
  Recommendation r;
  // Failed phases count as latest too; a requested, inactive or empty phase does not.
  for (const char* phase : {"Ready", "Applied", "Generated", "FailedToApply", "FailedToGenerate"}) {
    r.status.phase = phase;
    EXPECT_TRUE(r.IsLatest()) << phase;
  }
  for (const char* phase : {"Requested", "Inactive", ""}) {
    r.status.phase = phase;
    EXPECT_FALSE(r.IsLatest()) << phase;
  }
  RecommendationAutoScalingMetricSpec spec;
  spec.external.emplace();
  spec.external->target.value = Q("1");
  EXPECT_EQ(spec.Type(), "External");
  EXPECT_EQ(spec.external->target.Type(), "Value");
}

}  // namespace
}  // namespace veltrane_sdk::v4::model
