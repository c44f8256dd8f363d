#include "platform/core/defect.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace platform::core {
namespace {

// A defect ends the process as an unexpected failure does: what was
// written before it is kept, one "Error:" line follows, and the status is
// 2, not the 134 and core file of an abort.
TEST(DefectDeathTest, OneErrorLineAndStatusTwo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::fputs("partial output", stderr);
        Defect("flag redefined: name");
      },
      ::testing::ExitedWithCode(2), "^partial outputError: flag redefined: name\n$");
}

}  // namespace
}  // namespace platform::core
