/*
 * Tests the debug commands mostly by running the built program against a fake service and
 * comparing exit status, standard output and standard error. DescribeTicker is the exception and
 * is called directly. The schedule and completion tests loop over tables of cases, and the
 * testdata tests first seed a workload and its recommendation. Sent() gives the requests that
 * reached the fake, which shows both what a command asked for and that it asked for nothing more.
 */
#include "pkg/command/debug_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pkg/command/built_program_test.h"
#include "platform/json/reader.h"
#include "platform/testutil/fixture.h"
#include "veltrane-sdk/pkg/model/common.h"

namespace veltrane::command {
namespace {

namespace core = platform::core;
namespace schedule = veltrane_sdk::v4::schedule;
using testing::Outcome;

// Parses a fixed time for a test. A bad text is recorded as a failure and yields a default Time,
// so the test goes on instead of reading an empty result.
core::Time At(std::string_view rfc3339) {
  auto t = core::Parse(core::kRFC3339, rfc3339);
  EXPECT_TRUE(t) << rfc3339;
  return t.value_or(core::Time());
}

// A workload without identity created at the start of 2026: its period
// grid starts at 05:25 each day.
TEST(DescribeTicker, PeriodsOfOneUnitAndCronExpressions) {
  const core::Time created = At("2026-01-01T00:00:00Z");
  struct Case {
    std::string schedule, created, want;
  } cases[] = {
      {"P1D", "", "Every day at 05:25 AM UTC"},
      {"@default", "", "Every day at 05:25 AM UTC"},
      {"P3D", "", "Every 3 days at 05:25 AM UTC"},
      {"P2W", "", "Every 14 days at 05:25 AM UTC"},
      {"P1M", "", "Every month on the 1st at 05:25 AM UTC"},
      {"P2M", "", "Every other month on the 1st at 05:25 AM UTC"},
      {"P3M", "2026-03-22T00:00:00Z", "Every 3 months on the 22nd at 05:25 AM UTC"},
      {"P1Y", "2026-03-13T00:00:00Z", "Every year on March 13th at 05:25 AM UTC"},
      // A time part, or two units, have no description; nor has a period
      // that never ticks.
      {"P1DT1H", "", ""},
      {"P1Y1M", "", ""},
      {"P1M3D", "", ""},
      {"P0D", "", ""},
      {"@never", "", ""},
      // Cron texts carry the zone of the schedule.
      {"0 30 14 * * 1", "", "At 02:30 PM UTC, only on Monday"},
      {"0 30 8,20 * * *", "", "At 08:30 AM UTC and 08:30 PM UTC"},
      // The description is of the canonical expression, hashed fields
      // replaced by the workload's own values.
      {"H H(0-2) * * *", "", "At 01:36 AM UTC"},
  };
  for (const Case& c : cases) {
    // An empty created column falls back to the shared start of 2026. The same time goes to the
    // ticker and to DescribeTicker, because the period's grid runs from the creation: P3M created
    // on March 22nd must be described as falling on the 22nd.
    const core::Time when = c.created.empty() ? created : At(c.created);
    auto ticker = schedule::Ticker::NewForWorkload("", "", "", "", when, c.schedule);
    ASSERT_TRUE(ticker) << c.schedule << ": " << ticker.error().Message();
    auto got = DescribeTicker(*ticker, when);
    // A schedule without a description is a success with an empty text, not an error, so P1DT1H
    // has to get past both ASSERTs and then equal the empty string.
    ASSERT_TRUE(got) << c.schedule << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.schedule;
  }
}

class DebugProgram : public testing::SignedInProgram {};

TEST_F(DebugProgram, ScheduleRowsNumbersAndDescriptions) {
  // The creation is pinned so that the daily grid falls on 05:25, as in the DescribeTicker cases,
  // whatever the time of the test run.
  const std::vector<std::string> base = {"debug", "schedule", "-c", "2026-01-01T00:00:00Z"};
  // The base arguments name no schedule, so the expression expected is P1D. This text belongs on
  // standard error, which leaves the table alone on standard output.
  const std::string daily = "Expression: \"P1D\"\n  \"Every day at 05:25 AM UTC\"\n";
  // The expected TTL is 1.2 times the period unless --pad changes the factor. A day of 24 h gives
  // 28 h 48 min, and the cron schedule's week of 168 h gives 201 h 36 min. For P2M the 61 days
  // from March 1 to May 1 are 1464 h, which gives 1756 h 48 min.
  const std::string header = "N   TIME                       TTL        EFFECTIVE TTL\n";
  // The effective TTL is the time since the tick before, or since --start for row 1. From January
  // 10 at midnight to 05:25 it is PT5H25M, and it is PT0S when the start is itself a tick. Skipped
  // rows still count as the tick before: with --skip 2 the first row shown is number 3, with
  // PT24H.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {"the first row falls on the start itself",
       {"--start", "2026-01-10T05:25:00Z", "-n", "3"},
       header + "1   Sat Jan 10 05:25:00 2026   PT28H48M   PT0S\n"
                "2   Sun Jan 11 05:25:00 2026   PT28H48M   PT24H\n"
                "3   Mon Jan 12 05:25:00 2026   PT28H48M   PT24H\n",
       daily},
      {"skipped rows use up their numbers",
       {"--start", "2026-01-10T00:00:00Z", "-n", "2", "--skip", "2"},
       header + "3   Mon Jan 12 05:25:00 2026   PT28H48M   PT24H\n"
                "4   Tue Jan 13 05:25:00 2026   PT28H48M   PT24H\n",
       daily},
      {"rows before --after use up their numbers too",
       {"--start", "2026-01-10T00:00:00Z", "-n", "1", "--after", "2026-01-12T00:00:00Z"},
       header + "3   Mon Jan 12 05:25:00 2026   PT28H48M   PT24H\n",
       daily},
      {"--before ends the rows",
       {"--start", "2026-01-10T00:00:00Z", "--before", "2026-01-11T06:00:00Z"},
       header + "1   Sat Jan 10 05:25:00 2026   PT28H48M   PT5H25M\n"
                "2   Sun Jan 11 05:25:00 2026   PT28H48M   PT24H\n",
       daily},
      {"no rows asked for", {"-n", "0"}, "No results found.\n", daily},
      {"a schedule that never ticks", {"-s", "P0D"}, "No results found.\n", "Expression: \"P0D\"\n"},
      {"RFC 3339 times, the TTL without padding",
       {"--start", "2026-01-10T00:00:00Z", "-n", "1", "--rfc3339", "--pad", "1"},
       "N   TIME                   TTL     EFFECTIVE TTL\n"
       "1   2026-01-10T05:25:00Z   PT24H   PT5H25M\n",
       daily},
      {"a period of months",
       {"--start", "2026-01-10T00:00:00Z", "-n", "2", "-s", "P2M", "--rfc3339"},
       "N   TIME                   TTL          EFFECTIVE TTL\n"
       "1   2026-03-01T05:25:00Z   PT1756H48M   PT1205H25M\n"
       "2   2026-05-01T05:25:00Z   PT1756H48M   PT1464H\n",
       "Expression: \"P2M\"\n  \"Every other month on the 1st at 05:25 AM UTC\"\n"},
      {"a cron schedule",
       {"--start", "2026-01-10T00:00:00Z", "-n", "2", "-s", "0 30 14 * * 1"},
       "N   TIME                       TTL         EFFECTIVE TTL\n"
       "1   Mon Jan 12 14:30:00 2026   PT201H36M   PT62H30M\n"
       "2   Mon Jan 19 14:30:00 2026   PT201H36M   PT168H\n",
       "Expression: \"0 30 14 * * 1\"\n  \"At 02:30 PM UTC, only on Monday\"\n"},
      {"a period with a time part has no description",
       {"--start", "2026-01-10T00:00:00Z", "-n", "0", "-s", "P1DT1H"},
       "No results found.\n",
       "Expression: \"P1DT1H\"\n"},
  };
  for (const Case& c : cases) {
    // Each case extends its own copy of the base, so the flags of one case do not reach the next.
    std::vector<std::string> args = base;
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome o = Veltrane(args);
    EXPECT_EQ(o.status, 0) << c.name << "\n" << o.err;
    EXPECT_EQ(o.out, c.out) << c.name;
    EXPECT_EQ(o.err, c.err) << c.name;
  }
  // A schedule that does not parse is the command's error, before any output.
  Outcome bad = Veltrane({"debug", "schedule", "-s", "Pnope"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  // Only the prefix is compared, which leaves the parser's wording free to change.
  EXPECT_TRUE(bad.err.starts_with("Error: ")) << bad.err;
  // A padding that takes the TTL past what a duration holds is refused.
  Outcome pad = Veltrane({"debug", "schedule", "--pad", "1e300"});
  EXPECT_EQ(pad.status, 1);
  EXPECT_EQ(pad.out, "");
  // The flag was typed as 1e300 and the message shows 1e+300: it prints the parsed number, not the
  // typed text.
  EXPECT_EQ(pad.err, "Error: padding 1e+300 makes the TTL of PT24H out of range\n");
  // The schedule is a flag: an argument is refused, not ignored.
  Outcome positional = Veltrane({"debug", "schedule", "@daily"});
  EXPECT_EQ(positional.status, 1);
  EXPECT_EQ(positional.out, "");
  EXPECT_EQ(positional.err, "Error: unknown command \"@daily\" for \"veltrane debug schedule\"\n");
  // Covers every run of this test: neither the tables nor the refusals may have sent a request to
  // the service.
  EXPECT_TRUE(Sent().empty());
}

// The identity flags complete from the service as the workload commands'
// do, narrowed by the other identity flags; arguments complete to nothing.
TEST_F(DebugProgram, IdentityFlagsCompleteFromTheService) {
  // Both values begin with the w typed in the first two cases, so the listing is the same whether
  // or not the prefix narrows it. The query in sent is what tells the cases apart.
  fake_.Seed([](testing::fake::State& s) { s.completions = {"web", "worker"}; });
  // The last element of args is the word being completed. In the first case --cluster c1 becomes
  // cluster=c1, the flag under completion gives p=workloadName, and the typed w gives q=w. The
  // third case has an empty word and so sends no q.
  struct Case {
    std::vector<std::string> args;
    std::string out, sent;
  } cases[] = {
      {{"debug", "schedule", "--cluster", "c1", "--name", "w"},
       "web\nworker\n:4\n",
       "GET /v3/_completions?cluster=c1&p=workloadName&q=w"},
      {{"debug", "schedule", "--cluster", "w"}, "web\nworker\n:4\n", "GET /v3/_completions?p=clusterName&q=w"},
      {{"debug", "testdata", "--namespace", "ns", "--resource", ""},
       "web\nworker\n:4\n",
       "GET /v3/_completions?namespace=ns&p=workloadResource"},
      {{"debug", "testdata", ""}, ":4\n", ""},
  };
  for (const Case& c : cases) {
    // The cases share one fake, so its list of requests is emptied before each run; otherwise
    // Sent() would also return those of earlier cases.
    fake_.ForgetRequests();
    std::vector<std::string> args = {"__complete"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome o = Veltrane(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, c.out) << c.sent;
    // An empty sent stands for no request at all, not for one request with an empty text.
    EXPECT_EQ(Sent(), c.sent.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.sent});
  }
}

TEST_F(DebugProgram, FormatLogsPassesLinesOnlyInDebugMode) {
  // Three line ends in one input: CRLF, whose carriage return must go, a plain newline, and a last
  // line with none. The JSON line must arrive as text and not be taken apart.
  const std::string input = "first\r\n{\"level\":\"info\"}\nlast";
  Outcome quiet = Veltrane({"debug", "format-logs"}, {}, input);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  // Without DEBUG in the environment the lines are read and dropped, and the command still
  // succeeds.
  EXPECT_EQ(quiet.out, "");

  Outcome shown = Veltrane({"debug", "pretty-log"}, {"DEBUG=true"}, input);
  EXPECT_EQ(shown.status, 0) << shown.err;
  std::vector<std::string> messages;
  for (const std::string& line : platform::testutil::SplitFields(shown.out, '\n')) {
    if (line.empty()) continue;
    auto record = platform::json::Parse(line);
    ASSERT_TRUE(record) << line;
    ASSERT_TRUE(record->IsMap()) << line;
    // The second input line has a level of its own, so this also shows that its JSON was not
    // merged into the event.
    EXPECT_FALSE(record->AsMap().Find("level")) << line;
    EXPECT_TRUE(record->AsMap().Find("time")) << line;
    messages.emplace_back(record->AsMap().Find("message")->AsString());
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"first", "{\"level\":\"info\"}", "last"}));

