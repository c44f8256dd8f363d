// create test-run and get test-runs through the built program against the
// load-testing fake and a real push gateway.
#include "pkg/command/resources/testruns/commands.h"

#include <gtest/gtest.h>

#include "pkg/command/built_program_test.h"
#include "pkg/command/resources/testruns/spawned_test_util.h"
#include "platform/http/client.h"
#include "platform/http/reader.h"
#include "platform/json/reader.h"
#include "platform/testutil/paths.h"

namespace veltrane::command::resources::testruns {
namespace {

namespace fake = tests::fakes::service;
using command::testing::Outcome;
using platform::value::Value;

// Makes one check result in the form the fake returns to the program. Measured values are passed
// as text and appear unchanged in the report; the defaults describe an available response_time
// check without a filter.
Value NfrResult(std::string id, std::string metric, bool success, std::string subject, std::string unit,
                std::string expectation, std::string filter = "", bool available = true,
                std::string type = "response_time") {
  return Value::MakeMap({{"id", id},
                         {"nfr_type", type},
                         {"success", success},
                         {"subject_available", available},
                         {"subject", subject},
                         {"subject_unit", unit},
                         {"expectation", expectation},
                         {"filter", filter},
                         {"metric", metric},
                         {"disabled", false}});
}

// Runs the built program as a signed-in user against a fake that knows the test case shop. The
// seeded statistics belong to the run plan, so runs created by a test finish with them, and each
// test adjusts the plan's polls, final state or NFR results before it starts a run.
class TestRunCommandsTest : public command::testing::SignedInProgram {
 protected:
  void SetUp() override {
    SignedInProgram::SetUp();
    env_.push_back("VELTRANE_PERFTEST_API_URL=" + fake_.URL() + "/perftest");
    fake_.Seed([](fake::State& s) {
      s.perftest.AddTestCase("shop", "", "export default 1;\n");
      // The values mix whole numbers and fractions on purpose for the metrics test: 1500000 and
      // 0.00001 must come out there as 1.5e+06 and 1e-05.
      s.perftest.run_plan.basic_statistics = Value::MakeMap({{"request_count", 1500000},
                                                             {"error_ratio", 0.00001},
                                                             {"clients_launched", 250},
                                                             {"apdex_75", 0.93},
                                                             {"percentile_95", 180.5},
                                                             {"percentile_99", 240},
                                                             {"mean", 97.25},
                                                             {"stddev", 12},
                                                             {"median", 90},
                                                             {"max", 1200},
                                                             {"min", 3}});
    });
    // The name users is defined in neither module, so it gets its value from --define when the
    // definition is bundled.
    WriteFile("case.mjs", "import f from './lib.mjs';\nexport default function main() { return f(users); }\n");
    WriteFile("lib.mjs", "export default function f(x) { return x; }\n");
    WriteFile("nfr.yaml", command::testing::ReadFile(std::string(VELTRANE_SOURCE_DIR) +
                                                     "/pkg/command/resources/testruns/testdata/nfr.yaml"));
  }

