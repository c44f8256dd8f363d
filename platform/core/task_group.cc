/*
 * Runs each task on its own thread and keeps the first failure. Go and TryGo take a slot in
 * active_, Start spawns the thread, and the thread ends in Finish, which frees the slot and
 * cancels the context on the first error. mu_ guards active_, first_error_ and threads_.
 */
#include "platform/core/task_group.h"

#include <exception>
#include <new>
#include <string>

#include "platform/core/format.h"
#include "platform/core/out_of_memory.h"

namespace platform::core {

TaskGroup::TaskGroup(const Context& parent, size_t limit) : limit_(limit) {
  auto [ctx, cancel] = WithCancel(parent);
  ctx_ = std::move(ctx);
  cancel_ = std::move(cancel);
}

// A caller who wants the first error calls Wait() itself; here it only
// keeps tasks from outliving the group.
TaskGroup::~TaskGroup() { (void)Wait(); }

void TaskGroup::Go(Task task) {
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return limit_ == 0 || active_ < limit_; });
    // Counted before the thread exists, so that two callers cannot both take the last slot.
    ++active_;
  }
  Start(std::move(task));
}

bool TaskGroup::TryGo(Task task) {
  {
    std::lock_guard lock(mu_);
    if (limit_ != 0 && active_ >= limit_) return false;
    ++active_;
  }
  Start(std::move(task));
  return true;
}

void TaskGroup::Start(Task task) {
  std::thread thread([this, task = std::move(task)] {
    Error err;
    try {
      err = task(ctx_);
    } catch (const std::bad_alloc&) {
      err = Errorf("task failed: %w", kErrOutOfMemory);
    } catch (const std::exception& e) {
      err = New(std::string("task failed: ") + e.what());
    } catch (...) {
      err = New("task failed: unknown exception");
    }
    Finish(std::move(err));
  });
  std::lock_guard lock(mu_);
  threads_.push_back(std::move(thread));
}

void TaskGroup::Finish(Error err) {
  bool cancel = false;
  {
    std::lock_guard lock(mu_);
    --active_;
    if (err && !first_error_) {
      first_error_ = std::move(err);
      cancel = true;
    }
  }
  cv_.notify_all();
  // Runs after mu_ is released, so that whatever the cancellation wakes can take the lock.
  if (cancel) cancel_();
}

Error TaskGroup::Wait() {
  // Join in rounds: a running task may start more tasks on the group.
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mu_);
      threads.swap(threads_);
    }
    if (threads.empty()) break;
    // Joining with mu_ held would deadlock, since Finish needs it before a thread can end.
    for (auto& t : threads) t.join();
  }
  cancel_();
  std::lock_guard lock(mu_);
  return first_error_;
}

}  // namespace platform::core
