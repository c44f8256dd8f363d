// The load-testing commands' reads of definitions, NFR files and data files
// through the built program: bounded, ended by a signal while they wait
// (on a terminal, Ctrl-C), and the bundler's run and output likewise.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "pkg/command/built_program_test.h"
#include "pkg/command/resources/testruns/spawned_test_util.h"
#include "platform/testutil/fixture.h"
#include "platform/testutil/paths.h"

namespace veltrane::command::resources::testcases {
namespace {

namespace fake = tests::fakes::service;
using command::testing::Outcome;

const std::string kProgram = std::string(VELTRANE_BINARY_DIR) + "/bin/veltrane";

class ReadsTest : public command::testing::SignedInProgram {
 protected:
  void SetUp() override {
    SignedInProgram::SetUp();
    env_.push_back("VELTRANE_PERFTEST_API_URL=" + fake_.URL() + "/perftest");
    fake_.Seed([](fake::State& s) {
      s.perftest.AddTestCase("shop", "", "export default 1;\n");
      s.perftest.test_runs.push_back(platform::value::Value::MakeMap(
          {{"id", "800"}, {"path", "shop/99"}, {"title", ""}, {"notes", ""}, {"test_case", "42"}, {"polls", 0}}));
    });
    WriteFile("case.mjs", platform::testutil::FixtureText("pkg/command/resources/testcases", "modules/case.mjs"));
    WriteFile("lib.mjs", platform::testutil::FixtureText("pkg/command/resources/testcases", "modules/lib.mjs"));
    WriteFile("nfr.yaml", "- metric: mean\n");
  }

  // A stand-in for esbuild: a shell script with body.
  std::string StandInEsbuild(const std::string& body) {
    auto path = WriteFile("esbuild.sh", "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }

  // Waits until the child ends, at most limit; -1 when it did not.
  static int WaitAtMost(pid_t pid, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
};

// Every read of a definition, an NFR file or a data file stops at the
// program's bound: a device that never ends gives the size-limit error,
// nothing is sent, and nothing grows without bound.
TEST_F(ReadsTest, EndlessInputsStopAtTheBound) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"create", "test-case", "demo", "-f", "/dev/zero"},
       "failed to bundle provided test case: read /dev/zero: larger than 128 MiB, too large to read whole"},
      {{"edit", "test-case", "shop", "-f", "/dev/urandom"},
       "failed to bundle provided test case: read /dev/urandom: larger than 128 MiB, too large to read whole"},
      {{"create", "test-run", "--test-case", "shop", "--from-file", "/dev/zero"},
       "failed to bundle provided test case: read /dev/zero: larger than 128 MiB"},
      {{"create", "test-run", "--test-case", "shop", "--nfr-check-file", "/dev/zero"},
       "--nfr-check-file: read /dev/zero: larger than 128 MiB"},
      {{"check", "nfr", "--test-run", "shop/99", "--from-file", "/dev/zero"}, "read /dev/zero: larger than 128 MiB"},
      {{"create", "data-source", "-f", "/dev/zero"}, "read /dev/zero: larger than 128 MiB"},
      {{"debug", "bundle", "/dev/zero"}, "failed to bundle provided test case: read /dev/zero: larger than 128 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Outcome o = Veltrane(c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("Error: " + c.err), std::string::npos) << o.err;
  }
  EXPECT_EQ(Changes(), std::vector<std::string>{});
}

// A read that waits (a FIFO whose writer sends nothing) ends with the
// termination signal: quietly where the command reports no run's outcome
// (the runner's rule), with 143 and its line where it is a gate.
TEST_F(ReadsTest, TerminationEndsAReadThatWaits) {
  const std::string fifo = (home_ / "input.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing, never written: every read waits.
  int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"create", "test-case", "demo", "-f", fifo}, 0, ""},
      {{"create", "data-source", "-f", fifo}, 0, ""},
      {{"check", "nfr", "--test-run", "shop/99", "--from-file", fifo},
       143,
       "Error: the check was terminated before it completed: the test run is not checked (test run shop/99)\n"},
      {{"create", "test-run", "--test-case", "shop", "--nfr-check-file", fifo},
       143,
       "Error: the check was terminated before it completed: the test run is not checked\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    testing::Spawned run(kProgram, c.args, Environment(), home_.string(), (home_ / "r.out").string(),
                         (home_ / "r.err").string());
    ASSERT_TRUE(testing::WaitForSignalHandlers(run.pid()));
    // Into the read.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run.Signal(SIGTERM);
    int status = run.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(run.Err(), c.err);
    EXPECT_EQ(run.Out(), "");
  }
  ::close(writer);
  EXPECT_EQ(Changes(), std::vector<std::string>{});
}