  // A line of 64 KiB or more ends the input, quietly; one byte less passes.
  const std::string fits(64 * 1024 - 1, 'x');
  // The 65535 x's are one byte under the limit and must come out whole. The 65536 y's end the run
  // with status 0, so the line after them is never read.
  Outcome cut = Veltrane({"debug", "fmt-logs"}, {"DEBUG=true"},
                         "before\n" + fits + "\n" + std::string(64 * 1024, 'y') + "\nafter\n");
  EXPECT_EQ(cut.status, 0) << cut.err;
  EXPECT_NE(cut.out.find("\"before\""), std::string::npos);
  EXPECT_NE(cut.out.find(fits), std::string::npos);
  // A short run of y's is searched for, not the whole line, so that a truncated piece of it would
  // be found too.
  EXPECT_EQ(cut.out.find("yyy"), std::string::npos);
  EXPECT_EQ(cut.out.find("after"), std::string::npos);
}

TEST_F(DebugProgram, TemplatesGoToStandardError) {
  Outcome o = Veltrane({"debug", "templates"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  ASSERT_TRUE(o.err.starts_with("---\nFunctions\n---\n")) << o.err.substr(0, 200);
  // The dump opens with a rule, the word Functions and a second rule, so index 3 is the line of
  // names and index 4 the blank line after it. The size is asserted before either is read.
  std::vector<std::string> lines = platform::testutil::SplitFields(o.err, '\n');
  ASSERT_GT(lines.size(), 5u);
  std::vector<std::string> names;
  // The names are joined by a comma and a space. The comparison is 1 where a name starts with that
  // space and 0 for the first name, so substr drops just the separator's space.
  for (const std::string& n : platform::testutil::SplitFields(lines[3], ',')) names.push_back(n.substr(n[0] == ' '));
  // DumpTemplates prints the names in the order FunctionNames returns them, so the sorting has to
  // come from there.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  for (std::string_view fn : {"toJson", "quantity", "qr", "join"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), fn), names.end()) << fn;
  }
  EXPECT_EQ(lines[4], "");
  // Templates of the embedded files name the file they were parsed from;
  // those made from command texts during start-up are there too.
  EXPECT_NE(o.err.find("---\nName: AuthorizationError\nParse Name: "), std::string::npos);
  // The rule right after the name shows that no Parse Name line was printed, which is what
  // DumpTemplates does when both names are equal.
  EXPECT_NE(o.err.find("\n---\nName: veltrane_debug_format-logs_example.tmpl\n---\n"), std::string::npos);
}

// The service's own records of a workload and its recommendation, with a
// created condition added.
class DebugTestdata : public testing::SignedInProgram {
 protected:
  // The base class is set up first because fake_ is used below. The two records come from the
  // SDK's model test files, and only the recommendation is altered.
  void SetUp() override {
    SignedInProgram::SetUp();
    std::string rec =
        testing::ReadFile(std::string(VELTRANE_SOURCE_DIR) + "/veltrane-sdk/pkg/model/testdata/recommendation.json");
    // Ends in a comma because it is inserted in front of the conditions already in the file.
    const std::string created = "{\"type\": \"" + veltrane_sdk::model::ProductName("/created") +
                                "\", \"status\": \"True\", \"lastProbeTime\": \"2023-03-17T12:47:59Z\", "
                                "\"lastTransitionTime\": \"2023-03-17T12:47:59Z\"},";
    // 15 is the length of the searched text, so the insertion lands just behind the opening
    // bracket. The file must contain that text with exactly this spacing, and its list must not be
    // empty, or the comma would have no item after it.
    rec.replace(rec.find("\"conditions\": [") + 15, 0, created);
    auto workload = platform::json::Parse(
        testing::ReadFile(std::string(VELTRANE_SOURCE_DIR) + "/veltrane-sdk/pkg/model/testdata/workload.json"));
    auto recommendation = platform::json::Parse(rec);
    // Both results are checked before the seeding lambda dereferences them.
    ASSERT_TRUE(workload && recommendation);
    fake_.Seed([&](testing::fake::State& s) {
      s.AddWorkload(*workload);
      s.AddRecommendation(*recommendation);
    });
  }
  // The recommendation's value must stay last: MissingRecordsAndPartialNamesAreErrors replaces it
  // through back().
  const std::vector<std::string> name_ = {"debug",      "testdata",    "--cluster",        "my-cluster",
                                          "--resource", "deployments", "--namespace",      "default",
                                          "--name",     "nginx",       "--recommendation", "1679057279"};
};

TEST_F(DebugTestdata, ThreeDocumentsOfATestCase) {
  Outcome o = Veltrane(name_);
  ASSERT_EQ(o.status, 0) << o.err;
  std::vector<std::string> docs;
  size_t start = 0;
  // Splits the output at its separator lines. The separator is five characters long: its first
  // newline still belongs to the document before it, hence at + 1, and the next document starts
  // behind all of it, hence at + 5. The last document has no separator after it and is added after
  // the loop.
  for (size_t at = o.out.find("\n---\n"); at != std::string::npos; at = o.out.find("\n---\n", start)) {
    docs.push_back(o.out.substr(start, at + 1 - start));
    start = at + 5;
  }
  docs.push_back(o.out.substr(start));
  ASSERT_EQ(docs.size(), 3u) << o.out;
  EXPECT_TRUE(docs[0].starts_with("# Workload\n")) << docs[0];
  EXPECT_TRUE(docs[1].starts_with("# Recommendation\n")) << docs[1];
  EXPECT_TRUE(docs[2].starts_with("# Effective patch\n")) << docs[2];

  // The workload without its status; the recommendation without impact,
  // status and what moved to the patch.
  EXPECT_EQ(docs[0].find("\nstatus:"), std::string::npos) << docs[0];
  EXPECT_NE(docs[0].find("\nschedule:"), std::string::npos) << docs[0];
  // A newline in front of a key ties it to the start of a line, so to the top level, while a space
  // in front finds it nested at some depth.
  for (std::string_view gone : {"\nimpact:", "\nstatus:", " effective:", " recommended:"}) {
    EXPECT_EQ(docs[1].find(gone), std::string::npos) << gone << "\n" << docs[1];
  }
  EXPECT_NE(docs[1].find(" observed:"), std::string::npos) << docs[1];
  EXPECT_NE(docs[1].find(" candidates:"), std::string::npos) << docs[1];

  // The patch: per pod only what was effective and recommended, the impact,
  // and the status without the created condition, its times the test time.
  EXPECT_TRUE(docs[2].find("# Effective patch\npods:\n") == 0) << docs[2];
  for (std::string_view kept : {" effective:", " recommended:", "\nimpact:", "\nstatus:", "/bounded"}) {
    EXPECT_NE(docs[2].find(kept), std::string::npos) << kept << "\n" << docs[2];
  }
  // The last text is the start of a stored time that the next test finds in full with -t 0. Its
  // absence here shows that the test time replaced it.
  for (std::string_view gone : {" observed:", " candidates:", "/created", "2023-03-17T12:48:00"}) {
    EXPECT_EQ(docs[2].find(gone), std::string::npos) << gone << "\n" << docs[2];
  }
  EXPECT_NE(docs[2].find("lastProbeTime: \"2006-01-02T15:04:05Z\""), std::string::npos) << docs[2];
  EXPECT_NE(docs[2].find("lastTransitionTime: \"2006-01-02T15:04:05Z\""), std::string::npos) << docs[2];
  // The order and the number of requests are both fixed: the workload, then its recommendation.
  // The effective patch has to come from these two answers.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"GET /v3/workloads/my-cluster/default/deployments/nginx",
                                              "GET /v3/workloads/my-cluster/default/deployments/nginx/"
                                              "recommendations/1679057279"}));
}

