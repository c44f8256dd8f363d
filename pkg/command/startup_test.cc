#include "pkg/command/startup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "platform/core/signals.h"

namespace veltrane::command {
namespace {

// An interrupt or termination that arrives while the program is still
// starting is the program's own to handle: the start-up step has put its
// handlers in place, so the process is not ended by the default action
// (status 130 or 143) before the command could wind down.
TEST(StartupDeathTest, ASignalOnceStartedIsHandledByTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGTERM, SIGINT}) {
    EXPECT_EXIT(
        {
          Program program = Start(platform::core::Environment{});
          std::raise(sig);
          for (int i = 0; i < 500 && !platform::core::TerminationRequested(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          std::_Exit(platform::core::TerminationRequested() ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "")
        << sig;
  }
}

}  // namespace
}  // namespace veltrane::command
