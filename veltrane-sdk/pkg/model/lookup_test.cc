/*
 * Exercises the workload lookups, the matchers that decide whether a recommendation may be
 * applied, and the auto-deploy edit. Most tests are tables: small helpers build a workload or
 * recommendation from a few strings, the call under test runs once per row, and the outcome is
 * compared as a flag, a name or JSON. Matchers and edits report through a status that is true on
 * error, so a negated call or ASSERT_FALSE stands for success. Several tests reuse one object
 * across steps, and there the order of calls matters.
 */
#include <gtest/gtest.h>

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "veltrane-sdk/pkg/model/recommendation.h"
#include "veltrane-sdk/pkg/model/workload.h"

namespace veltrane_sdk::model {
namespace {

namespace json = platform::json;

// Meant for literals known to parse, since the result is dereferenced without a check.
Quantity Q(std::string_view text) { return *platform::kube::ParseQuantity(text); }

TEST(WorkloadLookups, PodsAndContainers) {
  struct Case {
    std::vector<std::string> pods;
    std::string_view want;  // "-" for none
  } cases[] = {
      {{"", "web"}, "web"}, {{"", "api"}, ""}, {{"api"}, "-"}, {{"", "x", ""}, ""}, {{}, "-"},
  };
  // The rows pin the order of preference: an exact name beats an unnamed pod listed before it, an
  // unnamed pod beats nothing, and a list with neither gives null, shown as "-".
  for (const Case& c : cases) {
    Workload w;
    for (const std::string& name : c.pods) w.pods.push_back(Pod{.name = name});
    Pod* p = w.FindPod("web");
    EXPECT_EQ(p ? p->name : "-", c.want);
  }
  Workload w;
  w.pods = {Pod{.name = ""}};
  // The unnamed pod would satisfy FindPod, but EnsurePod must still add a second one.
  Pod& web = w.EnsurePod("web");
  EXPECT_EQ(web.name, "web");
  EXPECT_EQ(w.pods.size(), 2u);
  // Comparing addresses shows that the repeated call returns the stored pod and not a copy or a
  // new one.
  EXPECT_EQ(&w.EnsurePod("web"), &w.pods[1]);

  Pod pod;
  pod.values.container_resources = {{.container_name = ""}, {.container_name = "app"}};
  EXPECT_EQ(pod.FindContainerResourceValues("app"), &pod.values.container_resources[1]);
  // The fallback to the unnamed entry has to be checked before the next call adds a real "db",
  // after which the exact name would win.
  EXPECT_EQ(pod.FindContainerResourceValues("db"), &pod.values.container_resources[0]);
  ContainerResourceValues& db = pod.EnsureContainerResourceValues("db");
  EXPECT_EQ(db.container_name, "db");
  db.EnsureRequests("cpu", [](ResourceRequests& r) { r.preserve = true; });
  // The second edit starts from what the first one stored, so both preserve and goal appear in the
  // JSON below.
  db.EnsureRequests("cpu", [](ResourceRequests& r) { r.goal = "savings"; });
  EXPECT_EQ(*json::Marshal(db), R"({"containerName":"db","requests":{"cpu":{"preserve":true,"goal":"savings"}}})");
  db.EnsureLimits("memory", [](ResourceLimits& l) { l.limit_request_ratio = 2; });
  EXPECT_EQ(db.limits.at("memory").limit_request_ratio, 2.0f);
}

TEST(WorkloadLookups, TargetsAndMetricKinds) {
  Workload w;
  w.SetPatchTarget("", "", "");
  EXPECT_TRUE(Empty(w.patch_target));
  w.SetPatchTarget("apps/v1", "Deployment", "web");
  // Clearing isn't possible this way: the blank call leaves "web" in place, as the next check
  // shows.
  w.SetPatchTarget("", "", "");
  EXPECT_EQ(w.patch_target->name, "web");
  // One non-empty part replaces the whole target, so the "apps/v1" from before is gone.
  w.SetPatchTarget("", "", "only-name");
  EXPECT_EQ(w.patch_target->api_version, "");
  EXPECT_FALSE(Empty(w.patch_target));
  // A target that is present but blank counts as empty, just like an absent one.
  EXPECT_TRUE(Empty(std::optional<PatchTarget>(PatchTarget{})));

  Pod pod;
  pod.SetAutoScalingTargetRef("", "", "");
  // The blank call must not create the auto-scaling section as a side effect.
  EXPECT_FALSE(pod.values.auto_scaling);
  pod.SetAutoScalingTargetRef("autoscaling/v2", "HorizontalPodAutoscaler", "web");
  EXPECT_EQ(pod.values.auto_scaling->autoscaler_target_ref.kind, "HorizontalPodAutoscaler");

  AutoScalingMetricSpec spec;
  EXPECT_EQ(spec.Target(), nullptr);
  EXPECT_EQ(spec.Type(), "");
  spec.resource.emplace();
  // With two sources set, external takes precedence over resource for both the type and the
  // target.
  spec.external.emplace();
  EXPECT_EQ(spec.Type(), "External");
  EXPECT_EQ(spec.Target(), &spec.external->target);
  // Written through the pointer and read back through the field, which shows that Target gives
  // access to the spec's own data.
  spec.Target()->average_value.emplace();
  EXPECT_EQ(spec.external->target.Type(), "AverageValue");
}

// A recommendation with one pod per entry: container name, observed cpu
// request, recommended cpu request ("" for none).
struct PodCpu {
  std::string pod, container, observed, recommended;
};
// Entries with the same pod name gather in one pod, which is how the multi-container cases are
// built. The observed and recommended lists get their containers in the same order.
Recommendation WithPods(const std::vector<PodCpu>& pods, Labels labels = {}) {
  Recommendation r;
  r.labels = std::move(labels);
  for (const PodCpu& p : pods) {
    RecommendationPod* pod = nullptr;
    for (auto& existing : r.pods) {
      if (existing.name == p.pod) pod = &existing;
    }
    // The append may move the pods, so the pointer is looked up afresh for each entry and not kept
    // between rounds.
    if (!pod) pod = &r.pods.emplace_back(RecommendationPod{.name = p.pod});
    RecommendationContainerResourceValues observed{.container_name = p.container};
    // An empty text leaves the request out, but the container is still listed, so "no request" and
    // "no container" stay distinct.
    if (!p.observed.empty()) observed.requests["cpu"] = Q(p.observed);
    pod->observed.values.container_resources.push_back(observed);
    RecommendationContainerResourceValues recommended{.container_name = p.container};
    if (!p.recommended.empty()) recommended.requests["cpu"] = Q(p.recommended);
    pod->recommended.values.container_resources.push_back(recommended);
  }
  return r;
}

TEST(ApplierMatchers, Thresholds) {
  RecommendationThreshold percent{.name = "cpu", .percent_change = 10};
  RecommendationThreshold units{.name = "cpu", .unit_change = Q("50m")};
  // With both limits set, both must be met: 1 to 1060m passes the 50m but is just 6 percent, while
  // 100m to 140m is 40 percent but just 40m.
  RecommendationThreshold both{.name = "cpu", .percent_change = 10, .unit_change = Q("50m")};
  struct Case {
    RecommendationThreshold threshold;
    std::vector<PodCpu> pods;
    bool matches;
  } cases[] = {
      {percent, {{"p", "app", "1", "1050m"}}, false},
      {percent, {{"p", "app", "1", "1500m"}}, true},
      {percent, {{"p", "app", "1", "500m"}}, true},
      {percent, {{"p", "app", "", "50m"}}, true},
      {percent, {{"p", "app", "100m", "110m"}}, false},  // just under 10 in floating point
      {percent, {{"p", "app", "100m", ""}}, false},      // nothing recommended
      {units, {{"p", "app", "100m", "150m"}}, true},
      {units, {{"p", "app", "100m", "140m"}}, false},
      {units, {{"p", "app", "100m", "50m"}}, true},
      {both, {{"p", "app", "1", "1200m"}}, true},
      {both, {{"p", "app", "1", "1060m"}}, false},
      {both, {{"p", "app", "100m", "140m"}}, false},
      // Every pod must meet the threshold.
      {percent, {{"a", "app", "1", "2"}, {"b", "app", "1", "1"}}, false},
      // POD sums the containers of each pod.
      {{.name = "cpu", .container = "POD", .percent_change = 10},
       {{"p", "app", "100m", "100m"}, {"p", "side", "200m", "300m"}},
       true},
      {{.name = "cpu", .container = "POD-web", .percent_change = 10},
       {{"web", "app", "1", "2"}, {"api", "app", "1", "2"}},
       false},
      {{.name = "cpu", .container = "POD-web", .percent_change = 10}, {{"web", "app", "1", "2"}}, true},
      // Only the text before the first hyphen names a container.
      {{.name = "cpu", .container = "app-x", .percent_change = 10}, {{"p", "app", "1", "2"}}, true},
      {{.name = "cpu", .container = "app-x", .percent_change = 10}, {{"p", "app-x", "1", "2"}}, false},
      {{.name = "memory", .percent_change = 10}, {{"p", "app", "1", "2"}}, false},
  };
  // Changes count by size in either direction, so 1 down to 500m passes 10 percent as 1 up to
  // 1500m does. In the POD row the sums go from 300m to 400m, about 33 percent, although the "app"
  // container alone doesn't change.
  for (size_t i = 0; i < std::size(cases); ++i) {
    RecommendationMatcher m{.thresholds = {cases[i].threshold}};
    // The negation turns the status into "matches", because an empty status means that nothing
    // stood in the way.
    EXPECT_EQ(!m.Matches(WithPods(cases[i].pods)), cases[i].matches) << "case " << i;
  }

  RecommendationMatcher pod_sum{.thresholds = {{.name = "cpu", .container = "POD"}}};
  // Calls Aggregate directly to see the sum itself. The threshold names no pod after "POD", so the
  // pod name passed here doesn't restrict it.
  auto sums = pod_sum.thresholds[0].Aggregate(
      "p", WithPods({{"p", "a", "100m", ""}, {"p", "b", "200m", ""}}).pods[0].observed.values);
  ASSERT_TRUE(sums);
  // The key is the threshold's container text, not the name of a container: 100m and 200m end up
  // in one entry.
  EXPECT_EQ(sums->at("POD").String(), "300m");
}

TEST(ApplierMatchers, SelectorsAndErrors) {
  Recommendation r = WithPods({{"p", "app", "1", "2"}}, {{"tier", "web"}});
  EXPECT_FALSE((RecommendationMatcher{.selector = "tier=web"}.Matches(r)));
  // Requirements joined by a comma must all hold, and "!canary" holds because the recommendation
  // has no such label.
  EXPECT_FALSE((RecommendationMatcher{.selector = "tier in (web,api),!canary"}.Matches(r)));

  platform::core::Status miss = RecommendationMatcher{.selector = "tier=db"}.Matches(r);
  const auto* e = platform::core::As<RecommendationMatchError>(miss);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->selector, "tier=db");
  // A selector that parses but doesn't fit reports the labels it was compared with and leaves the
  // parse error unset.
  EXPECT_FALSE(e->parse_error);
  EXPECT_EQ(e->labels.at("tier"), "web");

