/*
 * Exercises the bounded queue first on one thread, where capacity, order and closing give exact
 * results, then with threads that block in Take or Put until a close, a cancellation or a timeout
 * releases them. The last test runs producers against consumers and checks totals, since the order
 * across threads is not fixed. An Error is true when it holds a failure, so EXPECT_FALSE around a
 * put asserts that it succeeded.
 */
#include "platform/core/queue.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace platform::core {
namespace {

using namespace std::chrono_literals;

TEST(BoundedQueue, KeepsOrderAndCapacity) {
  BoundedQueue<std::unique_ptr<int>> queue(2);  // move-only items work
  auto one = std::make_unique<int>(1), two = std::make_unique<int>(2);
  auto three = std::make_unique<int>(3);
  EXPECT_FALSE(queue.TryPut(std::move(one)));
  EXPECT_FALSE(queue.Put(Background(), std::move(two)));
  EXPECT_EQ(queue.TryPut(std::move(three)), kErrQueueFull);
  ASSERT_NE(three, nullptr);  // not consumed by a failed try
  EXPECT_EQ(queue.size(), 2u);
  // The first star opens the optional, the second the unique_ptr inside it.
  EXPECT_EQ(**queue.TryTake(), 1);
  EXPECT_EQ(**queue.Take(Background()), 2);
  EXPECT_FALSE(queue.TryTake());
}

TEST(BoundedQueue, CloseDrainsThenReportsClosed) {
  BoundedQueue<int> queue(4);
  ASSERT_FALSE(queue.Put(Background(), 7));
  queue.Close();
  queue.Close();
  EXPECT_EQ(queue.Put(Background(), 8), kErrQueueClosed);
  int eight = 8;
  EXPECT_EQ(queue.TryPut(std::move(eight)), kErrQueueClosed);
  EXPECT_EQ(*queue.Take(Background()), 7);
  auto drained = queue.Take(Background());
  ASSERT_FALSE(drained);
  EXPECT_EQ(drained.error(), kErrQueueClosed);
}

TEST(BoundedQueue, CloseWakesBlockedTakers) {
  BoundedQueue<int> queue(1);
  std::vector<std::thread> takers;
  std::latch started(3);
  // Each taker writes only its own element, and the joins come before the reads, so no lock is
  // needed.
  std::vector<Error> errors(3);
  for (int i = 0; i < 3; ++i) {
    takers.emplace_back([&, i] {
      started.count_down();
      auto r = queue.Take(Background());
      errors[i] = r ? Error() : r.error();
    });
  }
  // The latch shows that the takers have started, not that they are blocked; one reaching Take
  // after Close gets the same error, so either order passes.
  started.wait();
  queue.Close();
  for (auto& t : takers) t.join();
  for (const Error& e : errors) EXPECT_EQ(e, kErrQueueClosed);
}

TEST(BoundedQueue, BlockedCallsEndWithTheContext) {
  BoundedQueue<int> queue(1);
  ASSERT_FALSE(queue.Put(Background(), 1));
  auto [ctx, cancel] = WithCancel(Background());
  std::thread canceller([cancel = cancel] { cancel(); });
  EXPECT_EQ(queue.Put(ctx, 2), kErrCanceled);  // full until cancelled
  canceller.join();
  EXPECT_EQ(queue.size(), 1u);

  BoundedQueue<int> empty(1);
  auto [timed, cancel_timed] = WithTimeout(Background(), 10ms);
  auto r = empty.Take(timed);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kErrDeadlineExceeded);
  // A context that is already done ends the wait at once.
  auto [done, cancel_done] = WithCancel(Background());
  cancel_done();
  EXPECT_EQ(empty.Take(done).error(), kErrCanceled);
}

TEST(BoundedQueue, ManyProducersAndConsumersLoseNothing) {
  BoundedQueue<int> queue(3);
  constexpr int kProducers = 4, kConsumers = 3, kEach = 500;
  std::vector<std::thread> threads;
  std::atomic<long> sum{0};
  std::atomic<int> count{0};
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&] {
      for (int i = 1; i <= kEach; ++i) ASSERT_FALSE(queue.Put(Background(), i));
    });
  }
  std::vector<std::thread> consumers;
  for (int c = 0; c < kConsumers; ++c) {
    consumers.emplace_back([&] {
      while (auto item = queue.Take(Background())) {
        sum += *item;
        ++count;
      }
    });
  }
  // Producers can finish only because the consumers are already running: 2000 items pass through 3
  // places. Close must follow these joins, or a later Put would fail, and must precede the
  // consumers' joins, since it is what ends their loops.
  for (auto& t : threads) t.join();
  queue.Close();
  for (auto& t : consumers) t.join();
  EXPECT_EQ(count.load(), kProducers * kEach);
  // 4 * 500 * 501 / 2 = 501000; with the count, this exposes a lost or repeated item.
  EXPECT_EQ(sum.load(), long{kProducers} * kEach * (kEach + 1) / 2);
}

}  // namespace
}  // namespace platform::core
