// The exit status when the output cannot be delivered, and after a
// configuration file that did not load.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>

#include "ambrell/pkg/command/runner.h"
#include "ambrell/pkg/config/storage.h"

namespace ambrell::command {
namespace {

// Runs body in a child whose standard output is fd and returns the child's
// exit status.
template <class F>
int InChild(int fd, F body) {
  std::cout.flush();
  std::fflush(stdout);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_IGN);
    ::dup2(fd, STDOUT_FILENO);
    int err = ::open("/dev/null", O_WRONLY);
    ::dup2(err, STDERR_FILENO);
    body();
    ::_exit(FlushOutput(0));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ExitStatusTest, OutputThatIsNotDeliveredFailsTheRun) {
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(InChild(full, [] { std::cout << "veltrane version 5.1.13\n"; }), 1);
  EXPECT_EQ(InChild(full, [] { std::printf("printed through stdio\n"); }), 1);
  ::close(full);

  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::close(p[0]);  // nobody reads
  EXPECT_EQ(InChild(p[1], [] { std::cout << "lost\n"; }), 1);
  ::close(p[1]);

  int null = ::open("/dev/null", O_WRONLY);
  EXPECT_EQ(InChild(null, [] { std::cout << "fine\n"; }), 0);
  EXPECT_EQ(InChild(null, [] {}), 0);
  ::close(null);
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

}  // namespace
}  // namespace ambrell::command
