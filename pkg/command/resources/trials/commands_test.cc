// The trial commands through the built program against the fake
// experiments service.
#include "pkg/command/resources/trials/commands.h"

#include <gtest/gtest.h>

#include "pkg/command/built_program_test.h"
#include "platform/json/reader.h"

namespace veltrane::command::resources::trials {
namespace {

using command::testing::Outcome;
using platform::value::Value;
namespace fake = tests::fakes::service;

// The parse result is dereferenced unchecked, so the text passed in must be valid JSON.
Value Doc(std::string_view json) { return *platform::json::Parse(json); }

// The constraint cap is tighter than the two bounds together: cpu and mem may each reach 2000, but
// their sum may not pass 3000. Both at their minimum give 200 and pass, both at their maximum give
// 4000 and fail. The bounds and the order of the categorical values also decide the bodies and
// messages expected below.
constexpr std::string_view kWeb = R"({"displayName":"Web shop","metrics":[{"name":"cost"}],
  "parameters":[{"name":"cpu","type":"int","bounds":{"min":100,"max":2000}},
                {"name":"mem","type":"int","bounds":{"min":100,"max":2000}},
                {"name":"mode","type":"categorical","values":["slow","fast"]}],
  "constraints":[{"name":"cap","constraintType":"sum","isUpperBound":true,"bound":3000,
                  "parameters":[{"parameterName":"cpu","weight":1},{"parameterName":"mem","weight":1}]}]})";

// The seeded trials are chosen by state and number, and the tests count on both. In web, 1 and 2
// are active, 3 is completed, 4 failed and 5 staged, so the next trial created there is 6. In
// other, 1 is completed and 2 is active. Changing a seed here shifts the expected output of most
// tests below.
class TrialCommandsTest : public command::testing::SignedInProgram {
 protected:
  void SetUp() override {
    SignedInProgram::SetUp();
    // Only the experiments endpoint names the fake: the token must reach
    // it by that variable alone.
    env_ = {"VELTRANE_TOKEN=test-token", "VELTRANE_EXPERIMENTS_ENDPOINT=" + fake_.URL() + "/v1/experiments/"};
    // Two trials a page is fewer than web holds, so listing web has to follow links to further
    // pages.
    fake_.Seed([](fake::State& s) {
      s.experiments_options.page_size = 2;
      s.experiments["web"] = Doc(kWeb);
      s.experiments["other"] = Doc(R"({"displayName":"Other","parameters":[]})");
      // Trial 4 has a failure reason and a metric value but no failure message, which gives the
      // wide and csv outputs one filled and one empty failure column.
      Value failed = fake::MakeTrial(4, "failed", {{"cpu", Value::Number("100")}});
      failed.MutableMap().Set("failureReason", Value::String("OOM"));
      failed.MutableMap().Set("values", Doc(R"([{"metricName":"cost","value":0.5}])"));
      // Only trials 1 and 3 of web carry the label team=a, one active and one completed.
      s.trials["web"] = {fake::MakeTrial(1, "active", {{"cpu", Value::Number("100")}}, {{"team", "a"}}),
                         fake::MakeTrial(2, "active", {{"cpu", Value::Number("200")}}),
                         fake::MakeTrial(3, "completed", {{"cpu", Value::Number("300")}}, {{"team", "a"}}), failed,
                         fake::MakeTrial(5, "staged", {{"cpu", Value::Number("500")}})};
      s.trials["other"] = {fake::MakeTrial(1, "completed", {}), fake::MakeTrial(2, "active", {})};
    });
  }

  // Takes the newest matching request, so a test can check it after each of several creates. With
  // no such request the text "(none)" fails the comparison and spares a call of back() on an empty
  // list.
  std::string LastBody(std::string_view method, std::string_view path) const {
    auto r = RequestsTo(method, path);
    return r.empty() ? "(none)" : r.back().body;
  }
};