  // The set after "in" needs parentheses, so this selector fails to parse before labels are looked
  // at.
  platform::core::Status bad = RecommendationMatcher{.selector = "tier in web"}.Matches(r);
  ASSERT_TRUE(platform::core::As<RecommendationMatchError>(bad));
  EXPECT_TRUE(platform::core::As<RecommendationMatchError>(bad)->parse_error);

  // Going from 1 to 2 is a change of 100 percent, well short of 500, so the threshold fails for
  // pod "a" and again for pod "b".
  RecommendationThreshold t{.name = "cpu", .percent_change = 500};
  platform::core::Status low =
      RecommendationMatcher{.thresholds = {t}}.Matches(WithPods({{"a", "app", "1", "2"}, {"b", "app", "1", "2"}}));
  ASSERT_TRUE(platform::core::As<RecommendationMatchError>(low));
  EXPECT_EQ(platform::core::As<RecommendationMatchError>(low)->unmatched_thresholds.size(), 2u) << "once per pod";
}

TEST(ApplierMatchers, ApplierRecordsWhyNot) {
  Recommendation r = WithPods({{"p", "app", "1", "1010m"}});
  RecommendationHandlers none;
  // Having no matchers is not treated as a failed match, so the status must stay without
  // conditions.
  EXPECT_FALSE(none.ApplierMatches(r, {}));
  EXPECT_TRUE(r.status.conditions.empty());

  // Edits a copy so that r keeps its labels, since the steps below rely on r not being forced
  // through.
  Recommendation forced = r;
  forced.labels[ProductName("/auto-deploy")] = "true";
  EXPECT_TRUE(none.ApplierMatches(forced, {}));

  // The change from 1 to 1010m is 1 percent. The selector misses, the 10 percent matcher fails,
  // and the last one, asking for 1 percent, lets it through.
  RecommendationHandlers handlers{.applier = {{.selector = "x=1"},
                                              {.thresholds = {{.name = "cpu", .percent_change = 10}}},
                                              {.thresholds = {{.name = "cpu", .percent_change = 1}}}}};
  EXPECT_TRUE(handlers.ApplierMatches(r, {}));
  // Dropping the lenient matcher leaves two that fail, so now the reason must be recorded.
  handlers.applier.pop_back();
  EXPECT_FALSE(handlers.ApplierMatches(r, {}));
  const Condition* applied = FindCondition(r.status.conditions, ProductName("/applied"));
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->status, "False");
  EXPECT_EQ(applied->reason, "ApplierNotMatched");
  // When a selector miss and a threshold miss occur together, the message mentions the selector
  // alone.
  EXPECT_EQ(applied->message, "The recommendation wasn't applied because it did't match the label selector \"x=1\"");

