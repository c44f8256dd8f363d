#include "platform/core/in_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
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
          // Parts that take a little time, so that a caller the scheduler
          // left aside for a moment does not see helpers make all of them.
          std::this_thread::sleep_for(std::chrono::microseconds(20));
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

// Parts from a source that ends anywhere arrive in order, whatever the
// threads and the room ahead, and no more than that room is ever drawn
// beyond the parts taken.
TEST(InOrder, ASourceOfAnyLengthIsTakenInOrderWithinItsRoomAhead) {
  for (size_t length : {0, 1, 2, 3, 7, 64, 301}) {
    for (size_t threads : {1, 2, 4, 8}) {
      for (size_t ahead : {1, 2, 5, 16}) {
        SCOPED_TRACE(testing::Message() << length << " parts, " << threads << " threads, " << ahead << " ahead");
        size_t drawn = 0;  // under the helper's lock
        std::atomic<size_t> taken{0};
        std::atomic<size_t> most_ahead{0};
        std::vector<std::string> got;
        InOrder<std::string>(
            threads, ahead,
            [&]() -> std::optional<std::unique_ptr<size_t>> {
              if (drawn == length) return std::nullopt;
              size_t over = drawn - taken.load();
              if (over > most_ahead.load()) most_ahead = over;
              return std::make_unique<size_t>(drawn++);
            },
            [](std::unique_ptr<size_t>&& p) {
              if (*p % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
              return std::to_string(*p);
            },
            [&](size_t p, std::string&& made) {
              EXPECT_EQ(made, std::to_string(p));
              got.push_back(made);
              taken++;
              return true;
            });
        ASSERT_EQ(got.size(), length);
        for (size_t i = 0; i < length; i++) EXPECT_EQ(got[i], std::to_string(i));
        EXPECT_LE(most_ahead.load(), threads < 2 ? 0 : ahead);
      }
    }
  }
}

// One part, or none, starts no thread: it is made on the calling thread.
TEST(InOrder, OnePartIsMadeOnTheCallingThread) {
  const std::thread::id caller = std::this_thread::get_id();
  for (size_t length : {0, 1}) {
    size_t made = 0;
    size_t left = length;
    InOrder<int>(
        8, 16, [&]() -> std::optional<int> { return left-- > 0 ? std::optional<int>(1) : std::nullopt; },
        [&](int&& v) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          made++;
          return v;
        },
        [](size_t, int&&) { return true; });
    EXPECT_EQ(made, length);
    InOrder<int>(
        length, 8,
        [&](size_t) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          return 0;
        },
        [](size_t, int&&) { return true; });
  }
}

// A source that throws part-way, or a take that stops, ends the work: the
// parts before the failure are taken, the failure comes out, and nothing
// drawn is left behind or made far past the stop (parts own memory, so a
// part dropped and not freed shows under the leak checker).
TEST(InOrder, ASourceThatFailsOrATakeThatStopsEndsTheWork) {
  for (size_t threads : {2, 4, 8}) {
    for (size_t at : {0, 1, 5, 50}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, at " << at);
      size_t drawn = 0;
      auto source = [&]() -> std::optional<std::unique_ptr<std::string>> {
        if (drawn == at) throw std::runtime_error("read failed");
        return std::make_unique<std::string>(std::to_string(drawn++));
      };
      auto make = [](std::unique_ptr<std::string>&& p) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        return std::make_unique<std::string>(*p + "!");
      };
      size_t taken = 0;
      try {
        InOrder<std::unique_ptr<std::string>>(threads, 2 * threads, source, make,
                                              [&](size_t p, std::unique_ptr<std::string>&& made) {
                                                EXPECT_EQ(*made, std::to_string(p) + "!");
                                                taken++;
                                                return true;
                                              });
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "read failed");
      }
      EXPECT_EQ(taken, at);

      // The same source stopped by its taker at part `at`, long before the
      // failure.
      drawn = 0;
      taken = 0;
      size_t failing = at;
      at = 10'000;
      InOrder<std::unique_ptr<std::string>>(threads, 2 * threads, source, make,
                                            [&](size_t p, std::unique_ptr<std::string>&&) {
                                              taken++;
                                              return p < failing;
                                            });
      EXPECT_EQ(taken, failing + 1);
      EXPECT_LE(drawn, failing + 1 + 2 * threads);
      at = failing;
    }
  }
}

TEST(InOrder, WorkThreadsStaysWithinTheParts) {
  EXPECT_EQ(WorkThreads(4, 0), 1u);
  EXPECT_EQ(WorkThreads(4, 1), 1u);
  EXPECT_LE(WorkThreads(4, 100), 4u);
  EXPECT_GE(WorkThreads(4, 100), 1u);
}

// With errors as values the first failure in part order wins, whichever
// thread met it first: a made part's or take's, and a cancelled context's,
// after which nothing more is taken.
TEST(InOrder, WithAContextTheFirstFailureInOrderEndsTheWork) {
  for (size_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    std::vector<size_t> taken;
    auto take = [&](size_t p, size_t&& made) -> Status {
      EXPECT_EQ(p, made);
      taken.push_back(p);
      return {};
    };
    EXPECT_FALSE(InOrder<size_t>(
        Background(), 50, threads, [](size_t p) -> Result<size_t> { return p; }, take));
    EXPECT_EQ(taken.size(), 50u);

    // Part 30 fails first in time, part 20 first in order.
    taken.clear();
    Status err = InOrder<size_t>(
        Background(), 50, threads,
        [](size_t p) -> Result<size_t> {
          if (p == 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return Fail("part 20");
          }
          if (p == 30) return Fail("part 30");
          return p;
        },
        take);
    EXPECT_EQ(err.Message(), "part 20");
    EXPECT_EQ(taken.size(), 20u);

    taken.clear();
    err = InOrder<size_t>(
        Background(), 50, threads, [](size_t p) -> Result<size_t> { return p; },
        [&](size_t p, size_t&&) -> Status {
          taken.push_back(p);
          return p == 7 ? New("taking 7") : Status();
        });
    EXPECT_EQ(err.Message(), "taking 7");
    EXPECT_EQ(taken.size(), 8u);

    auto [ctx, cancel] = WithCancel(Background());
    taken.clear();
    err = InOrder<size_t>(
        ctx, 50, threads, [](size_t p) -> Result<size_t> { return p; },
        [&, &cancel = cancel](size_t p, size_t&&) -> Status {
          taken.push_back(p);
          if (p == 9) cancel();
          return {};
        });
    EXPECT_TRUE(err);
    EXPECT_EQ(err.Message(), ctx.Err().Message());
    EXPECT_EQ(taken.size(), 10u);
  }
}

}  // namespace
}  // namespace platform::core
