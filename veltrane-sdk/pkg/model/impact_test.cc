/*
 * Checks the decimal type, the second-precision time, the impact figures built on them, and how a
 * pod's effective recommendations are rebuilt. Expected values are mostly compared as text,
 * because the number of decimal places is part of a figure and a numeric comparison would miss it.
 * The figure tests follow one path: parse a number, hand it to Set, Add or a share calculation
 * under a string key, then read the rounded result back from a field or from the marshaled JSON.
 * Absent operands run through these tests, since absent and zero give different results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "veltrane-sdk/pkg/model/recommendation.h"

namespace veltrane_sdk::model {
namespace {

// Bad text fails the test but still returns nullopt, because the fatal ASSERT macros can't be used
// in a function that returns a value.
OptionalNumber N(std::string_view text) {
  auto n = Number::Parse(text);
  EXPECT_TRUE(n.has_value()) << text;
  return n ? OptionalNumber(*n) : std::nullopt;
}

std::string Text(const OptionalNumber& n) { return NumberString(n); }

TEST(NumberValue, TextArithmeticAndFloats) {
  EXPECT_EQ(Text(N("1.50")), "1.50");
  EXPECT_EQ(Text(N("-0.05")), "-0.05");
  // A negative scale multiplies: 15 at scale -2 is 15 * 100, printed in full as 1500.
  EXPECT_EQ(Number::FromInt(15, -2).String(), "1500");
  EXPECT_EQ(Text(std::nullopt), "<nil>");

  OptionalNumber a = N("1.5");
  // The places of the factors add up: one place times two places gives three, so 3.000 and not 3.
  EXPECT_EQ(Text(Mul(a, N("2.00"))), "3.000");
  OptionalNumber b = N("1.5");
  EXPECT_EQ(Text(Add(b, N("0.25"))), "1.75");
  // Add has changed b in place: adding nothing still reads 1.75, not the 1.5 it was parsed from.
  EXPECT_EQ(Text(Add(b, std::nullopt)), "1.75");
  OptionalNumber absent;
  EXPECT_EQ(Text(Sub(absent, N("1"))), "<nil>");
  OptionalNumber neg = N("-2.50");
  EXPECT_EQ(Text(Abs(neg)), "2.50");
  // Cmp goes by value, so differing places still compare equal even though their texts differ.
  EXPECT_EQ(N("1.5")->Cmp(*N("1.50")), 0);
  EXPECT_EQ(N("-3")->Sign(), -1);
  Number copy;
  N("7.70")->DeepCopyInto(copy);
  EXPECT_EQ(copy.String(), "7.70");

  // The float nearest to the decimal, as its text reads: scaling the
  // unscaled integer by a power of ten would round twice.
  EXPECT_EQ(AsFloat64(N("1.50")), 1.5);
  EXPECT_EQ(AsFloat64(std::nullopt), std::nullopt);
  EXPECT_EQ(AsFloat64(N("0.3")), 0.3);
  EXPECT_EQ(AsFloat64(N("910.17")), 910.17);
  EXPECT_EQ(AsFloat64(N("-8.667")), -8.667);
  // Out-of-range exponents still yield a float: too small gives zero, too large gives infinity,
  // and neither becomes nullopt.
  EXPECT_EQ(AsFloat64(N("1e-400")), 0.0);
  EXPECT_TRUE(std::isinf(*AsFloat64(N("1e400"))));
  EXPECT_EQ(AsFloat64(N("123456789e-40")), 1.23456789e-32);
}

TEST(TimeValue, Text) {
  EXPECT_EQ(Time{0}.String(), "1970-01-01T00:00:00Z");
  // The offset is folded into UTC, so 10:00 at +02:00 prints as 08:00, and the fraction is
  // dropped.
  auto t = Time::Parse("2024-05-01T10:00:00.9+02:00");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->String(), "2024-05-01T08:00:00Z");
  EXPECT_FALSE(Time::Parse("2024-05-01").has_value());
  // Before the epoch the fraction still goes, to the earlier second.
  EXPECT_EQ(Time::Parse("1969-12-31T23:59:59.5Z")->seconds, -1);
}

TEST(ImpactValueOps, FixedPlacesPerKey) {
  struct Case {
    std::string_view key, number, want_field, want;
  } cases[] = {
      {"total", "12.345", "cost", "12.35"},
      {"total-cost", "1", "cost", "1.00"},
      {"memory", "1.5", "memory", "2"},
      {"memory", "-1.5", "memory", "-2"},
      {"cpu", "0.0005", "cpu", "0.001"},
      {"cpu", "-0.0005", "cpu", "-0.001"},
      {"cpu", "1.5", "cpu", "1.500"},
      {"cpu-cost", "0.125", "cpu-cost", "0.13"},
      {"memory-cost", "2e3", "memory-cost", "2000.00"},
  };
  // The key picks both field and places: cost figures keep two, cpu three, memory none. Halves
  // round away from zero, so memory 1.5 becomes 2 and -1.5 becomes -2.
  for (const Case& c : cases) {
    ImpactValue v;
    OptionalNumber n = N(c.number);
    v.Set(c.key, n);
    ASSERT_TRUE(v.Get(c.want_field)) << c.key;
    EXPECT_EQ(v.Get(c.want_field)->String(), c.want) << c.key << " " << c.number;
    // Rounding has to work on a copy, since the caller's number must keep its own places.
    EXPECT_EQ(Text(n), Text(N(c.number))) << "the given number changed";
  }
  ImpactValue v;
  // An unknown key, an absent number and a key in the wrong case each leave the value empty
  // without raising an error.
  v.Set("gpu", N("1"));
  v.Set("cpu", std::nullopt);
  v.Set("CPU", N("1"));
  EXPECT_EQ(*platform::json::Marshal(v), "{}");
  EXPECT_EQ(v.Get("gpu"), nullptr);

  // Each call rounds its own result.
  v.Add("cpu", N("0.0004"));
  // The first sum, 0.0004, is stored as 0.000, so the second starts from zero again. Rounding once
  // at the end would have given 0.0008 and then 0.001.
  v.Add("cpu", N("0.0004"));
  EXPECT_EQ(Text(v.cpu), "0.000");
  v.Add("cpu", N("1.2345"));
  EXPECT_EQ(Text(v.cpu), "1.235");
  // Get hands out the figure itself.
  v.Get("cpu")->Add(*N("1"));
  EXPECT_EQ(Text(v.cpu), "2.235");

  ImpactValue d;
  // A missing second operand counts as zero here, while a missing first operand, as in the cpu
  // call below, leaves the field unset.
  d.SetDiffOf("cost", N("10"), std::nullopt);
  EXPECT_EQ(Text(d.cost), "10.00");
  d.SetDiffOf("cpu", std::nullopt, N("3"));
  EXPECT_FALSE(d.cpu);
  OptionalNumber a = N("1.0004"), b = N("0.0002");
  // The sum is rounded, not its terms: 1.0006 becomes 1.001, whereas rounding 1.0004 and 0.0002
  // first would give 1.000.
  d.SetSumOf("cpu", a, b);
  EXPECT_EQ(Text(d.cpu), "1.001");
  EXPECT_EQ(Text(a), "1.0004");
  d.SetDiffOf("memory", N("100"), N("100.6"));
  EXPECT_EQ(Text(d.memory), "-1");
  EXPECT_EQ(*platform::json::Marshal(d), R"({"cpu":1.001,"memory":-1,"cost":10.00})");
}

TEST(ImpactScoreOps, WholePercent) {
  struct Case {
    std::string_view key;
    OptionalNumber num, den;
    std::optional<int64_t> score, cpu;
  } cases[] = {
      {"score", N("1"), N("3"), 33, {}},       {"total-score", N("2"), N("3"), 67, {}},
      {"score", N("1"), N("0.00"), {}, {}},    {"score", N("1"), std::nullopt, {}, {}},
      {"efficiency", N("1"), N("3"), {}, {}},  {"cpu", N("0.005"), N("1"), {}, 1},
      {"cpu-score", N("-1"), N("8"), {}, -13}, {"score", std::nullopt, N("3"), {}, {}},
  };
  // The score is num / den * 100 as a whole number, halves away from zero: -1 / 8 is -12.5 and
  // becomes -13. A zero or absent denominator, or an absent numerator, leaves the score unset.
  for (const Case& c : cases) {
    ImpactScore s;
    s.Set(c.key, c.num, c.den);
    EXPECT_EQ(s.score, c.score) << c.key;
    EXPECT_EQ(s.cpu_score, c.cpu) << c.key;
  }
}

TEST(SchedulingImpactOps, SharesPerCategory) {
  SchedulingImpact s;
  s.AddInstanceCategories({}, N("1"));
  EXPECT_FALSE(s.instance_categories);
  // Each category gets an equal share rounded to three places, so three shares of 1 add up to
  // 0.999.
  s.AddInstanceCategories({"c", "m", "r"}, N("1"));
  EXPECT_EQ(*platform::json::Marshal(s), R"({"instance-categories":{"c":0.333,"m":0.333,"r":0.333}})");
  SchedulingImpact t;
  // The empty name still counts in the divisor, hence 0.500 for "c", but gets no entry of its own.
  t.AddInstanceCategories({"c", ""}, N("1"));
  EXPECT_EQ(*platform::json::Marshal(t), R"({"instance-categories":{"c":0.500}})");
  // A repeated name collects a share each time: the stored 0.500 plus 0.5 twice makes 1.500.
  t.AddInstanceCategories({"c", "c"}, N("1"));
  EXPECT_EQ(*platform::json::Marshal(t), R"({"instance-categories":{"c":1.500}})");
}

// An empty cpu leaves the container without a request; other text must parse, because the result
// is dereferenced directly.
RecommendationContainerResourceValues Container(std::string name, std::string cpu = "") {
  RecommendationContainerResourceValues c{.container_name = std::move(name)};
  if (!cpu.empty()) c.requests["cpu"] = *platform::kube::ParseQuantity(cpu);
  return c;
}

TEST(RecommendationPodOps, ResetEffective) {
  RecommendationPod pod;
  pod.observed.metrics.container_resources = {{.container_name = "app"}};
  RecommendationPodCandidate reliability{.goal = "reliability"};
  reliability.values.container_resources = {Container("sidecar", "10m"), Container("app", "1"), Container("", "5")};
  RecommendationPodCandidate savings{.goal = "savings"};
  savings.values.container_resources = {Container("app", "100m"), Container("app", "200m")};
  RecommendationPodCandidate odd{.goal = "other"};
  pod.candidates = std::vector{reliability, savings, odd};

  // Without a workload pod the container list starts from the observed metrics ("app") and gains
  // named containers from the candidates ("sidecar"). The unnamed entry is dropped, which leaves
  // two.
  pod.ResetEffective(nullptr);
  ASSERT_TRUE(pod.effective);
  ASSERT_EQ(pod.effective->size(), 3u);
  std::vector<std::string> goals;
  for (const auto& e : *pod.effective) {
    goals.push_back(e.goal);
    ASSERT_EQ(e.values.container_resources.size(), 2u) << e.goal;
    EXPECT_EQ(e.values.container_resources[0].container_name, "app");
    EXPECT_EQ(e.values.container_resources[1].container_name, "sidecar");
  }
  EXPECT_EQ(goals[2], "reliability");
  // Reliability comes last although it was listed first; the order of the other two is left open,
  // so the lookup below has to handle both.
  EXPECT_TRUE(goals[0] == "savings" || goals[0] == "other");
  const auto& s = goals[0] == "savings" ? (*pod.effective)[0] : (*pod.effective)[1];
  EXPECT_EQ(s.values.container_resources[0].requests.at("cpu")->String(), "200m") << "the last entry wins";
  // Savings has no sidecar entry, yet the container is still listed, with no requests.
  EXPECT_TRUE(s.values.container_resources[1].requests.empty());
  // The candidates themselves are untouched.
  EXPECT_EQ((*pod.candidates)[0].values.container_resources.size(), 3u);

  // The workload pod's containers come first.
  Pod workload_pod;
  workload_pod.values.container_resources = {{.container_name = "init"}};
  // The second call rebuilds the list: init, app and sidecar make three, with nothing carried over
  // twice.
  pod.ResetEffective(&workload_pod);
  EXPECT_EQ((*pod.effective)[0].values.container_resources[0].container_name, "init");
  EXPECT_EQ((*pod.effective)[0].values.container_resources.size(), 3u);
}

TEST(RecommendationValuesOps, RequestsLimitsAndKinds) {
  RecommendationContainerResourceValues c = Container("app", "1");
  // A Status is true when it holds an error, so ASSERT_FALSE means success. Setting nullopt
  // removes the cpu request, and the empty map then vanishes from the JSON.
  ASSERT_FALSE(c.SetRequests("cpu", std::nullopt));
  EXPECT_EQ(*platform::json::Marshal(c), R"({"containerName":"app"})");
  ASSERT_FALSE(c.SetLimits("memory", *platform::kube::ParseQuantity("1Gi")));
  EXPECT_EQ(*platform::json::Marshal(c), R"({"containerName":"app","limits":{"memory":"1Gi"}})");
  EXPECT_EQ(c.SetRequests("", std::nullopt).Message(), "resourceName must not be empty");

  RecommendationAutoScalingMetricSpec spec;
  EXPECT_EQ(spec.Type(), "");
  spec.resource.emplace();
  EXPECT_EQ(spec.Type(), "Resource");
  // Sources are added without clearing earlier ones, so these checks pin the precedence: container
  // resource over pods over resource.
  spec.pods.emplace();
  EXPECT_EQ(spec.Type(), "Pods");
  spec.container_resource.emplace();
  EXPECT_EQ(spec.Type(), "ContainerResource");
  RecommendationMetricTarget target;
  EXPECT_EQ(target.Type(), "");
  target.value = Quantity();
  EXPECT_EQ(target.Type(), "Value");
  // Presence decides, not the amount: a utilization of 0 still outranks the value set above.
  target.average_utilization = 0;
  EXPECT_EQ(target.Type(), "Utilization");
}

}  // namespace
}  // namespace veltrane_sdk::model