TEST_F(DebugTestdata, KeepsStoredTimesAndTheCreatedConditionOnRequest) {
  std::vector<std::string> args = name_;
  args.insert(args.end(), {"-t", "0", "--keep-created"});
  Outcome o = Veltrane(args);
  ASSERT_EQ(o.status, 0) << o.err;
  // Cuts the output down to the third document, so a match in the workload or the recommendation
  // cannot satisfy the checks.
  std::string patch = o.out.substr(o.out.rfind("# Effective patch"));
  EXPECT_NE(patch.find("/created"), std::string::npos) << patch;
  // All nine digits of the fraction must survive the way from the service's JSON to the YAML.
  EXPECT_NE(patch.find("2023-03-17T12:48:00.123456789Z"), std::string::npos) << patch;
  EXPECT_EQ(patch.find("2006-01-02"), std::string::npos) << patch;
}

TEST_F(DebugTestdata, MissingRecordsAndPartialNamesAreErrors) {
  std::vector<std::string> missing = name_;
  // Swaps the recommendation for one that was not seeded. The workload still exists, so the
  // failure comes from the recommendation alone.
  missing.back() = "42";
  Outcome gone = Veltrane(missing);
  EXPECT_EQ(gone.status, 1);
  // Although the workload can be found, nothing of it may be printed, or half a test case could be
  // taken for a whole one.
  EXPECT_EQ(gone.out, "");
  EXPECT_TRUE(gone.err.starts_with("Error: ")) << gone.err;

  // The five names go together.
  Outcome partial = Veltrane({"debug", "testdata", "--cluster", "my-cluster"});
  EXPECT_EQ(partial.status, 1);
  // Only the cluster was given, and the message must mention one of the names left out.
  EXPECT_NE(partial.err.find("recommendation"), std::string::npos) << partial.err;
  EXPECT_EQ(partial.out, "");
}

}  // namespace
}  // namespace veltrane::command
