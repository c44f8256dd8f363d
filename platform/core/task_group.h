// A group of tasks that run on their own threads and share one context.
//
// The first task to fail cancels the group's context, so that its siblings
// can stop early; Wait() returns that first error once every task has ended.
// Used wherever veltrane fans out work (uploads, parallel API calls).
//
//   TaskGroup group(ctx, /*limit=*/4);
//   for (auto& item : items)
//     group.Go([&item](const Context& ctx) { return Upload(ctx, item); });
//   if (Error err = group.Wait()) ...
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/context.h"
#include "platform/core/error.h"

namespace platform::core {

class TaskGroup {
 public:
  using Task = std::function<Error(const Context&)>;

  // limit > 0 caps how many tasks run at once; 0 means no cap.
  explicit TaskGroup(const Context& parent, size_t limit = 0);
  // Waits for the tasks that are still running.
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // The context handed to every task: done when a task fails, when the
  // parent is done, or once Wait() has returned.
  const Context& context() const { return ctx_; }

  // Starts task on a new thread, first blocking while the limit is reached.
  // A task that throws counts as failed with the exception's message.
  void Go(Task task);
  // Starts task only if the limit allows it now; returns whether it did.
  bool TryGo(Task task);

  // Waits for every task started so far and returns the first error.
  Error Wait();

 private:
  void Start(Task task);
  void Finish(Error err);

  Context ctx_;
  CancelFunc cancel_;
  size_t limit_;

  std::mutex mu_;
  std::condition_variable cv_;
  size_t active_ = 0;
  Error first_error_;
  std::vector<std::thread> threads_;
};

}  // namespace platform::core
