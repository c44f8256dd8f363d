/*
 * Exercises TaskGroup on real threads: waiting, first error, cancellation from the parent, the
 * limit and exceptions. Latches, not sleeps, put the events in order where the outcome depends on
 * it. Tasks capture locals by reference, so each test calls Wait() before those locals go away.
 */
#include "platform/core/task_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>

namespace platform::core {
namespace {

TEST(TaskGroup, WaitsForAllAndEndsItsContext) {
  std::atomic<int> ran{0};
  TaskGroup group(Background());
  for (int i = 0; i < 16; ++i) {
    group.Go([&](const Context&) {
      ++ran;
      return Error();
    });
  }
  EXPECT_FALSE(group.Wait());
  EXPECT_EQ(ran.load(), 16);
  // The context ends even when no task failed, because Wait() cancels it.
  EXPECT_EQ(group.context().Err(), kErrCanceled);
}

TEST(TaskGroup, FirstErrorCancelsTheOthersAndIsReturned) {
  const Error failure = New("upload failed");
  TaskGroup group(Background());
  std::latch waiting(3);
  for (int i = 0; i < 3; ++i) {
    group.Go([&](const Context& ctx) {
      waiting.count_down();
      ctx.Wait();  // only the failing task can end this
      return ctx.Err();
    });
  }
  group.Go([&](const Context&) {
    // Holds the failure back until the other three are running. They return ctx.Err() only after
    // the cancellation, when the first error is already stored.
    waiting.wait();
    return failure;
  });
  EXPECT_EQ(group.Wait(), failure);
}

TEST(TaskGroup, ParentCancellationReachesTasks) {
  auto [parent, cancel] = WithCancel(Background());
  TaskGroup group(parent);
  std::latch started(1);
  group.Go([&](const Context& ctx) {
    started.count_down();
    ctx.Wait();
    return ctx.Err();
  });
  started.wait();
  cancel();
  EXPECT_EQ(group.Wait(), kErrCanceled);
}

TEST(TaskGroup, LimitCapsConcurrency) {
  TaskGroup group(Background(), 2);
  std::latch release(1);
  std::latch both_running(2);
  for (int i = 0; i < 2; ++i) {
    group.Go([&](const Context&) {
      both_running.count_down();
      release.wait();
      return Error();
    });
  }
  // From here both tasks hold their slots until release, so TryGo must find 2 of 2 taken.
  both_running.wait();
  EXPECT_FALSE(group.TryGo([](const Context&) { return Error(); }));
  release.count_down();

  std::atomic<int> active{0}, peak{0};
  for (int i = 0; i < 32; ++i) {
    group.Go([&](const Context&) {
      int now = ++active;
      int seen = peak.load();
      // Raises peak to now unless it is already as high; a failed exchange reloads seen with the
      // current peak.
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
      std::this_thread::yield();
      --active;
      return Error();
    });
  }
  EXPECT_FALSE(group.Wait());
  EXPECT_LE(peak.load(), 2);
  // The group still takes tasks after Wait(), though their context is already cancelled.
  EXPECT_TRUE(group.TryGo([](const Context&) { return Error(); }));
  EXPECT_FALSE(group.Wait());
}

TEST(TaskGroup, ThrowingTaskFailsTheGroup) {
  TaskGroup group(Background());
  group.Go([](const Context&) -> Error { throw std::runtime_error("boom"); });
  Error err = group.Wait();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "task failed: boom");
}

}  // namespace
}  // namespace platform::core
