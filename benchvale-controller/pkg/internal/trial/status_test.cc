/*
 * Checks the status texts and the readiness checks on trials built in memory or read from JSON.
 * The phase tests pair lists of conditions, often stored out of order, with the one phase expected
 * from them. Two further tests look at the sorting that UpdateStatus does on the way, one of them
 * with long random lists. The values tests rely on that sorting too, since the first failing
 * condition supplies the text.
 */
#include "benchvale-controller/pkg/internal/trial/status.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/json/reader.h"

namespace benchvale_controller::internal::trial {
namespace {

namespace v1beta2 = api::v1beta2;

// Takes the type without its prefix and lets ProductKey add it, so the result is one of the
// trial's own types when the suffix is known.
v1beta2::Condition Cond(std::string_view suffix, std::string status, std::string reason = "",
                        std::string message = "") {
  return {.type = v1beta2::ProductKey(suffix),
          .status = std::move(status),
          .reason = std::move(reason),
          .message = std::move(message)};
}

// Cuts each type after its first slash to undo the prefix of Cond. For a type without a slash,
// find gives npos, and npos + 1 wraps to 0, so the type is kept whole.
std::vector<std::string> Types(const v1beta2::Trial& t) {
  std::vector<std::string> out;
  for (const auto& c : t.status.conditions) out.push_back(c.type.substr(c.type.find('/') + 1));
  return out;
}

// Most cases store conditions in another order than the trial reaches them, so reading them
// unsorted would give a different phase. The bare type trial-ready, without the prefix, counts as
// foreign: it would otherwise turn Patching into Stabilized.
TEST(UpdateStatus, Phase) {
  // Any time that is not zero will do, since the phase depends just on whether the trial has
  // started.
  v1beta2::Time start{platform::value::TimeValue{.unix_seconds = 1700000000}};
  struct Case {
    std::string name;
    std::vector<v1beta2::Condition> conditions;
    std::optional<v1beta2::Time> start_time;
    std::string initializer;
    std::string phase;
  } cases[] = {
      {"nothing yet", {}, {}, "", "Created"},
      {"initializer wins", {Cond("trial-complete", "True")}, {}, "pending", "Setting up"},
      {"blank initializer", {}, {}, " \t ", "Created"},
      {"stabilized in any stored order",
       {Cond("trial-ready", "True"), Cond("trial-setup-created", "True"), Cond("trial-patched", "True")},
       {},
       "",
       "Stabilized"},
      {"running with a start time",
       {Cond("trial-ready", "True"), Cond("trial-patched", "True"), Cond("trial-setup-created", "True")},
       start,
       "",
       "Running"},
      {"zero start time is none", {Cond("trial-ready", "True")}, v1beta2::Time{}, "", "Stabilized"},
      {"complete sorts before failed",
       {Cond("trial-failed", "True"), Cond("trial-complete", "True")},
       {},
       "",
       "Completed"},
      {"failed after setting up",
       {Cond("trial-failed", "True"), Cond("trial-setup-created", "False")},
       {},
       "",
       "Failed"},
      {"unknown setup deletion keeps the phase",
       {Cond("trial-setup-deleted", "Unknown"), Cond("trial-setup-created", "True")},
       {},
       "",
       "Setup Created"},
      {"teardown", {Cond("trial-setup-deleted", "False"), Cond("trial-setup-created", "True")}, {}, "", "Tearing Down"},
      {"waiting", {Cond("trial-patched", "True"), Cond("trial-ready", "Unknown")}, {}, "", "Waiting"},
      {"capturing", {Cond("trial-observed", "False"), Cond("trial-ready", "True")}, start, "", "Capturing"},
      {"captured, not complete", {Cond("trial-observed", "True"), Cond("trial-complete", "False")}, {}, "", "Captured"},
      {"a status outside the three sets nothing", {Cond("trial-setup-created", "Maybe")}, {}, "", "Created"},
      {"types outside the vocabulary set nothing",
       {Cond("something-else", "True"), {.type = "trial-ready", .status = "True"}, Cond("trial-patched", "False")},
       {},
       "",
       "Patching"},
  };
  for (Case& c : cases) {
    v1beta2::Trial t;
    t.status.conditions = c.conditions;
    t.status.start_time = c.start_time;
    // An empty string in the table means no annotation at all. The blank case does set one, made
    // of white space, and expects it to count as no initializer.
    if (!c.initializer.empty()) t.metadata.annotations[v1beta2::AnnotationInitializer()] = c.initializer;
    // True in every case because the phase of a new trial is empty and each expected phase is not.
    EXPECT_TRUE(UpdateStatus(t)) << c.name;
    EXPECT_EQ(t.status.phase, c.phase) << c.name;
  }
}

// The foreign types custom and other end up last and in their stored order, although custom was
// stored ahead of most of the known ones.
TEST(UpdateStatus, SortsConditionsIntoTheirOrder) {
  v1beta2::Trial t;
  t.status.conditions = {Cond("trial-complete", "True"), Cond("custom", "True"), Cond("trial-setup-created", "True"),
                         Cond("trial-observed", "True"), Cond("other", "False"), Cond("trial-patched", "True")};
  UpdateStatus(t);
  EXPECT_EQ(Types(t), (std::vector<std::string>{"trial-setup-created", "trial-patched", "trial-observed",
                                                "trial-complete", "custom", "other"}));
}

// Many conditions of types inside and outside the vocabulary: a comparison
// that left foreign types unordered against the others would not be a
// strict weak order, and the sort would be free to misplace (or, past a
// few elements, run beyond) the list.
TEST(UpdateStatus, SortIsDefinedForAnyConditions) {
  // The first seven follow the order a trial goes through, so an index in this list doubles as the
  // expected rank. The last two are foreign and must share one rank.
  const std::vector<std::string> suffixes = {"trial-setup-created", "trial-setup-deleted", "trial-patched",
                                             "trial-ready",         "trial-observed",      "trial-complete",
                                             "trial-failed",        "foreign-a",           "foreign-b"};
  // A fixed seed gives the same lists on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    v1beta2::Trial t;
    for (int i = 0; i < 200; ++i) {
      auto& c = t.status.conditions.emplace_back(Cond(suffixes[rng() % suffixes.size()], "False"));
      // The message records the stored position, which is how the order of conditions with the
      // same type can be told apart after the sort.
      c.message = std::to_string(i);
    }
    // Has to be collected before UpdateStatus, which reorders the list in place.
    std::vector<std::string> foreign_before;
    for (const auto& c : t.status.conditions) {
      if (c.type.ends_with("foreign-a") || c.type.ends_with("foreign-b")) foreign_before.push_back(c.message);
    }
    UpdateStatus(t);
    // An ASSERT, as the comparisons below make sense only if no condition was lost or added.
    ASSERT_EQ(t.status.conditions.size(), 200u);
    // Works out the rank separately from the code under test. The foreign types sit at 7 and 8 in
    // suffixes, and the cap brings both to 7.
    auto rank = [&](const v1beta2::Condition& c) {
      std::string suffix = c.type.substr(c.type.find('/') + 1);
      size_t r = std::find(suffixes.begin(), suffixes.end(), suffix) - suffixes.begin();
      return std::min<size_t>(r, 7);
    };
    std::vector<std::string> foreign_after;
    for (size_t i = 0; i < t.status.conditions.size(); ++i) {
      if (i > 0) {
        // Comparing neighbours is enough to show that the whole list is in order.
        EXPECT_LE(rank(t.status.conditions[i - 1]), rank(t.status.conditions[i])) << "round " << round << " at " << i;
      }
      if (rank(t.status.conditions[i]) == 7) foreign_after.push_back(t.status.conditions[i].message);
    }
    // Equal lists mean that both foreign types kept their order among each other, not just each
    // within itself.
    EXPECT_EQ(foreign_after, foreign_before) << "round " << round;
  }
}

// Covers the plain texts first, then the conditions that replace the values with a message.
TEST(UpdateStatus, AssignmentsAndValuesTexts) {
  v1beta2::Trial t;
  t.spec.assignments = {{"cpu", v1beta2::IntOrString::FromInt(-250)},
                        {"mode", v1beta2::IntOrString::FromString("fast")}};
  // latency still has 2 attempts remaining and is left out of the text; the other two have none,
  // the default.
  t.spec.values = {{.name = "cost", .value = "12.5"},
                   {.name = "latency", .value = "3", .attempts_remaining = 2},
                   {.name = "errors", .value = "0"}};
  ASSERT_TRUE(UpdateStatus(t));
  EXPECT_EQ(t.status.assignments, "cpu=-250, mode=fast");
  EXPECT_EQ(t.status.values, "cost=12.5, errors=0");
  // Nothing new: nothing changes.
  EXPECT_FALSE(UpdateStatus(t));

  struct Case {
    std::string name;
    std::vector<v1beta2::Condition> conditions;
    std::string values;
  } cases[] = {
      {"failure message wins over values", {Cond("trial-failed", "True", "JobFailed", "job failed")}, "job failed"},
      {"a failure that is not true does not", {Cond("trial-failed", "False", "", "not yet")}, "cost=12.5, errors=0"},
      {"invalid setup task whatever its status",
       {Cond("trial-setup-created", "False", "InvalidSetupTask", "bad task")},
       "bad task"},
      // The first in condition order, after the phase has sorted them.
      {"first after sorting",
       {Cond("trial-failed", "True", "", "failed"), Cond("trial-setup-created", "False", "InvalidSetupTask", "setup")},
       "setup"},
  };
  for (const Case& c : cases) {
    // Each case starts from a copy that already holds the values text, so the cases do not affect
    // each other and the text must really be replaced where a message is expected.
    v1beta2::Trial u = t;
    u.status.conditions = c.conditions;
    UpdateStatus(u);
    EXPECT_EQ(u.status.values, c.values) << c.name;
  }

  // With an initializer the conditions stay as stored, and the first
  // failure in that order gives the text.
  v1beta2::Trial u = t;
  u.metadata.annotations[v1beta2::AnnotationInitializer()] = "x";
  // The same two conditions as in the last case above, which gave "setup" after sorting. Here the
  // failure stored first gives the text instead.
  u.status.conditions = {Cond("trial-failed", "True", "", "failed"),
                         Cond("trial-setup-created", "False", "InvalidSetupTask", "setup")};
  UpdateStatus(u);
  EXPECT_EQ(u.status.phase, "Setting up");
  EXPECT_EQ(u.status.values, "failed");

  // The assignments and values are empty before and after, so the phase alone makes UpdateStatus
  // return true.
  v1beta2::Trial empty;
  EXPECT_TRUE(UpdateStatus(empty));  // "" to "Created"
  EXPECT_EQ(empty.status.assignments, "");
  EXPECT_EQ(empty.status.values, "");
}

// The three gates cover the zero, negative and positive settings for both the period and the
// threshold, and the one stored check shows that new ones are appended.
TEST(InitReadyStatus, OneCheckPerGate) {
  v1beta2::Trial t;
  // Unmarshal returns an error that converts to true, so ASSERT_FALSE means that the trial was
  // read.
  ASSERT_FALSE(platform::json::Unmarshal(R"({
    "metadata": {"name": "tune-001", "namespace": "prod"},
    "spec": {"readinessGates": [
      {"kind": "Deployment", "apiVersion": "apps/v1", "name": "web", "conditionTypes": ["Available"],
       "initialDelaySeconds": 4, "periodSeconds": 0, "failureThreshold": -2},
      {"kind": "Pod", "apiVersion": "v1", "selector": {"matchLabels": {"app": "web"}},
       "periodSeconds": -5, "failureThreshold": 0},
      {"kind": "StatefulSet", "name": "db", "periodSeconds": 30, "failureThreshold": 7}
    ]},
    "status": {"readinessChecks": [{"targetRef": {"kind": "Earlier"}}]}
  })",
                                         t));
  InitReadyStatus(t);
  const auto& checks = t.status.readiness_checks;
  // One stored check plus three gates. The ASSERT guards the indexing below, where the gates'
  // checks start at 1.
  ASSERT_EQ(checks.size(), 4u);
  EXPECT_EQ(checks[0].target_ref.kind, "Earlier");

  EXPECT_EQ(checks[1].target_ref.kind, "Deployment");
  EXPECT_EQ(checks[1].target_ref.api_version, "apps/v1");
  EXPECT_EQ(checks[1].target_ref.name, "web");
  EXPECT_EQ(checks[1].target_ref.namespace_, "prod");
  EXPECT_FALSE(checks[1].selector);
  EXPECT_EQ(checks[1].condition_types, (std::vector<std::string>{"Available"}));
  EXPECT_EQ(checks[1].initial_delay_seconds, 4);
  // The period of 0 became the default 10, while the threshold of -2 was raised to 1 attempt.
  EXPECT_EQ(checks[1].period_seconds, 10);
  EXPECT_EQ(checks[1].attempts_remaining, 1);

  ASSERT_TRUE(checks[2].selector);
  EXPECT_EQ(checks[2].selector->match_labels.at("app"), "web");
  EXPECT_EQ(checks[2].target_ref.namespace_, "prod");
  // The reverse of the gate before: the period of -5 was raised to 1 and the threshold of 0 became
  // the default 3.
  EXPECT_EQ(checks[2].period_seconds, 1);
  EXPECT_EQ(checks[2].attempts_remaining, 3);

  // Positive settings pass through unchanged.
  EXPECT_EQ(checks[3].period_seconds, 30);
  EXPECT_EQ(checks[3].attempts_remaining, 7);
}

}  // namespace
}  // namespace benchvale_controller::internal::trial
