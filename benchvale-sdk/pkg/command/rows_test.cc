/*
 * Checks the rows, the client-side sort and the selector parser on records built in memory, with
 * no service or printer. The sort cases use values that plain text order would arrange
 * differently, so they fail if collation is lost.
 */
#include "benchvale-sdk/pkg/command/rows.h"

#include <gtest/gtest.h>

namespace benchvale_sdk::command {
namespace {

using benchvale_sdk::api::NumberOrString;

// Leaves the experiment unset, so a row made from it is named by the number alone.
v1alpha1::TrialItem Trial(int64_t number, std::string status, std::string reason = "") {
  v1alpha1::TrialItem t;
  t.number = number;
  t.status = std::move(status);
  t.failure_reason = std::move(reason);
  return t;
}

TEST(TrialRow, NamesStatusesAndValues) {
  auto web = std::make_shared<v1alpha1::Experiment>();
  web->name = "web";
  web->display_name = "Web shop";
  v1alpha1::TrialItem t = Trial(7, "completed");
  t.experiment = web;
  // "1.50" must come through with its trailing zero, which shows that the number's text is kept
  // and not reformatted.
  t.assignments = std::vector<v1alpha1::Assignment>{{"cpu", NumberOrString::Number("1.50")},
                                                    {"mode", NumberOrString::String("fast")}};
  t.values = {{"cost", 0.5, 0.1}, {"big", 1e21, 0}};
  // The trial is copied in, not moved, because it is changed and used again below.
  TrialRow row = NewTrialRow(t);
  EXPECT_EQ(row.name, "web/007");
  EXPECT_EQ(row.experiment, "Web shop");
  EXPECT_EQ(row.status, "Completed");
  EXPECT_EQ(row.assignments, (std::map<std::string, std::string>{{"cpu", "1.50"}, {"mode", "fast"}}));
  EXPECT_EQ(row.values, (std::map<std::string, std::string>{{"big", "1000000000000000000000"}, {"cost", "0.5"}}));
  t.number = 1234;
  EXPECT_EQ(NewTrialRow(t).name, "web/1234");
  EXPECT_EQ(NewTrialRow(Trial(7, "active")).name, "007");
}

std::vector<std::string> Names(const TrialOutput& out) {
  std::vector<std::string> names;
  for (const TrialRow& r : out.items) names.push_back(r.name + ":" + r.failure_reason);
  return names;
}

TEST(SortBy, CollatedNumericAndLoose) {
  ExperimentOutput exps;
  // As plain text, "Beta" would come before "alpha" and "exp-10" before "exp-2"; likewise the
  // count 100 would come before 9.
  for (auto [name, obs] : {std::pair{"exp-10", 9}, {"Beta", 100}, {"exp-2", 10}, {"alpha", 0}}) {
    v1alpha1::ExperimentItem item;
    item.experiment.name = name;
    item.experiment.observations = obs;
    (void)exps.Add(std::move(item));
  }
  ASSERT_FALSE(exps.SortBy("name"));
  std::vector<std::string> names;
  for (const auto& r : exps.items) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "exp-2", "exp-10"}));
  ASSERT_FALSE(exps.SortBy("Observations"));
  std::vector<int64_t> counts;
  for (const auto& r : exps.items) counts.push_back(r.observations);
  EXPECT_EQ(counts, (std::vector<int64_t>{0, 9, 10, 100}));
  EXPECT_EQ(exps.SortBy("budget").Message(), R"(unknown sort-by key: "budget")");
  // With no rows there is nothing to look the key up in, so even an unknown key succeeds.
  EXPECT_FALSE(ExperimentOutput{}.SortBy("budget"));

  TrialOutput trials;
  for (auto [n, reason] : {std::pair{1, "Timeout"}, {2, "oom"}, {3, "Crash"}}) {
    v1alpha1::TrialItem t = Trial(n, "failed", reason);
    (void)trials.Add(std::move(t));
  }
  // The key is spelled as a heading, with a space and capitals, to pass through SortByKey. "oom"
  // between "Crash" and "Timeout" shows that case does not decide the order.
  ASSERT_FALSE(trials.SortBy("Failure Reason"));
  EXPECT_EQ(Names(trials), (std::vector<std::string>{"003:Crash", "002:oom", "001:Timeout"}));
  EXPECT_EQ(trials.SortBy("number").Message(), R"(unknown sort-by key: "number")");
}

TEST(ParseLabelSelector, PairsOnly) {
  using Map = std::map<std::string, std::string>;
  struct Case {
    std::string text;
    std::optional<Map> want;
  } cases[] = {
      {"", std::nullopt},           {"a=1, b = 2", Map{{"a", "1"}, {"b", "2"}}},
      {"a", Map{{"a", ""}}},        {"a=1,", Map{{"a", "1"}, {"", ""}}},
      {"a=1,a=2", Map{{"a", "2"}}}, {"app.kubernetes.io/name=web", Map{{"app.kubernetes.io/name", "web"}}},
  };
  for (const Case& c : cases) {
    auto got = ParseLabelSelector(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
  // Each of these would otherwise be cut into pairs with another meaning: "a!=b" would become key
  // "a!" with value "b". The last one, "a=b c", fails on the blank inside its value.
  for (const char* refused : {"env in (a,b)", "!env", "a!=b", "a==b", "env notin (x)", "a=b c"}) {
    auto got = ParseLabelSelector(refused);
    ASSERT_FALSE(got) << refused;
    EXPECT_NE(got.error().Message().find("only key=value pairs are understood"), std::string::npos);
  }
}

}  // namespace
}  // namespace benchvale_sdk::command
