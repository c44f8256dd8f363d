/*
 * Builds small trees of contexts from Background(), cancels them or lets a deadline pass, then
 * checks the error, the cause and which callbacks ran. Latches hold threads back where a test
 * depends on what another thread has reached. The one-hour timeouts are not meant to fire during a
 * run, so a context carrying one must end through a cancel, while the 10 and 20 ms ones are real
 * waits for the deadline.
 */
#include "platform/core/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace platform::core {
namespace {

using namespace std::chrono_literals;

TEST(Context, BackgroundIsNeverDone) {
  Context bg = Background();
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.Err());
  EXPECT_FALSE(bg.Deadline());
  EXPECT_FALSE(bg.WaitFor(1ms));
  // Registration on a context that cannot end still returns a working handle: Stop() answers true
  // because the callback had not run.
  auto stop = bg.AfterFunc([] { FAIL() << "background never runs callbacks"; });
  EXPECT_TRUE(stop.Stop());
}

TEST(Context, CancelReachesEveryDescendantButNoAncestor) {
  static const int key = 0;
  auto [parent, cancel_parent] = WithCancel(Background());
  // A value node sits between parent and child, so cancelling parent has to pass through it.
  auto [child, cancel_child] = WithCancel(WithValue(parent, &key, 1));
  auto [grandchild, cancel_grandchild] = WithTimeout(child, 1h);
  auto [sibling, cancel_sibling] = WithCancel(parent);

  // Cancelling the middle of the chain separates the two directions: grandchild ends with
  // kErrCanceled although its own deadline is an hour away, while parent and sibling stay live.
  cancel_child();
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(grandchild.Done());
  EXPECT_EQ(grandchild.Err(), kErrCanceled);
  EXPECT_FALSE(parent.Done());
  EXPECT_FALSE(sibling.Done());

  cancel_parent();
  cancel_parent();  // idempotent
  EXPECT_EQ(sibling.Err(), kErrCanceled);
  EXPECT_EQ(sibling.Err().Message(), "context canceled");
  EXPECT_FALSE(IsTimeout(sibling.Err()));
  // A child made from a context that is already done starts done.
  auto [late, cancel_late] = WithCancel(parent);
  EXPECT_EQ(late.Err(), kErrCanceled);
}

TEST(Context, CauseIsKeptAndInherited) {
  const Error cause = New("upstream failed");
  auto [parent, cancel] = WithCancelCause(Background());
  auto [child, cancel_child] = WithCancel(parent);
  EXPECT_FALSE(child.Cause());
  cancel(cause);
  // The first cancel settles both error and cause, so this call must change nothing.
  cancel(New("second cause is ignored"));
  EXPECT_EQ(parent.Err(), kErrCanceled);
  EXPECT_EQ(parent.Cause(), cause);
  EXPECT_EQ(child.Cause(), cause);

  auto [plain, cancel_plain] = WithCancel(Background());
  // No cause is given here, so Cause() falls back to what Err() returns.
  cancel_plain();
  EXPECT_EQ(plain.Cause(), kErrCanceled);
}

TEST(Context, DeadlineEndsTheContextAndItsChildren) {
  auto [ctx, cancel] = WithTimeout(Background(), 20ms);
  auto [child, cancel_child] = WithCancel(ctx);
  ASSERT_TRUE(child.Deadline());
  EXPECT_EQ(*child.Deadline(), *ctx.Deadline());
  // The child was given no deadline of its own, so its waking shows that the expiry of ctx reached
  // it.
  child.Wait();
  EXPECT_EQ(child.Err(), kErrDeadlineExceeded);
  EXPECT_EQ(ctx.Err().Message(), "context deadline exceeded");
  // Wrapping the error checks that IsTimeout() searches the chain and not just the outermost
  // error.
  EXPECT_TRUE(IsTimeout(Wrap(ctx.Err(), "get /items")));
  cancel();  // too late: the first reason stays
  EXPECT_EQ(ctx.Err(), kErrDeadlineExceeded);
}

TEST(Context, DeadlineRules) {
  auto now = Context::Clock::now();
  // No wait comes before the check: a deadline in the past must leave the context done when
  // WithDeadline returns.
  auto [past, c1] = WithDeadline(Background(), now - 1s);
  EXPECT_EQ(past.Err(), kErrDeadlineExceeded);

  auto [outer, c2] = WithDeadline(Background(), now + 1h);
  auto [later, c3] = WithDeadline(outer, now + 2h);  // the earlier one wins
  EXPECT_EQ(*later.Deadline(), now + 1h);
  auto [sooner, c4] = WithDeadline(outer, now + 30min);
  EXPECT_EQ(*sooner.Deadline(), now + 30min);
  // Cancelled well before its 30 minutes are up, sooner reports kErrCanceled, not the deadline
  // error.
  c4();
  EXPECT_EQ(sooner.Err(), kErrCanceled);
  EXPECT_FALSE(outer.Done());
  // A huge timeout saturates instead of overflowing into the past.
  auto [forever, c5] = WithTimeout(Background(), Context::Clock::duration::max());
  EXPECT_FALSE(forever.Done());
}

