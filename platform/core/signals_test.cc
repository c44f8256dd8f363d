#include "platform/core/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform::core {
namespace {

TEST(Signals, InterruptCancelsTheRootContextOnce) {
  auto ctx = TerminationContext();
  ASSERT_TRUE(ctx) << ctx.error().Message();
  // Installed once per process: a repeated run has nothing left to test.
  if (ctx->Done()) GTEST_SKIP() << "already interrupted in this process";
  ASSERT_EQ(raise(SIGINT), 0);
  ctx->Wait();
  EXPECT_EQ(ctx->Err(), kErrCanceled);
  const auto* cause = As<SignalError>(ctx->Cause());
  ASSERT_NE(cause, nullptr);
  EXPECT_EQ(cause->signal(), SIGINT);
  EXPECT_EQ(cause->Message(), "interrupt");

  // The same context on every call, and a second SIGINT would now kill.
  auto again = TerminationContext();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Done());
  struct sigaction current {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &current), 0);
  EXPECT_NE(current.sa_handler, SIG_DFL);
  EXPECT_EQ(SignalError(SIGTERM).Message(), "terminated");
}

TEST(Signals, IgnoredSigpipeTurnsIntoEpipe) {
  ASSERT_FALSE(IgnoreSigpipe());
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  close(fds[0]);
  errno = 0;
  EXPECT_EQ(write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(fds[1]);
}

}  // namespace
}  // namespace platform::core