TEST_F(TrialCommandsTest, CreateWithEveryKindOfAssignment) {
  // The short and the long flag add up, and one flag may carry several pairs split by commas.
  Outcome explicit_values = Veltrane({"create", "trial", "web", "-A", "cpu=500", "--assign", "mem=600,mode=fast"});
  ASSERT_EQ(explicit_values.status, 0) << explicit_values.err;
  EXPECT_EQ(explicit_values.out, "trial \"web/006\" created.\n");
  // The int parameters are sent as JSON numbers and the categorical one as a string.
  EXPECT_EQ(LastBody("POST", "/v1/experiments/web/trials"),
            R"({"assignments":[{"parameterName":"cpu","value":500},{"parameterName":"mem","value":600},)"
            R"({"parameterName":"mode","value":"fast"}]})");
  EXPECT_EQ(RequestsTo("POST", "/v1/experiments/web/trials").back().header.Get("Authorization"), "Bearer test-token");

  // The default min takes the lower bound of each int and the first listed value of the
  // categorical parameter, here 100, 100 and slow.
  Outcome min = Veltrane({"create", "trial", "web", "--default", "min", "-o", "name"});
  ASSERT_EQ(min.status, 0) << min.err;
  EXPECT_EQ(min.out, "web/007\n");
  EXPECT_EQ(LastBody("POST", "/v1/experiments/web/trials"),
            R"({"assignments":[{"parameterName":"cpu","value":100},{"parameterName":"mem","value":100},)"
            R"({"parameterName":"mode","value":"slow"}]})");

  // With mem held at 100, a random cpu of at most 2000 gives a sum of at most 2100, under the cap
  // of 3000, so this create cannot fail by chance.
  Outcome rand = Veltrane({"create", "trial", "web", "--default", "rand", "-A", "mem=100"});
  ASSERT_EQ(rand.status, 0) << rand.err;
  auto body = platform::json::Parse(LastBody("POST", "/v1/experiments/web/trials"));
  ASSERT_TRUE(body);
  // The first assignment is cpu although only mem was given, since the body follows the order of
  // the experiment's parameters. A value that is not an integer becomes -1 and fails the range
  // check.
  int64_t cpu = fake::Member(fake::Member(*body, "assignments").AsList()[0], "value").ToInt64().value_or(-1);
  EXPECT_GE(cpu, 100);
  EXPECT_LE(cpu, 2000);

  // Accepted for later: the number still comes from the new address.
  fake_.Seed([](fake::State& s) { s.experiments_options.accept_trials = true; });
  // 1000 + 2000 is exactly the bound of 3000, which shows that the upper bound itself is allowed.
  // The random create before took number 8, so this one is 9.
  Outcome accepted = Veltrane({"create", "trial", "web", "-A", "cpu=1000,mem=2000,mode=slow"});
  ASSERT_EQ(accepted.status, 0) << accepted.err;
  EXPECT_EQ(accepted.out, "trial \"web/009\" created.\n");
}

TEST_F(TrialCommandsTest, CreateRefusesBadAssignmentsBeforeSending) {
  // The default max fails on 2000 + 2000 = 4000 against the cap. With base, or with no default,
  // cpu is the first parameter left without a value. The rows with a bad assignment add the
  // default min, so that the other parameters are filled and the bad value alone can be the cause.
  struct Case {
    std::vector<std::string> flags;
    std::string error;
  } cases[] = {
      {{"--default", "max"}, R"(Error: assignment does not satisfy constraint "cap")"},
      {{"--default", "base"}, R"(Error: no assignment for parameter "cpu")"},
      {{}, R"(Error: no assignment for parameter "cpu")"},
      {{"--default", "Random"}, R"(Error: unknown default behavior "Random")"},
      {{"-A", "cpu=x", "--default", "min"}, R"(Error: strconv.ParseInt: parsing "x": invalid syntax)"},
      {{"-A", "cpu=5000", "--default", "min"}, "Error: integer value is out of range [100-2000]: 5000"},
      {{"-A", "mode=medium", "--default", "min"}, "Error: categorical value is out of range: medium [slow, fast]"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"create", "trial", "web"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    Outcome o = Veltrane(args);
    EXPECT_EQ(o.status, 1) << c.error;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.error + "\n");
  }
  // Checked once after the loop, this covers all the cases: none of them sent a change.
  EXPECT_TRUE(Changes().empty());

  // The default min is valid for web, so this error and the next one come from the experiment and
  // not from the assignments.
  Outcome missing = Veltrane({"create", "trial", "nope", "--default", "min"});
  EXPECT_EQ(missing.err, "Error: experiment \"nope\" not found\n");
  fake_.Seed([](fake::State& s) { s.experiments_options.stopped.insert("web"); });
  Outcome stopped = Veltrane({"create", "trial", "web", "--default", "min"});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.err, "Error: experiment stopped\n");
}