  // With no selector involved, the message explains the threshold instead. A fresh recommendation
  // is used so that the condition from the earlier call can't be mistaken for this one.
  RecommendationHandlers percent_only{.applier = {{.thresholds = {{.name = "cpu", .percent_change = 10}}}}};
  Recommendation r2 = WithPods({{"p", "app", "1", "1010m"}});
  EXPECT_FALSE(percent_only.ApplierMatches(r2, {}));
  EXPECT_EQ(FindCondition(r2.status.conditions, ProductName("/applied"))->message,
            "The recommendation wasn't applied because it didn't satisfy the minimum change threshold for CPU "
            "(10%) for any container in the workload");
}

// Tells a workload without handlers ("absent") from one whose list holds a single empty matcher
// ("[{}]"); that difference is what several rows below depend on.
std::string Applier(const Workload& w) {
  if (!w.recommendation_handlers) return "absent";
  return *json::Marshal(w.recommendation_handlers->applier);
}

TEST(AutoDeployPatch, Edits) {
  auto patch = [](std::optional<bool> enabled, std::map<std::string, int32_t> percent = {},
                  std::map<std::string, OptionalQuantity> units = {}, bool thresholds = true) {
    WorkloadAutoDeployPatch p;
    p.auto_deploy.enabled = enabled;
    // Thresholds are created only if a map has entries, so patch(true) turns auto-deploy on
    // without mentioning thresholds at all.
    if (thresholds && (!percent.empty() || !units.empty()))
      p.auto_deploy.thresholds = AutoDeployThresholds{percent, units};
    return p;
  };
  RecommendationMatcher cpu10{.thresholds = {{.name = "cpu", .percent_change = 10}}};
  struct Case {
    std::string_view name;
    std::optional<std::vector<RecommendationMatcher>> before;
    WorkloadAutoDeployPatch patch;
    std::string want;
  } cases[] = {
      {"untouched", std::vector{cpu10}, patch(std::nullopt), R"([{"thresholds":[{"name":"cpu","percentChange":10}]}])"},
      {"disabled", std::vector{cpu10}, patch(false), "absent"},
      {"enabled bare", std::nullopt, patch(true), "[{}]"},
      {"two resources", std::nullopt, patch(true, {{"cpu", 10}, {"memory", 20}}),
       R"([{"thresholds":[{"name":"cpu","percentChange":10}]},{"thresholds":[{"name":"memory","percentChange":20}]}])"},
      {"zero unit keeps percent", std::vector{cpu10}, patch(true, {}, {{"cpu", Q("0")}}),
       R"([{"thresholds":[{"name":"cpu","percentChange":10}]}])"},
      {"all zero leaves one empty", std::vector{cpu10}, patch(true, {{"cpu", 0}}, {{"cpu", Q("0")}}), "[{}]"},
      {"unit change", std::nullopt, patch(true, {}, {{"memory", Q("64Mi")}, {"cpu", std::nullopt}}),
       R"([{"thresholds":[{"name":"memory","unitChange":"64Mi"}]}])"},
      // Emptying several matchers must not leave the workload without any.
      {"emptied list keeps one",
       std::vector{cpu10, RecommendationMatcher{.thresholds = {{.name = "memory", .percent_change = 5}}}},
       patch(true, {{"cpu", 0}, {"memory", 0}}), "[{}]"},
      {"selectors survive", std::vector{RecommendationMatcher{.selector = "a=b"}, cpu10}, patch(true, {{"cpu", 0}}),
       R"([{"selector":"a=b"}])"},
  };
  // An unset flag changes nothing, false removes the handlers, and true makes sure there is at
  // least one matcher. A percent of 0 drops the threshold for that resource, and each new resource
  // gets a matcher of its own. When zeros empty the matchers one blank matcher stays, but with the
  // selector matcher still present no blank one is needed.
  for (const Case& c : cases) {
    Workload w;
    // A row without a list leaves the handlers unset, which is not the same start as an empty
    // list.
    if (c.before) w.recommendation_handlers = RecommendationHandlers{*c.before};
    ASSERT_FALSE(c.patch.Apply(w));
    EXPECT_EQ(Applier(w), c.want) << c.name;
  }

  AutoDeploy edit;
  edit.SetThresholdMinPercentChange("cpu", 5);
  // Replaces the 5 set just above; the JSON shows 7. The null unit change is kept and written as
  // null.
  edit.SetThresholdMinPercentChange("cpu", 7);
  edit.SetThresholdMinUnitChange("memory", std::nullopt);
  EXPECT_EQ(*json::Marshal(edit), R"({"thresholds":{"minPercentChange":{"cpu":7},"minUnitChange":{"memory":null}}})");

  WorkloadAutoDeployPatch on = patch(true, {{"cpu", 10}});
  // The unknown "extra" field doesn't survive the trip through the Workload type, while the
  // status, missing from the input, appears in the output with an empty phase.
  auto text = on.ApplyJSON(R"({"cluster":"c","resource":"deployments","name":"w","extra":1})");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"cluster":"c","resource":"deployments","name":"w","recommendationHandlers":{"applier":)"
                   R"([{"thresholds":[{"name":"cpu","percentChange":10}]}]},"status":{"phase":""}})");
  // Truncated JSON gives an error and not a workload built from defaults.
  EXPECT_FALSE(on.ApplyJSON("{").has_value());

  WorkloadAutoDeployPatch read;
  ASSERT_FALSE(
      json::Unmarshal(R"({"autoDeploy":{"enabled":true,"thresholds":{"minUnitChange":{"cpu":"100m"}}}})", read));
  // Reading and writing the patch gives back the same text, so the quantity keeps its "100m" form.
  EXPECT_EQ(*json::Marshal(read), R"({"autoDeploy":{"enabled":true,"thresholds":{"minUnitChange":{"cpu":"100m"}}}})");
}

}  // namespace
}  // namespace veltrane_sdk::model
