// The exit status when the output cannot be delivered, and after a
// configuration file that did not load.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>

#include "ambrell/pkg/command/runner.h"
#include "ambrell/pkg/config/storage.h"
#include "platform/core/standard_output.h"

namespace ambrell::command {
namespace {

// Runs body in a child whose standard output is fd, with the program's
// output buffer, and returns the child's status as a shell shows it (128 +
// the signal for a child ended by one) and what it wrote to its error
// stream.
template <class F>
std::pair<int, std::string> InChild(int fd, F body) {
  std::cout.flush();
  std::fflush(stdout);
  FILE* err = std::tmpfile();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_IGN);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(::fileno(err), STDERR_FILENO);
    platform::core::UseStandardOutputBuffer();
    body();
    ::_exit(FlushOutput(0));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::string said;
  std::rewind(err);
  for (int c; (c = std::fgetc(err)) != EOF;) said += static_cast<char>(c);
  std::fclose(err);
  if (WIFSIGNALED(status)) return {128 + WTERMSIG(status), said};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, said};
}

TEST(ExitStatusTest, OutputThatIsNotDeliveredFailsTheRun) {
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(InChild(full, [] { std::cout << "veltrane version 5.1.13\n"; }),
            std::make_pair(1, std::string("Error: write error on standard output: no space left on device\n")));
  EXPECT_EQ(InChild(full, [] { std::printf("printed through stdio\n"); }).first, 1);
  ::close(full);

  int null = ::open("/dev/null", O_WRONLY);
  EXPECT_EQ(InChild(null, [] { std::cout << "fine\n"; }), std::make_pair(0, std::string()));
  EXPECT_EQ(InChild(null, [] {}).first, 0);
  ::close(null);
}

// A reader that has gone ends the program as SIGPIPE would, at the write
// that finds it gone and without a word: what comes after never runs.
TEST(ExitStatusTest, AClosedPipeEndsTheProgramSilently) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::close(p[0]);  // nobody reads
  EXPECT_EQ(InChild(p[1], [] { std::cout << "lost\n"; }), std::make_pair(128 + SIGPIPE, std::string()));
  EXPECT_EQ(InChild(p[1],
                    [] {
                      std::cout << "lost\n" << std::flush;
                      std::cerr << "not reached\n";
                    }),
            std::make_pair(128 + SIGPIPE, std::string()));
  ::close(p[1]);
}

TEST(ExitStatusTest, AFileThatDidNotLoadFailsWithoutASecondMessage) {
  platform::cli::Command root;
  std::ostringstream err;
  root.SetErr(&err);
  platform::core::Error load = platform::core::New("yaml: line 1: did not find expected ',' or ']'");
  EXPECT_EQ(Result(root, platform::core::MakeError<config::NotSavedError>(load)), 1);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(Result(root, load), 1);
  EXPECT_EQ(err.str(), "Error: yaml: line 1: did not find expected ',' or ']'\n");
}

// What the caller asks to settle ends before the exit's clean-up begins:
// the clean-up registered before the run (as a library's is) comes after
// it, and the status is the run's.
TEST(ExitStatusTest, TheRunSettlesBeforeTheProcessExits) {
  int null = ::open("/dev/null", O_WRONLY);
  auto [status, said] = InChild(null, [] {
    std::atexit([] { std::fputs("clean-up\n", stderr); });
    platform::cli::Command root("tool");
    root.SetArgs({"--no-such-flag"});
    ExecuteMain(
        platform::core::Background(), root, [](platform::cli::Command&) {}, [] { std::fputs("settled\n", stderr); });
  });
  ::close(null);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(said.ends_with("Error: unknown flag: --no-such-flag\nsettled\nclean-up\n")) << said;
}

}  // namespace
}  // namespace ambrell::command
