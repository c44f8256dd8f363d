#include "platform/core/in_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::core {
namespace {

// Parts made out of order (later ones faster) still arrive in order, with
// one thread or several, and a take that stops leaves no later part taken
// and starts no part after the ones already being made.
TEST(InOrder, TakesInOrderAndStopsWhereTakeSays) {
  for (size_t threads : {1, 2, 4, 8}) {
    SCOPED_TRACE(threads);
    std::vector<size_t> taken;
    InOrder<std::string>(
        200, threads,
        [](size_t p) {
          if (p % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
          return std::to_string(p);
        },
        [&](size_t p, std::string&& made) {
          EXPECT_EQ(made, std::to_string(p));
          taken.push_back(p);
          return true;
        });
    ASSERT_EQ(taken.size(), 200u);
    for (size_t i = 0; i < taken.size(); i++) EXPECT_EQ(taken[i], i);

    std::atomic<size_t> made{0};
    taken.clear();
    InOrder<size_t>(
        10'000, threads,
        [&](size_t p) {
          made++;
          return p;
        },
        [&](size_t p, size_t&&) {
          taken.push_back(p);
          return p < 30;
        });
    EXPECT_EQ(taken.size(), 31u);
    EXPECT_EQ(taken.back(), 30u);
    // Helpers run ahead a little, never to the end.
    EXPECT_LT(made.load(), 10'000u);
  }
}

// A part that throws is thrown to the caller at its turn, after the parts
// before it were taken; one thrown by take comes out too.
TEST(InOrder, ThrowsAtTheFailingPartsTurn) {
  for (size_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    size_t taken = 0;
    EXPECT_THROW(InOrder<int>(
                     500, threads,
                     [](size_t p) {
                       if (p == 250 || p == 400) throw std::runtime_error("part " + std::to_string(p));
                       return int(p);
                     },
                     [&](size_t, int&&) {
                       taken++;
                       return true;
                     }),
                 std::runtime_error);
    EXPECT_EQ(taken, 250u);
    try {
      InOrder<int>(
          500, threads, [](size_t p) { return int(p); },
          [](size_t p, int&&) {
            if (p == 3) throw std::runtime_error("take");
            return true;
          });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "take");
    }
  }
}

TEST(InOrder, WorkThreadsStaysWithinTheParts) {
  EXPECT_EQ(WorkThreads(4, 0), 1u);
  EXPECT_EQ(WorkThreads(4, 1), 1u);
  EXPECT_LE(WorkThreads(4, 100), 4u);
  EXPECT_GE(WorkThreads(4, 100), 1u);
}

}  // namespace
}  // namespace platform::core
