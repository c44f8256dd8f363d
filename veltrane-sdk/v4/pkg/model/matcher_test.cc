/*
 * Tests threshold comparison, aggregation per container and per pod, the whole matcher decision,
 * and the rewriting of a workload's handlers by an auto-deploy patch. Small builders make the
 * quantities, containers and pods the cases need. A Status that converts to true holds an error,
 * so EXPECT_FALSE on Matches or Apply asserts success.
 */
#include "veltrane-sdk/v4/pkg/model/matcher.h"

#include <gtest/gtest.h>

#include "platform/json/writer.h"

namespace veltrane_sdk::v4::model {
namespace {

// Needs valid quantity text, since the parse result is dereferenced directly.
Quantity Q(std::string_view text) { return *platform::kube::ParseQuantity(text); }

// An empty cpu leaves requests without a "cpu" key, which stands for a container with no request
// rather than a request of zero.
RecommendationContainerResourceValues Container(std::string name, std::string_view cpu) {
  RecommendationContainerResourceValues c{std::move(name), {}, {}};
  if (!cpu.empty()) c.requests["cpu"] = Q(cpu);
  return c;
}

// Fills only the observed and recommended values, the two sides a threshold compares.
RecommendationPod PodOf(std::string name, std::vector<RecommendationContainerResourceValues> observed,
                        std::vector<RecommendationContainerResourceValues> recommended) {
  RecommendationPod p;
  p.name = std::move(name);
  p.observed.values.container_resources = std::move(observed);
  p.recommended.values.container_resources = std::move(recommended);
  return p;
}

TEST(ThresholdMatches, PercentAndUnitChanges) {
  struct Case {
    int32_t percent;
    std::string_view unit, observed, recommended;
    bool want;
  } cases[] = {
      {0, "", "0", "100m", true},                                         // from nothing to something always passes
      {10, "", "100m", "105m", false},                                    // 5 % is below 10 %
      {10, "", "1", "1100m", true},       {10, "", "100m", "80m", true},  // either direction
      {10, "", "0", "0", true},                                           // 0/0: no comparison holds, no failure
      {0, "50m", "0", "0", false},                                        // a unit change is still required
      {0, "50m", "200m", "150m", true},                                   // down by exactly the unit
      {0, "50m", "200m", "160m", false},  {0, "50m", "200m", "249m", false},
      {0, "50m", "200m", "250m", true},  // up by exactly the unit
      {20, "50m", "200m", "230m", false},
  };
  // The percentage is the change relative to the observed value: 100m to 80m is 20 %, and 1 to
  // 1100m is exactly 10 %, which passes, so the limit is inclusive. In the last row 200m to 230m
  // is 15 % and 30m, short of both 20 % and 50m.
  for (const Case& c : cases) {
    RecommendationThreshold t{"cpu", "", c.percent, {}};
    if (!c.unit.empty()) t.unit_change = Q(c.unit);
    EXPECT_EQ(ThresholdMatches(t, Q(c.observed), Q(c.recommended)), c.want)
        << c.percent << "% " << c.unit << " " << c.observed << " -> " << c.recommended;
  }
}

TEST(Aggregate, ContainersAndPodSums) {
  const std::vector<RecommendationContainerResourceValues> values = {Container("app", "100m"), Container("side", "50m"),
                                                                     Container("bare", "")};
  auto keys = [](const std::map<std::string, Quantity>& m) {
    std::string out;
    for (const auto& [k, v] : m) out += k + "=" + v.String() + ";";
    return out;
  };
  // An empty container name selects every container that requests the resource; "bare" has no cpu
  // request and drops out rather than showing as zero.
  EXPECT_EQ(keys(Aggregate({"cpu", "", 0, {}}, "web", values)), "app=100m;side=50m;");
  EXPECT_EQ(keys(Aggregate({"cpu", "side", 0, {}}, "web", values)), "side=50m;");
  EXPECT_EQ(keys(Aggregate({"cpu", "POD", 0, {}}, "web", values)), "POD=150m;");
  EXPECT_EQ(keys(Aggregate({"cpu", "POD-web", 0, {}}, "web", values)), "POD-web=150m;");
  EXPECT_EQ(keys(Aggregate({"cpu", "POD-db", 0, {}}, "web", values)), "");
  EXPECT_EQ(keys(Aggregate({"memory", "", 0, {}}, "web", values)), "");
}

TEST(Matches, SelectorLabelsAndThresholds) {
  Recommendation r;
  r.labels = {{"env", "prod"}};
  r.pods = {PodOf("web", {Container("app", "100m")}, {Container("app", "200m")}),
            PodOf("db", {Container("app", "100m")}, {Container("app", "101m")})};

  // A default matcher has neither selector text nor thresholds, so it restricts nothing.
  EXPECT_FALSE(Matches(RecommendationMatcher{}, r));
  EXPECT_FALSE(Matches(RecommendationMatcher{"env=prod", {}}, r));

  // The unclosed set expression cannot be parsed. The parse error is carried in wrapped, which the
  // label mismatch below leaves empty; that is how a caller tells the two cases apart.
  platform::core::Status bad = Matches(RecommendationMatcher{"env in (", {}}, r);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad.Message(), "recommendation was not matched");
  const auto* e = platform::core::As<RecommendationMatchError>(bad);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->wrapped);