// A number with two signs is refused, as Go refuses it, not read with the
// inner one ("--1" was 1).
TEST_F(TrialCommandsTest, CreateRefusesADoubledSign) {
  // The bounds of -5 to 5 admit both 1 and -1, and the type double takes the values through the
  // float parser, not the integer one seen above.
  fake_.Seed([](fake::State& s) {
    s.experiments["tune"] = Doc(R"({"displayName":"Tune","metrics":[{"name":"cost","minimize":true}],)"
                                R"("parameters":[{"name":"ratio","type":"double","bounds":{"min":-5,"max":5}}]})");
  });
  // Whichever way two signs were combined, the result would be 1 or -1 and within the bounds, so
  // only the syntax check can refuse these.
  for (std::string_view value : {"--1", "+-1", "-+1"}) {
    Outcome o = Veltrane({"create", "trial", "tune", "-A", "ratio=" + std::string(value)});
    EXPECT_EQ(o.status, 1) << value;
    EXPECT_EQ(o.err, "Error: strconv.ParseFloat: parsing \"" + std::string(value) + "\": invalid syntax\n");
  }
  // This has to come before the valid create below, which does send a change.
  EXPECT_TRUE(Changes().empty());
  Outcome one = Veltrane({"create", "trial", "tune", "-A", "ratio=-1"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(LastBody("POST", "/v1/experiments/tune/trials"),
            R"({"assignments":[{"parameterName":"ratio","value":-1}]})");
}

TEST_F(TrialCommandsTest, GetWithStatusFiltersAcrossPages) {
  // Experiments print in the order of the arguments, and the trials of one experiment from the
  // highest number down. The staged web/5 is left out by default, and other/1 leaves out the
  // active other/2.
  Outcome r = Veltrane({"get", "trials", "web", "other/1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "NAME        STATUS\n"
            "web/004     Failed\n"
            "web/003     Completed\n"
            "web/002     Active\n"
            "web/001     Active\n"
            "other/001   Completed\n");
  // Requests for anything but trials are dropped here, so the comparison below covers the listing
  // alone.
  std::vector<std::string> pages;
  for (const std::string& s : Sent("GET")) {
    if (s.find("/trials") != std::string::npos) pages.push_back(s);
  }
  // Four trials of web match the status filter, so at two a page it takes two requests, the second
  // starting at offset 2. For other/1 the request names no number: the whole experiment is listed
  // and the trial is picked out of the answer. The %2C is an escaped comma.
  EXPECT_EQ(pages, (std::vector<std::string>{
                       "GET /v1/experiments/web/trials?status=active%2Ccompleted%2Cfailed",
                       "GET /v1/experiments/web/trials?limit=2&offset=2&status=active%2Ccompleted%2Cfailed",
                       "GET /v1/experiments/other/trials?status=active%2Ccompleted%2Cfailed"}));

  // For get, -A takes no value and brings in the staged trial 5; for create the same letter
  // introduces an assignment.
  Outcome all = Veltrane({"get", "trials", "web", "-A", "-o", "name"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out, "web/005\nweb/004\nweb/003\nweb/002\nweb/001\n");

  // The selector goes to the service as a query parameter, where %3D is the escaped equals sign.
  Outcome labelled = Veltrane({"get", "trials", "web", "-l", "team=a", "--show-labels"});
  ASSERT_EQ(labelled.status, 0) << labelled.err;
  EXPECT_EQ(labelled.out, "NAME      STATUS      LABELS\nweb/003   Completed   team=a\nweb/001   Active      team=a\n");
  EXPECT_NE(Sent("GET").back().find("labelSelector=team%3Da"), std::string::npos);

  // The failure message is empty but its column stays, so the expected row ends in padding.
  Outcome wide = Veltrane({"get", "trials", "web/4", "-o", "wide"});
  ASSERT_EQ(wide.status, 0) << wide.err;
  EXPECT_EQ(wide.out, "NAME      STATUS   FAILURE REASON   FAILURE MESSAGE\nweb/004   Failed   OOM              \n");
  // The experiment column holds the display name and not the name used on the command line. The
  // assignment and the metric of trial 4 become the columns parameter_cpu and metric_cost.
  Outcome csv = Veltrane({"get", "trials", "web/4", "-o", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "experiment,number,status,parameter_cpu,metric_cost,failure_reason,failure_message\n"
            "Web shop,4,Failed,100,0.5,OOM,\n");

  // Rows held for a sort print what streamed rows print: the table-style
  // formats without the trials they drop, json with the trials.
  for (std::string format : {"wide", "csv", "json"}) {
    // A single trial is asked for, so sorting cannot change the order and a difference can only
    // come from how held rows are printed.
    Outcome streamed = Veltrane({"get", "trials", "web/4", "-o", format});
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    Outcome held = Veltrane({"get", "trials", "web/4", "-o", format, "--sort-by", "name"});
    ASSERT_EQ(held.status, 0) << held.err;
    EXPECT_EQ(held.out, streamed.out) << format;
  }

  // Each name with its line break is 8 characters, so skipping 16 passes over the two active
  // trials, whichever came first, and leaves the completed and the failed one.
  Outcome sorted = Veltrane({"get", "trials", "web", "--sort-by", "status", "-o", "name"});
  ASSERT_EQ(sorted.status, 0) << sorted.err;
  // Equal keys keep no fixed order; the two active trials come first.
  EXPECT_EQ(sorted.out.substr(16), "web/003\nweb/004\n") << sorted.out;

  // Naming the staged trial by number does not bring it in: without the all flag it is reported as
  // not found.
  Outcome staged = Veltrane({"get", "trials", "web/5"});
  EXPECT_EQ(staged.status, 1);
  EXPECT_EQ(staged.err, "Error: trial not found: \"web/5\"\n");
  // The part before the slash must be a valid experiment name, so a path step such as ".." is
  // refused.
  Outcome hostile = Veltrane({"get", "trials", "../1"});
  EXPECT_EQ(hostile.err, "Error: invalid experiment name \"..\"\n");
  Outcome none = Veltrane({"get", "trials"});
  EXPECT_NE(none.err.find("requires at least 1 arg(s), only received 0"), std::string::npos) << none.err;
}

TEST_F(TrialCommandsTest, EditLabelsCompletedTrialsOnly) {
  // The form web-3 names the same trial as web/3, and the output uses the slash form in either
  // case.
  Outcome r = Veltrane({"edit", "trial", "web-3", "--set-label", "best=yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "trial \"web/003\" updated.\n");
  EXPECT_EQ(LastBody("POST", "/v1/experiments/web/trials/3/labels"), R"({"labels":{"best":"yes"}})");

  // Trial 1 exists but is active, and edit looks among the completed trials only.
  Outcome active = Veltrane({"edit", "trial", "web/1", "--set-label", "best=yes"});
  EXPECT_EQ(active.status, 1);
  EXPECT_EQ(active.err, "Error: trial not found: \"web/1\"\n");
  // A bare experiment name stands for its completed trials, here just number 1. No label is given,
  // so the trial is reported as updated without a request, and the one change counted below is the
  // label set on web/3.
  Outcome plain = Veltrane({"edit", "trial", "other"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "trial \"other/001\" updated.\n");
  EXPECT_EQ(Changes().size(), 1u);
}

TEST_F(TrialCommandsTest, DeleteAbandonsActiveTrialsOfEveryName) {
  // The bare name expands to the active trials 2 and 1 of web, highest number first, and other/2
  // adds a single one.
  Outcome r = Veltrane({"delete", "trials", "web", "other/2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "trial \"web/002\" deleted.\ntrial \"web/001\" deleted.\ntrial \"other/002\" deleted.\n");
  EXPECT_EQ(Changes(),
            (std::vector<std::string>{"DELETE /v1/experiments/web/trials/2", "DELETE /v1/experiments/web/trials/1",
                                      "DELETE /v1/experiments/other/trials/2"}));
  // Trial 3 exists but is completed, so the message explains which trials can be deleted and how
  // to list the rest.
  Outcome completed = Veltrane({"delete", "trials", "web/3"});
  EXPECT_EQ(completed.status, 1);
  EXPECT_EQ(completed.err,
            "Error: trial not found: \"web/3\": no active trial has that number, and only active trials are deleted; "
            "\"veltrane get trials web --all\" lists the trials in every state\n");
}

TEST_F(TrialCommandsTest, CompletesExperimentNamesForTrials) {
  // A single match is offered with a trailing hyphen, ready for a trial number. Directive 6 is 2
  // for no space after the word plus 4 for no file names.
  Outcome one = Veltrane({"__complete", "get", "trials", "web"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, "web-\n:6\n");
  // A second experiment that also starts with "we" makes the choice open, so the plain names are
  // offered and the directive drops to 4.
  fake_.Seed([](fake::State& s) { s.experiments["web-2"] = Doc(R"({"parameters":[]})"); });
  Outcome two = Veltrane({"__complete", "delete", "trials", "we"});
  EXPECT_EQ(two.out, "web\nweb-2\n:4\n");
  Outcome both = Veltrane({"__complete", "edit", "trial", "web"});
  EXPECT_EQ(both.out, "web\nweb-2\n:4\n");

  // A tab would split a candidate from its description, an escape would
  // reach the terminal: names holding controls are not offered.
  fake_.Seed([](fake::State& s) {
    // The names hold a tab, then the escape and bell characters, then U+009B, a control that UTF-8
    // writes as two bytes. A test for bytes below 0x20 alone would let the last one through.
    s.experiments["we\tb"] = Doc(R"({"parameters":[]})");
    s.experiments["we\x1b]0;x\x07"] = Doc(R"({"parameters":[]})");
    s.experiments["we\xc2\x9bx"] = Doc(R"({"parameters":[]})");
  });
  Outcome controls = Veltrane({"__complete", "get", "trials", "we"});
  EXPECT_EQ(controls.out, "web\nweb-2\n:4\n");
}

TEST_F(TrialCommandsTest, DeleteActsOnEachTrialOnceAndSaysWhyOthersAreNotFound) {
  // The bare name covers web/1 already: it is abandoned once.
  Outcome overlapping = Veltrane({"delete", "trials", "web", "web/1"});
  ASSERT_EQ(overlapping.status, 0) << overlapping.err;
  EXPECT_EQ(overlapping.out, "trial \"web/002\" deleted.\ntrial \"web/001\" deleted.\n");
  EXPECT_EQ(Changes(),
            (std::vector<std::string>{"DELETE /v1/experiments/web/trials/2", "DELETE /v1/experiments/web/trials/1"}));

  // A new trial is staged, so the listing of active trials lacks it.
  Outcome created = Veltrane({"create", "trial", "web", "--default", "min", "-o", "name"});
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(created.out, "web/006\n");
  Outcome staged = Veltrane({"delete", "trials", "web/6"});
  EXPECT_EQ(staged.status, 1);
  EXPECT_EQ(staged.err,
            "Error: trial not found: \"web/6\": no active trial has that number, and only active trials are deleted; "
            "\"veltrane get trials web --all\" lists the trials in every state\n");

  // A number past 64 bits names no trial; read as none it would select
  // every active trial.
  size_t before = Changes().size();
  // The valid other/2 comes first and is still not deleted, so all names are checked before the
  // first request that changes anything.
  Outcome huge = Veltrane({"delete", "trials", "other/2", "other/99999999999999999999"});
  EXPECT_EQ(huge.status, 1);
  EXPECT_EQ(huge.out, "");
  EXPECT_EQ(huge.err,
            "Error: invalid trial name \"other/99999999999999999999\": the trial number 99999999999999999999 is out of "
            "range\n");
  EXPECT_EQ(Changes().size(), before);
}

TEST_F(TrialCommandsTest, AListWhoseNextLinkLeadsBackIsReadOnce) {
  fake_.Seed([](fake::State& s) { s.experiments_options.next_is_self = true; });
  // The error comes after pages have been read, yet nothing is printed, so a broken list is not
  // shown as if it were complete.
  Outcome r = Veltrane({"get", "trials", "web", "--all"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("leads back to a page already read"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the list is not requested a second time"), std::string::npos) << r.err;
  // Five trials at two a page: three pages, each asked for once.
  size_t pages = 0;
  // The comparison adds 1 for a request that names trials and 0 for the others.
  for (const std::string& sent : Sent("GET")) pages += sent.find("/trials") != std::string::npos;
  EXPECT_EQ(pages, 3u);
}

TEST_F(TrialCommandsTest, TrialLinksToAnotherOriginAreNeverFollowed) {
  // A second service on its own address records whether anything reaches it. Start returns an
  // error status, so false means that it is running.
  fake::FakeService elsewhere;
  ASSERT_FALSE(elsewhere.Start());
  fake_.Seed([&](fake::State& s) { s.experiments_options.link_base = elsewhere.URL(); });
  // The first entry spells out its type so that the list's type can be deduced; the other two
  // convert to it. Delete, get and create each have to meet a link to the other address.
  for (std::vector<std::string> args : {std::vector<std::string>{"delete", "trials", "web"},
                                        {"get", "trials", "web"},
                                        {"create", "trial", "web", "--default", "min"}}) {
    Outcome o = Veltrane(args);
    EXPECT_EQ(o.status, 1) << args[0];
    EXPECT_NE(o.err.find("refusing to follow the link \"" + elsewhere.URL()), std::string::npos) << o.err;
  }
  // The refusal comes before any request to the other service, and no delete or create reaches the
  // first one either.
  EXPECT_EQ(elsewhere.RequestCount(), 0u);
  EXPECT_TRUE(Changes().empty());
}

}  // namespace
}  // namespace veltrane::command::resources::trials