// Ctrl-C on the terminal while "-f -" waits for the user's input ends the
// read at once, without Ctrl-D; a gate says it was interrupted.
TEST_F(ReadsTest, CtrlCOnATerminalEndsTheRead) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;
  } cases[] = {
      {{"create", "test-case", "demo", "-f", "-"}, 0, ""},
      {{"check", "nfr", "--test-run", "shop/99", "--from-file", "-"},
       130,
       "Error: the check was interrupted before it completed: the test run is not checked (test run shop/99)"},
  };
  std::vector<std::string> env = Environment();
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> args = {kProgram};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (::chdir(home_.c_str()) != 0) ::_exit(126);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    // Half a definition typed, then Ctrl-C while the program waits for
    // the rest.
    ASSERT_TRUE(testing::WaitForSignalHandlers(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(::write(master, "export default", 14), 14);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::write(master, "\x03", 1), 1);
    int status = WaitAtMost(pid, std::chrono::seconds(10));
    std::string screen;
    char buf[4096];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) break;
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      screen.append(buf, static_cast<size_t>(n));
    }
    ::close(master);
    ASSERT_NE(status, -1) << "Ctrl-C did not end the read: " << screen;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << screen;
    if (!c.said.empty()) {
      EXPECT_NE(screen.find(c.said), std::string::npos) << screen;
    }
  }
  EXPECT_EQ(Changes(), std::vector<std::string>{});
}

// A signal while esbuild runs stops it and says the bundling was
// interrupted (not that esbuild failed), with 130 or 143; output past the
// bound stops esbuild with the size-limit error.
TEST_F(ReadsTest, TheBundlerIsStoppedBySignalsAndByItsBound) {
  std::string slow = StandInEsbuild("touch esbuild.started\nexec sleep 60");
  for (auto [sig, word] : {std::pair{SIGINT, "interrupted"}, std::pair{SIGTERM, "terminated"}}) {
    std::filesystem::remove(home_ / "esbuild.started");
    testing::Spawned run(kProgram, {"create", "test-case", "demo", "-f", "case.mjs"},
                         Environment({"VELTRANE_ESBUILD=" + slow}), home_.string(), (home_ / "b.out").string(),
                         (home_ / "b.err").string());
    for (int i = 0; i < 500 && !std::filesystem::exists(home_ / "esbuild.started"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(std::filesystem::exists(home_ / "esbuild.started")) << run.Err();
    run.Signal(sig);
    int status = run.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    EXPECT_EQ(run.Err(), std::string("Error: failed to bundle provided test case: esbuild was ") + word + "\n");
  }
  std::string endless = StandInEsbuild("exec cat /dev/zero");
  Outcome o = Veltrane({"debug", "bundle", "case.mjs"}, {"VELTRANE_ESBUILD=" + endless});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "Error: failed to bundle provided test case: esbuild's output is larger than 128 MiB, too large to "
            "read whole\n");
  EXPECT_EQ(Changes(), std::vector<std::string>{});
}

// A data source is the file its pattern matched: a file named "-" is
// uploaded as it is, never standard input.
TEST_F(ReadsTest, ADataSourceNamedDashIsThatFile) {
  WriteFile("-", "id\n1\n");
  Outcome o = Veltrane({"create", "data-source", "-f", "-", "--name", "users"}, {}, "from standard input\n");
  ASSERT_EQ(o.status, 0) << o.err;
  auto uploads = fake_.Seed([](fake::State& s) { return s.perftest.uploads; });
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].Part("file_fixture[file_fixture_version][original]")->content, "id\n1\n");
}

}  // namespace
}  // namespace veltrane::command::resources::testcases