  platform::core::Status labels = Matches(RecommendationMatcher{"env=dev", {}}, r);
  e = platform::core::As<RecommendationMatchError>(labels);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->labels, r.labels);
  EXPECT_FALSE(e->wrapped);

  // 10 % passes for web but not for db: the threshold is unmatched once.
  platform::core::Status small = Matches(RecommendationMatcher{"", {{"cpu", "", 10, {}}}}, r);
  // web goes from 100m to 200m, a change of 100 %, while db goes from 100m to 101m, only 1 %. One
  // failing pod is enough to refuse the recommendation.
  e = platform::core::As<RecommendationMatchError>(small);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->unmatched_thresholds.size(), 1u);
  // Scoped to the web pod, the other pod has nothing and does not pass.
  platform::core::Status scoped = Matches(RecommendationMatcher{"", {{"cpu", "POD-web", 10, {}}}}, r);
  e = platform::core::As<RecommendationMatchError>(scoped);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->unmatched_thresholds.size(), 1u);
  // With db gone, the remaining pod has a value under "POD-web" and the same matcher passes.
  r.pods.pop_back();
  EXPECT_FALSE(Matches(RecommendationMatcher{"", {{"cpu", "POD-web", 10, {}}}}, r));
}

// Tells absent handlers, "none", from present ones, whose JSON text is compared exactly.
std::string Handlers(const Workload& w) {
  if (!w.recommendation_handlers) return "none";
  return platform::json::Marshal(*w.recommendation_handlers).value_or("<error>");
}

// Each row applies one patch to a workload with the given starting handlers. An unset flag changes
// nothing, and false removes the handlers even when they hold a selector. With true, a positive
// threshold is written to a matcher, while a zero or null one removes that part of an existing
// threshold.
TEST(WorkloadAutoDeployPatch, Apply) {
  auto thresholds = [](std::map<std::string, int32_t> percent, std::map<std::string, OptionalQuantity> unit) {
    return AutoDeployThresholds{std::move(percent), std::move(unit)};
  };
  const std::string selective = R"({"applier":[{"selector":"tier=front"}]})";
  struct Case {
    std::string name;
    WorkloadAutoDeployPatch patch;
    std::string start;  // handlers JSON, or "none"
    std::string want;
  } cases[] = {
      {"no flag", {std::nullopt, std::nullopt}, selective, selective},
      {"disabled", {false, std::nullopt}, selective, "none"},
      {"enabled, nothing", {true, std::nullopt}, "none", R"({"applier":[{}]})"},
      {"cpu percent and memory unit",
       {true, thresholds({{"cpu", 10}}, {{"memory", Q("100Mi")}})},
       "none",
       R"({"applier":[{"thresholds":[{"name":"cpu","percentChange":10}]},{"thresholds":[{"name":"memory","unitChange":"100Mi"}]}]})"},
      {"zero unit clears",
       {true, thresholds({}, {{"cpu", Q("0")}})},
       R"({"applier":[{"thresholds":[{"name":"cpu","unitChange":"1"}]}]})",
       R"({"applier":[{}]})"},
      {"zero unit keeps percent",
       {true, thresholds({}, {{"cpu", std::nullopt}})},
       R"({"applier":[{"thresholds":[{"name":"cpu","percentChange":5,"unitChange":"1"}]}]})",
       R"({"applier":[{"thresholds":[{"name":"cpu","percentChange":5}]}]})"},
      // Both thresholds claim a matcher of their own and both go: one empty
      // matcher stands in for them, so everything is still deployed.
      {"zero thresholds for both resources",
       {true, thresholds({{"cpu", 0}, {"memory", 0}}, {})},
       "none",
       R"({"applier":[{}]})"},
      {"zero thresholds over empty matchers",
       {true, thresholds({{"cpu", 0}}, {{"memory", Q("0")}})},
       R"({"applier":[{},{}]})",
       R"({"applier":[{}]})"},
      {"selector matchers stay, empty ones go",
       {true, thresholds({{"memory", 20}, {"gpu", 50}}, {})},
       R"({"applier":[{},{"selector":"a=b"},{}]})",
       R"({"applier":[{"thresholds":[{"name":"memory","percentChange":20}]},{"selector":"a=b"}]})"},
  };
  // In the last row the memory threshold fills the first empty matcher, the selector matcher keeps
  // its place, the spare empty matcher goes, and the gpu entry leaves no trace in the result.
  for (const Case& c : cases) {
    Workload w;
    if (c.start != "none") {
      // Unmarshal writes into the optional's value, so the optional must hold one first.
      w.recommendation_handlers.emplace();
      ASSERT_FALSE(platform::json::Unmarshal(c.start, *w.recommendation_handlers)) << c.name;
    }
    EXPECT_FALSE(c.patch.Apply(w)) << c.name;
    EXPECT_EQ(Handlers(w), c.want) << c.name;
  }
}

}  // namespace
}  // namespace veltrane_sdk::v4::model