  std::vector<std::string> Env() const {
    std::vector<std::string> env = {"HOME=" + home_.string(), "XDG_CONFIG_HOME=" + (home_ / "cfg").string(),
                                    "PATH=/usr/bin:/bin", "TZ=UTC"};
    env.insert(env.end(), env_.begin(), env_.end());
    return env;
  }
};

// No --watch is passed here: asking for an NFR check is enough to make the command wait for the
// end of the run, and a failed check then decides the exit status although the run itself is done.
TEST_F(TestRunCommandsTest, LaunchWithNewDefinitionWatchAndFailedNfrCheck) {
  fake_.Seed([](fake::State& s) {
    // One poll finds the run still in progress, which gives the single [running] line in the
    // expected progress.
    s.perftest.run_plan.in_progress_polls = 1;
    s.perftest.nfr_results = {NfrResult("1", "response_time.mean", true, "97.25", "ms", "< 300"),
                              NfrResult("2", "error_ratio", false, "0.02", "", "< 0.01", "url =~ /cart/")};
  });
  // The label team is given twice, once with a quoted value; the later one wins, so the form
  // carries web.
  Outcome o =
      Veltrane({"create", "test-run", "--test-case", "shop", "--from-file", "case.mjs", "--define", "users=5",
                "--nfr-check-file", "nfr.yaml", "--title", "", "--label", "team=\"perf\"", "--label", "team=web"});
  EXPECT_EQ(o.status, 1);
  // Progress and the final error go to standard error, which leaves standard output to the report
  // alone.
  EXPECT_EQ(o.err, "Watching test run progress...\n[running]\t10%..\nError: NFR checks failed\n");
  // A passed check reads "was" and a failed one "but actually was". The unit is left out where it
  // is empty, as for error_ratio, and a filter is added as a where clause.
  EXPECT_EQ(o.out,
            "Test Run (uid: 900) done.\n"
            "* ✓ response_time.mean expected to be < 300 ms; was 97.25 ms (response_time) \n"
            "* ✘ error_ratio expected to be < 0.01; but actually was 0.02 (response_time) (where url =~ /cart/)\n"
            "\n1/2 checks passed.\n\n\n");
  auto uploads = fake_.Seed([](fake::State& s) { return s.perftest.uploads; });
  ASSERT_EQ(uploads.size(), 1u);
  const fake::UploadPart* def = uploads[0].Part("data[attributes][javascript_definition]");
  ASSERT_NE(def, nullptr);
  // The bundle is uploaded under the name of the entry module, although it also contains the code
  // of lib.mjs.
  EXPECT_EQ(def->file_name, "case.mjs");
  // The definition users=5 is substituted in the bundled text, so the call f(users) arrives as
  // f(5).
  EXPECT_NE(def->content.find("f(5)"), std::string::npos) << def->content;
  EXPECT_EQ(uploads[0].Part("data[attributes][title]")->content, "");
  EXPECT_EQ(uploads[0].Part("data[attributes][notes]")->content, "");
  EXPECT_EQ(uploads[0].Part("data[custom_data_fields_attributes][team]")->content, "web");
  auto checks = fake_.Seed([](fake::State& s) { return s.perftest.nfr_checks; });
  ASSERT_EQ(checks.size(), 1u);
  // The check is addressed by the uid of the run just created, 900, and not by its path.
  EXPECT_EQ(checks[0].target, "/perftest/v2/test_runs/uid:900/check_nfr");
  EXPECT_EQ(checks[0].Part("nfr_file")->file_name, "nfr.yaml");
  EXPECT_EQ(checks[0].Part("nfr_file")->content_type, "application/x-yaml");
  EXPECT_EQ(checks[0].Part("nfr_file")->content, command::testing::ReadFile(home_ / "nfr.yaml"));
}

TEST_F(TestRunCommandsTest, MetRequirementsPassAndValidationDropsUnavailableChecks) {
  fake_.Seed([](fake::State& s) {
    s.perftest.run_plan.in_progress_polls = 0;
    // The filter here is the text null, which counts as no filter: the expected report line has no
    // where clause.
    s.perftest.nfr_results = {NfrResult("1", "response_time.mean", true, "97.25", "ms", "< 300", "null")};
  });
  Outcome o = Veltrane({"create", "test-run", "--test-case", "shop", "--nfr-check-file", "nfr.yaml"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "Test Run (uid: 900) done.\n"
            "* ✓ response_time.mean expected to be < 300 ms; was 97.25 ms (response_time) \n"
            "\n1/1 checks passed.\n\nAll checks passed!\n\n");
  auto form = fake_.Seed([](fake::State& s) { return s.perftest.uploads.back(); });
  EXPECT_EQ(form.parts.size(), 3u);  // test case, title and notes, form-encoded
  fake_.Seed([](fake::State& s) {
    // This result is both unsuccessful and unavailable. If it were counted, the command would
    // fail; because it is dropped, the status is 0 and no check remains to report, so nfr_check is
    // null.
    s.perftest.nfr_results = {NfrResult("3", "checks", false, "", "", "0", "", false, "checks")};
  });
  o = Veltrane({"create", "test-run", "--test-case", "shop", "--validate", "-o", "json"});
  EXPECT_EQ(o.status, 0) << o.err;
  auto doc = platform::json::Parse(o.out);
  ASSERT_TRUE(doc) << o.out;
  EXPECT_TRUE(fake::Member(*doc, "nfr_check").IsNull());
  EXPECT_EQ(fake::Text(fake::Member(*doc, "test_run"), "State"), "done");
  auto forms = fake_.Seed([](fake::State& s) { return s.perftest.nfr_forms; });
  // The first run in this test sent its NFR file as an upload, so the one plain form recorded
  // comes from --validate.
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0], "validation_default=true");
  o = Veltrane({"create", "test-run", "--test-case", "shop", "--validate", "--sizing", "large"});
  EXPECT_EQ(o.err, "Error: changing the sizing is not supported in combination with --validate\n");
}

TEST_F(TestRunCommandsTest, WatchEndsInFailureOrTimeOut) {
  fake_.Seed([](fake::State& s) {
    s.perftest.run_plan.in_progress_polls = 0;
    s.perftest.run_plan.final_state = "failed";
  });
  Outcome o = Veltrane({"create", "test-run", "--test-case", "shop", "--watch"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "Watching test run progress...\nError: test run failed with state=failed\n");
  // The plan is unchanged, so this run would also end as failed; the limit of one second is
  // reached before the watch learns of it, and the timeout is reported instead.
  o = Veltrane({"create", "test-run", "--test-case", "shop", "--watch", "--watch-timeout", "1s"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Watching test run progress...\nError: watch reached --watch-timeout\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"create", "test-run", "--test-case", "shop", "--watch-timeout", "90"}, "missing unit in duration"},
      {{"create", "test-run", "--test-case", "shop", "--label", "novalue"}, "missing \"=\": \"novalue\""},
      {{"create", "test-run", "--test-case", "shop", "--nfr-check-file", "absent.yaml"},
       "Error: --nfr-check-file: open absent.yaml: no such file or directory\n"},
      {{"create", "test-run", "--test-case", ""}, "Error: must specify testcase parameter\n"},
      {{"get", "test-runs", "a", "b"}, "Error: can only get test runs for a single test case at a time\n"},
      {{"get", "test-runs", "a", "--test-case", "shop"},
       "Error: unsupported usage of --test-case with argument list\n"},
      {{"get", "test-runs", "--watch"}, "Error: --watch can only be used with a specific test run\n"},
      {{"get", "test-runs", "--only", "ALL"}, "Error: unexpected value for --only: 'ALL'\n"},
  };
  // Every case in the table is wrong in its arguments or names a file that does not exist, so the
  // program must refuse it before it sends a request. The count is compared after the loop to
  // prove that.
  size_t before = fake_.RequestCount();
  for (const Case& c : cases) {
    o = Veltrane(c.args);
    EXPECT_EQ(o.status, 1) << c.err;
    // Searched for instead of compared, since the first two cases give just a fragment of the
    // message.
    EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
  }
  EXPECT_EQ(fake_.RequestCount(), before);
  // This reference is well formed and reaches the server, which is why it comes after the request
  // count is compared.
  o = Veltrane({"get", "test-runs", "uid:4711"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error: api error: test run not found\n");
}

TEST_F(TestRunCommandsTest, GetTestRunsListsFetchesAndWatches) {
  fake_.Seed([](fake::State& s) {
    s.perftest.run_plan.in_progress_polls = 0;
    // The sizing fills the SIZING column of the table, and the pool shows up as Pool in the JSON
    // output.
    s.perftest.run_plan.test_configuration = Value::MakeMap({{"cluster_sizing", "small"}, {"pool", "eu"}});
  });
  // The listing needs a run to show; this one gets the id 900 and, as the first run of its test
  // case, the path shop/1.
  ASSERT_EQ(Veltrane({"create", "test-run", "--test-case", "shop", "--title", "first"}).status, 0);
  Outcome o = Veltrane({"get", "test-runs"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "ID    PATH     STATE   REPORT URL                     SIZING   TITLE\n"
            "900   shop/1   done    https://app.example/runs/900   small    first\n");
  o = Veltrane({"get", "test-runs", "--test-case", "shop", "--only", "in-progress"});
  auto sent = Sent("GET");
  // Both listings are among the recorded requests, so each is searched for. Without --only the
  // program asks for all runs, and in-progress on the command line is sent as in_progress.
  EXPECT_NE(std::find(sent.begin(), sent.end(), "GET /perftest/v2/test_runs?only=all"), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), "GET /perftest/v2/test_runs?only=in_progress&test_case=shop"),
            sent.end());
  o = Veltrane({"get", "test-runs", "shop/1", "--watch", "-o", "json"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The watch line stays on standard error, so the JSON on standard output can be parsed as it is.
  EXPECT_EQ(o.err, "Watching test run progress...\n");
  auto doc = platform::json::Parse(o.out);
  ASSERT_TRUE(doc) << o.out;
  // A single run is still wrapped in an items list, as a listing would be.
  const Value& run = fake::Member(*doc, "items").AsList().at(0);
  EXPECT_EQ(fake::Text(run, "Path"), "shop/1");
  // Field names change from the service's form to the output's, request_count to RequestCount,
  // while the link name self_web below stays as it is.
  EXPECT_EQ(*fake::Member(fake::Member(run, "BasicStatistics"), "RequestCount").ToInt64(), 1500000);
  EXPECT_EQ(fake::Text(fake::Member(run, "TestConfiguration"), "Pool"), "eu");
  EXPECT_EQ(fake::Text(fake::Member(run, "Links"), "self_web"), "https://app.example/runs/900");
  sent = Sent("GET");
  // The path is one segment of the URL, so its slash is escaped; unescaped, shop/1 would address a
  // different resource.
  EXPECT_EQ(sent.back(), "GET /perftest/v2/test_runs/shop%2F1");
}

// Exports the statistics of one finished run in two ways, to a running push gateway and to a file,
// and then checks what happens when the gateway cannot be reached. Needs the gateway's binary
// installed under /usr/bin.
TEST_F(TestRunCommandsTest, StatisticsGoToTheRealPushGatewayAndToAFile) {
  int port = command::testing::FreePort();
  std::string gateway = "http://127.0.0.1:" + std::to_string(port);
  testing::Spawned pushgateway("/usr/bin/prometheus-pushgateway",
                               {"--web.listen-address=127.0.0.1:" + std::to_string(port)}, {"PATH=/usr/bin:/bin"},
                               home_.string(), (home_ / "pg.out").string(), (home_ / "pg.err").string());
  platform::http::Client http;
  bool up = false;
  // The gateway needs time to open its port. Up to 200 tries with pauses of 50 ms allow it about
  // ten seconds, and a refused connection just counts as not up yet.
  for (int i = 0; i < 200 && !up; ++i) {
    auto r = http.Get(platform::core::Background(), gateway + "/metrics");
    up = r && r->status_code == 200;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(up) << "the push gateway did not start";
  fake_.Seed([](fake::State& s) { s.perftest.run_plan.in_progress_polls = 0; });
  // No flag asks for the export or the watch: the environment variable alone turns on both.
  Outcome o =
      Veltrane({"create", "test-run", "--test-case", "shop"}, {"PUSHGATEWAY_URL=" + gateway + "/metrics/job/veltrane"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "PUSHGATEWAY_URL found; enabling metrics-output and watchWatching test run progress...\n");
  auto metrics = http.Get(platform::core::Background(), gateway + "/metrics");
  ASSERT_TRUE(metrics);
  std::string text = *platform::http::ReadAll(*metrics->body);
  // The job label comes from the end of the pushed URL, /job/veltrane, and the gateway adds the
  // empty instance label itself.
  for (const char* line :
       {"request_count{instance=\"\",job=\"veltrane\"} 1.5e+06", "error_ratio{instance=\"\",job=\"veltrane\"} 1e-05",
        "clients_launched{instance=\"\",job=\"veltrane\"} 250", "apdex_75{instance=\"\",job=\"veltrane\"} 0.93",
        "percentile_95{instance=\"\",job=\"veltrane\"} 180.5", "percentile_99{instance=\"\",job=\"veltrane\"} 240",
        "mean{instance=\"\",job=\"veltrane\"} 97.25", "stddev{instance=\"\",job=\"veltrane\"} 12",
        "median{instance=\"\",job=\"veltrane\"} 90", "max{instance=\"\",job=\"veltrane\"} 1200",
        "min{instance=\"\",job=\"veltrane\"} 3"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // The same text to a file, replacing what was there.
  WriteFile("metrics.prom", "stale\n");
  // Reads the run created above, whose statistics are already final, so the export needs no watch.
  o = Veltrane({"get", "test-runs", "uid:900", "--metrics-output", "metrics.prom"});
  ASSERT_EQ(o.status, 0) << o.err;
  std::string file = command::testing::ReadFile(home_ / "metrics.prom");
  // The file starts with the first metric, which shows that the stale line is gone, and its
  // samples carry no labels because those come from the gateway.
  EXPECT_TRUE(file.starts_with("# TYPE request_count gauge\nrequest_count 1.5e+06\n")) << file;
  EXPECT_TRUE(file.ends_with("# TYPE min gauge\nmin 3\n")) << file;
  // Eleven statistics with a type line and a sample line each make 22 lines.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 22);
  // A gateway that refuses the connection fails after the watch.
  o = Veltrane({"get", "test-runs", "uid:900", "--metrics-output",
                "http://127.0.0.1:" + std::to_string(command::testing::FreePort()) + "/metrics/job/x"});
  EXPECT_EQ(o.status, 1);
  // The comparison stops before the port, which differs from run to run.
  EXPECT_NE(o.err.find("Error: the metrics of test run shop/1 (uid: 900) were not exported to http://127.0.0.1:"),
            std::string::npos)
      << o.err;
  // The failed export ends the command before the listing is printed.
  EXPECT_EQ(o.out, "");
}

}  // namespace
}  // namespace veltrane::command::resources::testruns
