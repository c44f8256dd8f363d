/*
 * Pins the schedule rewriting to fixed outputs. One workload hash, kWeb, feeds the tables of
 * accepted and refused schedules under both rule sets; a sweep over 400 other identities checks
 * the range of hashed hours and days, and the last test follows a schedule through Ticker. The
 * identities are constant, so a canonical text that stops matching means existing workloads would
 * move to other times.
 */
#include "veltrane-sdk/pkg/schedule/canonical.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/core/format.h"
#include "veltrane-sdk/pkg/schedule/ticker.h"

namespace veltrane_sdk::schedule {
namespace {

const uint64_t kWeb = HashWorkload64("prod", "deployments", "default", "web");

TEST(HashWorkload64, QueryTextOfTheIdentity) {
  // The exact value ties down key names, encoding and hash constants together.
  EXPECT_EQ(kWeb, 0x20f66e984c624a09u);
  EXPECT_EQ(HashWorkload64("", "", "", ""), 0x669a265b95096b05u);  // "workloadNamespace=-"
  // Escaping is part of the hashed text: a blank and a "+" differ.
  EXPECT_NE(HashWorkload64("a b", "", "", ""), HashWorkload64("a+b", "", "", ""));
}

// For kWeb the first hashed unit, in the minute field, gives 13 in version 3 (h mod 59) and 4 in
// version 4 (h mod 60), which is why these recur. The hash runs on from field to field: the hour
// of "@daily" is drawn second and gives 17 and 6, the same as in "H H H H H".
TEST(CanonicalExpression, BothVersions) {
  struct Case {
    std::string_view schedule, v3, v4;
  } cases[] = {
      {"@midnight", "0 13 0 * * *", "0 4 0 * * *"},
      {"*/15 * * * *", "0 8,23,38,53 * * * *", "0 8,23,38,53 * * * *"},
      {"@30minutes", "0 13 * * * *", "0 4,23 * * * *"},
      // A library macro is a macro text: minute and hour are hashed; the
      // same expression written out keeps its hour.
      {"@daily", "0 13 17 * * *", "0 4 6 * * *"},
      {"0 0 * * *", "0 13 0 * * *", "0 4 0 * * *"},
      // As a macro text the minute becomes one plain "H".
      {"@15minutes", "0 13 * * * *", "0 4 * * * *"},
      {"30 2 * * *", "0 30 2 * * *", "0 30 2 * * *"},
      {"H H H H H", "0 13 17 9 1 0", "0 4 6 28 10 2"},
      {"0 30 0 1 1 * 2030", "0 30 0 1 1 * 2030", "0 30 0 1 1 * 2030"},
      {"0 0 1 1 * 2030", "0 13 0 1 1 * 2030", "0 4 0 1 1 * 2030"},
      // Version 3 hashes the whole field into one value; version 4 each item.
      {"H,30 * * * *", "0 13 * * * *", "0 4,30 * * * *"},
      {" @Default ", "P1D", "P1D"},
      {"@NEVER", "P0D", "P0D"},
      {"@fortnightly", "P14D", "P14D"},
      {"P2W", "P14D", "P14D"},
      {"PT24H", "PT24H", "PT24H"},
      {"P1DT0.5S", "P1D", "P1D"},
  };
  for (const Case& c : cases) {
    auto v3 = CanonicalExpression(c.schedule, kWeb, HashRules::kVersion3);
    // ASSERT leaves the test here, before a failed result is dereferenced below.
    ASSERT_TRUE(v3) << c.schedule << ": " << v3.error().Message();
    EXPECT_EQ(*v3, c.v3) << c.schedule;
    auto v4 = CanonicalExpression(c.schedule, kWeb, HashRules::kVersion4);
    ASSERT_TRUE(v4) << c.schedule << ": " << v4.error().Message();
    EXPECT_EQ(*v4, c.v4) << c.schedule;
  }
}

// Error texts are compared whole, and both rule sets must give the same one. "p1d" keeps the
// duration error because it begins with a p, while "-P1D" falls through to the cron split.
TEST(CanonicalExpression, RefusesBadAndHostileSchedules) {
  struct Case {
    std::string_view schedule, error;
  } cases[] = {
      {"", "empty schedule"},
      {" \t\n", "empty schedule"},
      {"p1d", "duration must start with 'P'"},
      {"P1d", "invalid duration designator: d"},
      {"P5", "duration is missing designator"},
      {"-P1D", "expr should contain 5-7 segments separated by space"},
      {"* * *", "expr should contain 5-7 segments separated by space"},
      {"0 H(1-99999999999999999999) * * *",
       "bad cron interval: strconv.ParseUint: parsing \"99999999999999999999\": value out of range"},
      {"H/99999999999999999999 * * * *",
       "bad cron period: strconv.ParseUint: parsing \"99999999999999999999\": value out of range"},
      {"H/0 * * * *", "bad cron period: step of zero in \"H/0\""},
      {"0 0 H/0 * *", "bad cron period: step of zero in \"H/0\""},
      {"61 * * * *", "invalid minute field \"61\": \"61\" is outside 0-59"},
  };
  for (const Case& c : cases) {
    for (HashRules rules : {HashRules::kVersion3, HashRules::kVersion4}) {
      auto got = CanonicalExpression(c.schedule, kWeb, rules);
      ASSERT_FALSE(got) << c.schedule << " gave " << *got;
      EXPECT_EQ(got.error().Message(), c.error) << c.schedule;
    }
  }
  // Steps too large for any value: the list comes out empty (never a
  // wrapped sum) and the field check refuses it.
  for (std::string_view huge : {"H/18446744073709551615 * * * *", "0 0 H/18446744073709551614 * *"}) {
    for (HashRules rules : {HashRules::kVersion3, HashRules::kVersion4}) {
      auto got = CanonicalExpression(huge, kWeb, rules);
      // Either outcome passes: a text without a list, or an error that mentions the field. With
      // the largest step, version 4 fails early because n - low + 1 wraps to 0.
      if (got) {
        EXPECT_EQ(got->find(','), std::string::npos) << huge << " gave " << *got;
      } else {
        EXPECT_NE(got.error().Message().find("field"), std::string::npos) << got.error().Message();
      }
    }
  }
}

// Over many workloads: version 3 never reaches a hash bound's high end,
// version 4 does; a hashed day of month exists in every month.
TEST(CanonicalExpression, HashedValuesStayInsideTheirBounds) {
  std::set<std::string> v3_hours, v4_hours, v3_days, v4_days;
  for (int i = 0; i < 400; ++i) {
    const uint64_t h = HashWorkload64("c", "deployments", "ns", "w" + std::to_string(i));
    auto v3 = CanonicalExpression("0 H(0-2) H * *", h, HashRules::kVersion3);
    auto v4 = CanonicalExpression("0 H(0-2) H * *", h, HashRules::kVersion4);
    ASSERT_TRUE(v3 && v4);
    auto field = [](const std::string& text, int n) {
      size_t at = 0;
      // Each round moves past one more blank. The canonical text has seconds in front, so 2 picks
      // the hour and 3 the day of month.
      for (int k = 0; k < n; ++k) at = text.find(' ', at) + 1;
      return text.substr(at, text.find(' ', at) - at);
    };
    v3_hours.insert(field(*v3, 2));
    v4_hours.insert(field(*v4, 2));
    v3_days.insert(field(*v3, 3));
    v4_days.insert(field(*v4, 3));
  }
  // H(0-2) draws h mod 2 in version 3 and h mod 3 in version 4. Comparing whole sets also proves
  // that each value turns up, not just that none lies outside.
  EXPECT_EQ(v3_hours, (std::set<std::string>{"0", "1"}));
  EXPECT_EQ(v4_hours, (std::set<std::string>{"0", "1", "2"}));
  for (const auto* days : {&v3_days, &v4_days}) {
    for (const std::string& d : *days) {
      EXPECT_GE(std::stoi(d), 1);
      EXPECT_LE(std::stoi(d), 28);
    }
  }
  // With day bounds 1 to 28, version 3 adds h mod 27 to 1 and ends at 27, while version 4 adds h
  // mod 28 and reaches 28.
  EXPECT_FALSE(v3_days.contains("28"));
  EXPECT_TRUE(v4_days.contains("28"));
}

TEST(Ticker, VersionThreeInstantsAndEffectiveSchedule) {
  const auto created = platform::core::Time::Date(2026, 3, 1, 10, 0, 30);
  auto t = Ticker::NewForWorkload("prod", "deployments", "default", "web", created, "@midnight");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->EffectiveSchedule(), "0 13 0 * * *");
  // Creation at 10:00:30 is cut to 10:00:00 before the 10 minutes are added; the end of learning
  // below keeps the 30 seconds.
  EXPECT_EQ(t->workload_initial_recommendation(), platform::core::Time::Date(2026, 3, 1, 10, 10, 0));
  EXPECT_EQ(t->workload_learning_complete(), platform::core::Time::Date(2026, 3, 2, 10, 0, 30));

  auto unknown = Ticker::NewForWorkload("", "", "", "", platform::core::Time(), "P1D");
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->workload_initial_recommendation().IsZero());
  EXPECT_FALSE(unknown->workload_creation().IsZero());

  // The zero step fails inside Take, so no ticker comes back.
  auto bad = Ticker::NewForWorkload("", "", "", "", platform::core::Time(), "H/0 * * * *");
  EXPECT_FALSE(bad);
}

}  // namespace
}  // namespace veltrane_sdk::schedule
