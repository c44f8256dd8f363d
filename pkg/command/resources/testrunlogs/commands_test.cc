// get test-run-logs through the built program against the fake.
#include "pkg/command/resources/testrunlogs/commands.h"

#include <gtest/gtest.h>

#include "pkg/command/built_program_test.h"
#include "pkg/command/resources/testruns/spawned_test_util.h"
#include "platform/testutil/paths.h"

namespace veltrane::command::resources::testrunlogs {
namespace {

namespace fake = tests::fakes::service;
using command::testing::Outcome;
using platform::value::Value;

// Runs the built program as a signed-in user whose load-testing requests go to the fake, which
// holds four log parts of two kinds.
class LogsTest : public command::testing::SignedInProgram {
 protected:
  void SetUp() override {
    SignedInProgram::SetUp();
    env_.push_back("VELTRANE_PERFTEST_API_URL=" + fake_.URL() + "/perftest");
    fake_.Seed([](fake::State& s) {
      auto part = [](std::string id, std::string kind, std::string n, std::string content) {
        return Value::MakeMap({{"id", id}, {"kind", kind}, {"part", n}, {"comment", "c" + n}, {"content", content}});
      };
      // Part numbers restart for each kind, so r1 and d1 are both part 1 and the id is what tells
      // them apart. The part named empty has no content, which lets the test show that it is
      // listed but prints nothing.
      s.perftest.log_parts = {part("r1", "requests", "1", "GET /\n"), part("r2", "requests", "2", "GET /cart\n"),
                              part("d1", "dump", "1", "dump\n"), part("empty", "dump", "2", "")};
    });
  }
};

TEST_F(LogsTest, ListAndPrintParts) {
  Outcome o = Veltrane({"get", "test-run-logs", "--test-run", "shop/2"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "PATH    PART   KIND       COMMENT\n"
            "r1      1      requests   c1\n"
            "r2      2      requests   c2\n"
            "d1      1      dump       c1\n"
            "empty   2      dump       c2\n");
  // The slash in shop/2 has to be escaped in the query, so it is sent as shop%2F2.
  EXPECT_EQ(Sent("GET").back(), "GET /perftest/v2/logs/?test_run=shop%2F2");
  o = Veltrane({"get", "test-run-logs", "--test-run", "shop/2", "-o", "json", "--kind", "dump"});
  EXPECT_NE(o.out.find("\"Items\""), std::string::npos) << o.out;
  // Parts print in the order of the arguments, not the stored order: r2 comes before r1, and the
  // empty part adds not even a newline.
  EXPECT_EQ(Veltrane({"get", "test-run-logs", "r2", "r1", "empty"}).out, "GET /cart\nGET /\n");
  // With --all the parts come in the listing's order, and --kind keeps the dump content out.
  EXPECT_EQ(Veltrane({"get", "test-run-logs", "--all", "--test-run", "shop/2", "--kind", "requests"}).out,
            "GET /\nGET /cart\n");
  // Parts are written as they are fetched, so the content of r1 is already on standard output when
  // the second part fails the command.
  o = Veltrane({"get", "test-run-logs", "r1", "missing"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "GET /\n");
  EXPECT_EQ(o.err, "Error: failed to fetch log content for 'missing': api error: log part not found\n");
  // Taken before the usage errors, so that the equal count after the loop proves they were refused
  // without a request.
  size_t before = fake_.RequestCount();
  for (auto [args, err] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"get", "test-run-logs", "--all", "--test-run", "x"},
            "invalid usage: --kind required to fetch all log parts"},
           {{"get", "test-run-logs", "--all", "--kind", "x"},
            "invalid usage: --test-run required to fetch all log parts"},
           {{"get", "test-run-logs"}, "invalid usage: --test-run required to list log parts"}}) {
    o = Veltrane(args);
    EXPECT_EQ(o.err, "Error: " + err + "\n");
  }
  EXPECT_EQ(fake_.RequestCount(), before);
  // Hidden unless previewed, and run either way.
  EXPECT_EQ(Veltrane({"get", "--help"}).out.find("test-run-logs"), std::string::npos);
  EXPECT_NE(Veltrane({"get", "--help"}, {"VELTRANE_PERFTEST_LOGGING_PREVIEW=true"}).out.find("test-run-logs"),
            std::string::npos);
}

TEST_F(LogsTest, LargeLogsStreamWithFlatMemoryAndShortBodiesFail) {
  // 200 << 20 is 209,715,200 bytes, large enough that holding the log in memory would show clearly
  // in the peak.
  constexpr int64_t kSize = 200LL << 20;
  fake_.Seed([](fake::State& s) {
    // The log named short announces 5000 bytes and delivers 1000, so 4000 are missing; the other
    // two announce no length.
    s.perftest.generated_logs = {{.id = "big", .size = kSize, .announce = false},
                                 {.id = "small", .size = 4 << 20, .announce = false},
                                 {.id = "short", .size = 1000, .announce = true, .announced = 5000}};
  });
  std::vector<std::string> env = {"HOME=" + home_.string(), "XDG_CONFIG_HOME=" + (home_ / "cfg").string(),
                                  "PATH=/usr/bin:/bin"};
  env.insert(env.end(), env_.begin(), env_.end());
  // AddressSanitizer keeps freed blocks in a quarantine of 256 MB; without
  // it the peak is the program's own.
  env.push_back("ASAN_OPTIONS=quarantine_size_mb=0");
  // Spawned is used here because the test needs the resource usage of the child, and its output
  // goes to a file instead of the test's memory. The small log gives the baseline peak.
  testing::Spawned small(std::string(VELTRANE_BINARY_DIR) + "/bin/veltrane", {"get", "test-run-logs", "small"}, env,
                         home_.string(), (home_ / "small.out").string(), (home_ / "small.err").string());
  ASSERT_TRUE(WIFEXITED(small.Wait()));
  testing::Spawned big(std::string(VELTRANE_BINARY_DIR) + "/bin/veltrane", {"get", "test-run-logs", "big"}, env,
                       home_.string(), (home_ / "big.out").string(), (home_ / "big.err").string());
  int status = big.Wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << big.Err();
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(home_ / "big.out")), kSize);
  // Flat: the 200 MB log peaks where a 4 MB one does (sanitizer memory
  // included), far below its own size.
  EXPECT_LT(big.usage().ru_maxrss - small.usage().ru_maxrss, 20 * 1024)
      << "peak KB " << big.usage().ru_maxrss << " against " << small.usage().ru_maxrss;
  Outcome o = Veltrane({"get", "test-run-logs", "short"});
  EXPECT_EQ(o.status, 1);
  // The bytes that did arrive are still printed; the error and the status tell the user that they
  // are incomplete.
  EXPECT_EQ(o.out.size(), 1000u);
  // The part and what is missing come first, the transfer's own word after.
  EXPECT_EQ(o.err, "Error: the log part 'short' ended 4000 bytes short of its announced length: unexpected EOF\n");
}

}  // namespace
}  // namespace veltrane::command::resources::testrunlogs
