// Work cut into parts that a few threads make in turn, while the caller
// takes the results strictly in order, each as soon as it and the ones
// before it are made.
//
//   core::InOrder<std::string>(parts, core::WorkThreads(4, parts),
//       [&](size_t p) { return Make(p); },
//       [&](size_t p, std::string&& made) { out += made; return true; });
//
// Threads take the next part no one has taken; the caller makes parts too
// while the one it waits for is not ready. With one thread no thread is
// started and each part is made and taken in turn. A take that returns
// false stops the work: no part is started after it, and the parts being
// made are waited for and dropped. An exception thrown while making a part
// is thrown to the caller when that part's turn comes (the threads stop
// first); one thrown by take stops the threads the same way.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace platform::core {

// How many threads to make parts on: the machine's cores, at most `most`,
// and no more than there are parts (at least one).
inline size_t WorkThreads(size_t most, size_t parts) {
  size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::max<size_t>(1, std::min({cores, most, parts}));
}

template <class R, class Make, class Take>
void InOrder(size_t parts, size_t threads, Make&& make, Take&& take) {
  if (threads < 2 || parts < 2) {
    for (size_t p = 0; p < parts; p++)
      if (!take(p, make(p))) return;
    return;
  }
  struct Part {
    std::optional<R> made;
    std::exception_ptr failure;
    bool ready = false;
  };
  std::vector<Part> done(parts);
  std::mutex mu;
  std::condition_variable cv;
  std::atomic<size_t> next{0};
  // Makes the next part no one has taken; false when none is left.
  auto make_one = [&] {
    size_t p = next.fetch_add(1, std::memory_order_relaxed);
    if (p >= parts) return false;
    std::optional<R> made;
    std::exception_ptr failure;
    try {
      made.emplace(make(p));
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(mu);
      done[p].made = std::move(made);
      done[p].failure = failure;
      done[p].ready = true;
    }
    cv.notify_all();
    return true;
  };
  // Stops the helpers after the parts they are making; they are joined
  // when `helpers` goes, before anything they use.
  auto stop = [&] { next.store(parts); };
  std::vector<std::jthread> helpers;
  for (size_t t = 1; t < threads; t++) {
    try {
      helpers.emplace_back([&] {
        while (make_one()) {}
      });
    } catch (const std::system_error&) {
      break;  // no thread to be had: fewer make parts, the caller too
    }
  }
  for (size_t p = 0; p < parts; p++) {
    for (;;) {
      {
        std::lock_guard lock(mu);
        if (done[p].ready) break;
      }
      // Not made yet: make another part meanwhile, or wait for it.
      if (!make_one()) {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return done[p].ready; });
        break;
      }
    }
    Part part;
    {
      std::lock_guard lock(mu);
      part = std::move(done[p]);
    }
    if (part.failure) {
      stop();
      std::rethrow_exception(part.failure);
    }
    bool more;
    try {
      more = take(p, std::move(*part.made));
    } catch (...) {
      stop();
      throw;
    }
    if (!more) {
      stop();
      return;
    }
  }
}

}  // namespace platform::core