TEST(Context, WaitWakesOnCancelFromAnotherThread) {
  auto [ctx, cancel] = WithCancel(Background());
  EXPECT_FALSE(ctx.WaitFor(5ms));
  std::latch waiting(1);
  std::thread t([&, cancel = cancel] {
    waiting.wait();
    cancel();
  });
  // cancel() may now land before WaitFor starts to block or while it is blocked; it must return
  // true in both orders.
  waiting.count_down();
  EXPECT_TRUE(ctx.WaitFor(1h));
  t.join();
}

TEST(Context, AfterFuncRunsOnceOnCancel) {
  auto [ctx, cancel] = WithCancel(Background());
  int runs = 0;
  auto stop = ctx.AfterFunc([&] { ++runs; });
  int stopped_runs = 0;
  auto stopped = ctx.AfterFunc([&] { ++stopped_runs; });
  EXPECT_TRUE(stopped.Stop());
  // The first Stop() already removed the callback, so there is nothing left to prevent and the
  // answer is false.
  EXPECT_FALSE(stopped.Stop());
  cancel();
  cancel();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(stopped_runs, 0);
  EXPECT_FALSE(stop.Stop());
  // Registered on a done context: runs at once, on this thread.
  auto id = std::this_thread::get_id();
  std::thread::id ran_on;
  ctx.AfterFunc([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, id);
}

TEST(Context, AfterFuncRunsWhenTheDeadlinePasses) {
  auto [ctx, cancel] = WithTimeout(Background(), 10ms);
  std::latch ran(1);
  auto stop = ctx.AfterFunc([&] { ran.count_down(); });
  ran.wait();  // run by the timer thread without anyone polling the context
  EXPECT_EQ(ctx.Err(), kErrDeadlineExceeded);
}

TEST(Context, StopWaitsForARunningCallback) {
  auto [ctx, cancel] = WithCancel(Background());
  std::latch entered(1);
  std::latch release(1);
  std::atomic<bool> finished{false};
  auto stop = ctx.AfterFunc([&] {
    entered.count_down();
    release.wait();
    finished = true;
  });
  std::thread canceller([&, cancel = cancel] { cancel(); });
  // Stop() called before the callback has started would unregister it and return true, so wait
  // until it is known to be running.
  entered.wait();
  // The latch is opened from a third thread because this one is about to block in Stop() and the
  // canceller is held inside the callback. Counting down after Stop() on this thread would
  // deadlock.
  std::thread releaser([&] { release.count_down(); });
  EXPECT_FALSE(stop.Stop());
  EXPECT_TRUE(finished.load());  // Stop returned only after the callback ended
  canceller.join();
  releaser.join();
}

TEST(Context, ValuesAreFoundByKeyIdentity) {
  // Both keys hold 0, so a lookup comparing contents would confuse them; as separate objects they
  // have different addresses.
  static const char kUser = 0;
  static const char kTrace = 0;
  Context ctx = WithValue(Background(), &kUser, std::string("ada"));
  auto [child, cancel] = WithCancel(WithValue(ctx, &kTrace, 42));
  Context shadowed = WithValue(child, &kUser, std::string("grace"));

  ASSERT_NE(child.ValueAs<std::string>(&kUser), nullptr);
  EXPECT_EQ(*child.ValueAs<std::string>(&kUser), "ada");
  EXPECT_EQ(*shadowed.ValueAs<std::string>(&kUser), "grace");
  EXPECT_EQ(*shadowed.ValueAs<int>(&kTrace), 42);
  EXPECT_EQ(shadowed.ValueAs<std::string>(&kTrace), nullptr);  // wrong type
  EXPECT_EQ(ctx.Value(&kTrace), nullptr);                      // only ancestors are searched
  static const char kOther = 0;
  EXPECT_EQ(shadowed.Value(&kOther), nullptr);
  // Value nodes share their parent's cancellation.
  cancel();
  EXPECT_TRUE(shadowed.Done());
}

TEST(Context, DroppedChildrenAreReleasedWithoutCancel) {
  auto [parent, cancel] = WithCancel(Background());
  std::weak_ptr<int> seen;
  {
    auto token = std::make_shared<int>(1);
    seen = token;
    auto [child, cancel_child] = WithTimeout(parent, 1h);
    // The returned handle is dropped at once, which does not unregister the callback, so the token
    // stays alive until child goes out of scope.
    child.AfterFunc([token] {});
  }
  // Only the child held the callback; the parent and the timer hold it weakly.
  EXPECT_TRUE(seen.expired());
  cancel();
}

TEST(Context, ConcurrentCancelAndDerive) {
  auto [root, cancel] = WithCancel(Background());
  constexpr int kThreads = 8;
  // The extra count is for this thread: its arrival lets all nine go together, so that cancel()
  // races with the loops that derive children.
  std::latch start(kThreads + 1);
  std::atomic<int> done_children{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, root = root] {
      start.arrive_and_wait();
      for (int j = 0; j < 200; ++j) {
        auto [child, cancel_child] = WithCancel(root);
        auto [grandchild, c2] = WithTimeout(child, 1h);
        // Even rounds cancel the child and odd rounds just drop it, so both ways of leaving the
        // tree run against the root's cancellation.
        if (j % 2 == 0) cancel_child();
        if (root.Done()) {
          // Propagation may still be under way on the cancelling thread.
          EXPECT_TRUE(grandchild.WaitFor(10s));
          ++done_children;
        }
      }
    });
  }
  start.arrive_and_wait();
  cancel();
  for (auto& t : threads) t.join();
  EXPECT_TRUE(root.Done());
}

}  // namespace
}  // namespace platform::core
