// check nfr through the built program against the load-testing fake.
#include "pkg/command/resources/nonfunctionalrequirements/commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "pkg/command/built_program_test.h"
#include "pkg/command/terminal_test_util.h"
#include "platform/json/reader.h"

namespace veltrane::command::resources::nonfunctionalrequirements {
namespace {

namespace fake = tests::fakes::service;
using command::testing::Outcome;
using platform::value::Value;

class CheckNfrTest : public command::testing::SignedInProgram {
 protected:
  // The seeded run has both the id 900 and the path shop/2, so the tests can select the same run
  // as shop/2 or as uid:900.
  void SetUp() override {
    SignedInProgram::SetUp();
    env_.push_back("VELTRANE_PERFTEST_API_URL=" + fake_.URL() + "/perftest");
    fake_.Seed([](fake::State& s) {
      s.perftest.AddTestCase("shop");
      s.perftest.test_runs.push_back(
          Value::MakeMap({{"id", "900"}, {"path", "shop/2"}, {"test_case", "42"}, {"polls", 9}}));
    });
    WriteFile("project/nfr.yaml", "requirements: []\n");
  }
  // The subject stays 120 and the expectation < 100 whatever the flags say. The success flag alone
  // marks a pass, so a passing result still carries figures that look like a failure.
  static Value Result(bool success, bool disabled, bool available, std::string unit) {
    return Value::MakeMap({{"id", "r"},
                           {"nfr_type", "response_time"},
                           {"success", success},
                           {"subject_available", available},
                           {"subject", "120"},
                           {"subject_unit", unit},
                           {"expectation", "< 100"},
                           {"filter", ""},
                           {"metric", "mean"},
                           {"disabled", disabled}});
  }
};

TEST_F(CheckNfrTest, ReportAndVerdict) {
  // One result for each way of not passing: measured and failed, disabled, and with no subject
  // available. All three count in the total, hence 0/3 below.
  fake_.Seed([](fake::State& s) {
    s.perftest.nfr_results = {Result(false, false, true, "ms"), Result(false, true, true, ""),
                              Result(false, false, false, "")};
  });
  Outcome o = Veltrane({"check", "nfr", "--test-run", "shop/2", "--from-file", "project/nfr.yaml"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out,
            "* ✘ mean expected to be < 100 ms; but actually was 120 ms (response_time) \n"
            "* ? DISABLED mean expected to be < 100 response_time\n"
            "* ? mean expected to be < 100; was *not available* (response_time) \n"
            "\n0/3 checks passed.\n\n");
  EXPECT_EQ(o.err, "Error: NFR checks failed\n");
  auto checks = fake_.Seed([](fake::State& s) { return s.perftest.nfr_checks; });
  ASSERT_EQ(checks.size(), 1u);
  // The slash in the run's path is sent as %2F, which keeps shop/2 a single segment of the URL.
  EXPECT_EQ(checks[0].target, "/perftest/v2/test_runs/shop%2F2/check_nfr");
  // The part carries the file name as it was typed, directory included.
  EXPECT_EQ(checks[0].Part("nfr_file")->file_name, "project/nfr.yaml");
  EXPECT_EQ(checks[0].Part("nfr_file")->content, "requirements: []\n");

  // An empty list of results is a pass: 0/0 is printed and the exit status is 0.
  fake_.Seed([](fake::State& s) { s.perftest.nfr_results = {}; });
  o = Veltrane({"check", "nfr", "--test-run", "uid:900", "--from-file", "project/nfr.yaml"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "\n0/0 checks passed.\n\nAll checks passed!\n");
  o = Veltrane({"check", "nfr", "--test-run", "uid:900", "--from-file", "project/nfr.yaml", "-o", "json"});
  // With no results the items member is expected to read as null, not as an empty array.
  EXPECT_TRUE(fake::Member(*platform::json::Parse(o.out), "items").IsNull()) << o.out;
}

// The report's rows hold the service's words: on a terminal (a pty here)
// their control characters are escaped; through a pipe they are not.
TEST_F(CheckNfrTest, ReportRowsCannotDriveTheTerminal) {
  fake_.Seed([](fake::State& s) {
    Value r = Result(true, false, true, "ms");
    // Each hex escape in this literal ends at the bracket after it, because a bracket is no hex
    // digit. A letter from a to f there would be taken into the escape.
    r.MutableMap().Set("metric", "mean\x1b[2J\x1b]0;T\a");
    s.perftest.nfr_results = {r};
  });
  command::testing::Shown on_terminal = command::testing::RunOnTerminal(
      home_.string(), {"check", "nfr", "--test-run", "shop/2", "--from-file", "project/nfr.yaml"}, Environment());
  const std::string& shown = on_terminal.text;
  EXPECT_EQ(on_terminal.status, 0) << shown;
  EXPECT_EQ(shown,
            "* ✓ mean\\x1b[2J\\x1b]0;T\\a expected to be < 100 ms; was 120 ms (response_time) \n"
            "\n1/1 checks passed.\n\nAll checks passed!\n");
  Outcome o = Veltrane({"check", "nfr", "--test-run", "shop/2", "--from-file", "project/nfr.yaml"});
  // Twenty is a count of bytes: ten for the bullet, the spaces, the three-byte tick and the word
  // mean, four for the first escape sequence and six for the second with its bell.
  EXPECT_EQ(o.out.substr(0, 20), "* ✓ mean\x1b[2J\x1b]0;T\a") << o.out;
}

TEST_F(CheckNfrTest, RefusalsChangeNothing) {
  // Taken up front so that the comparison further down proves that neither the absent file nor the
  // missing flag led to a request.
  size_t before = fake_.RequestCount();
  Outcome o = Veltrane({"check", "nfr", "--test-run", "shop/2", "--from-file", "absent.yaml"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error: open absent.yaml: no such file or directory\n");
  o = Veltrane({"check", "nfr", "--from-file", "project/nfr.yaml"});
  EXPECT_NE(o.err.find("required flag(s) \"test-run\" not set"), std::string::npos) << o.err;
  EXPECT_EQ(fake_.RequestCount(), before);
  fake_.Seed([](fake::State& s) {
    // This answer takes the place of a normal check result. Its message and its one detailed error
    // both have to reach the error output.
    s.perftest.answers = {
        {.body = R"({"meta":{"message":"invalid NFR file"},"errors":[{"code":"E0","detail":"line 1: bad"}]})"}};
  });
  o = Veltrane({"check", "nfr", "--test-run", "shop/2", "--from-file", "project/nfr.yaml"});
  EXPECT_EQ(o.status, 1);
  // The service's errors come first as a numbered list, then the program's own error line with
  // their count.
  EXPECT_EQ(o.err,
            "ERROR: invalid NFR file\n\n1) E0:\n   line 1: bad\nError: api error: invalid NFR file (errors: 1)\n");
}

}  // namespace
}  // namespace veltrane::command::resources::nonfunctionalrequirements
