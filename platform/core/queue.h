// A bounded, thread-safe FIFO queue that behaves like a buffered channel.
//
// Producers block in Put while the queue is full and consumers block in Take
// while it is empty; both wake when their context is done and return its
// error. After Close, Put fails at once and Take drains what is left before
// reporting kErrQueueClosed.
//
//   BoundedQueue<Item> queue(64);
//   producer:  if (Error err = queue.Put(ctx, std::move(item))) return err;
//   consumer:  while (auto item = queue.Take(ctx)) Handle(*item);
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/core/context.h"
#include "platform/core/error.h"
#include "platform/core/result.h"

namespace platform::core {

// Put on a closed queue, or Take on a closed queue that has been drained.
inline const Error kErrQueueClosed = New("queue closed");
// TryPut on a full queue.
inline const Error kErrQueueFull = New("queue full");

template <class T>
class BoundedQueue {
 public:
  // A capacity of 0 is taken as 1.
  explicit BoundedQueue(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Blocks while full. Fails with kErrQueueClosed, or ctx.Err() once ctx is
  // done (the value is then dropped).
  Error Put(const Context& ctx, T value) {
    std::unique_lock lock(mu_);
    if (!WaitFor(lock, ctx, not_full_, [&] { return closed_ || items_.size() < capacity_; })) {
      return ctx.Err();
    }
    if (closed_) return kErrQueueClosed;
    items_.push_back(std::move(value));
    lock.unlock();
    not_empty_.notify_one();
    return Error();
  }

  // Blocks while empty and open. Fails with ctx.Err() once ctx is done, or
  // kErrQueueClosed when the queue is closed and drained.
  Result<T> Take(const Context& ctx) {
    std::unique_lock lock(mu_);
    if (!WaitFor(lock, ctx, not_empty_, [&] { return closed_ || !items_.empty(); })) {
      return Fail(ctx.Err());
    }
    if (items_.empty()) return Fail(kErrQueueClosed);
    return PopLocked(lock);
  }

  // Adds value without blocking. value is moved from only on success.
  Error TryPut(T&& value) {
    std::unique_lock lock(mu_);
    if (closed_) return kErrQueueClosed;
    if (items_.size() >= capacity_) return kErrQueueFull;
    items_.push_back(std::move(value));
    lock.unlock();
    not_empty_.notify_one();
    return Error();
  }

  // The next item if one is ready, else nullopt (whether open or closed).
  std::optional<T> TryTake() {
    std::unique_lock lock(mu_);
    if (items_.empty()) return std::nullopt;
    return PopLocked(lock);
  }

  // Refuses further puts and wakes every waiter. Idempotent.
  void Close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  size_t size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }
  size_t capacity() const { return capacity_; }
  bool closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

 private:
  T PopLocked(std::unique_lock<std::mutex>& lock) {
    T value = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    not_full_.notify_one();
    return value;
  }

  // Waits on cv until ready() holds (true) or ctx is done (false). Registers a wake-up with ctx
  // only when it must actually block, so the uncontended path costs no allocation.
  template <class Ready>
  bool WaitFor(std::unique_lock<std::mutex>& lock, const Context& ctx, std::condition_variable& cv, Ready ready) {
    if (ready()) return true;
    if (ctx.Done()) return false;
    lock.unlock();
    AfterFuncStop stop = ctx.AfterFunc([this, &cv] {
      // Taking the lock orders the wake-up after the waiter's check.
      std::lock_guard wake_lock(mu_);
      cv.notify_all();
    });
    lock.lock();
    bool ok = true;
    for (;;) {
      if (ready()) break;
      if (ctx.Done()) {
        ok = false;
        break;
      }
      cv.wait(lock);
    }
    lock.unlock();
    stop.Stop();
    lock.lock();
    // The state may have changed while unlocked; readiness wins over a late
    // cancellation so that no item is lost.
    if (!ok && ready()) ok = true;
    return ok;
  }

  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace platform::core
