// Work cut into parts that a few threads make in turn, while the caller
// takes the results strictly in order, each as soon as it and the ones
// before it are made.
//
//   core::InOrder<std::string>(parts, core::WorkThreads(4, parts),
//       [&](size_t p) { return Make(p); },
//       [&](size_t p, std::string&& made) { out += made; return true; });
//
// The parts can also come from a source whose length is not known, such as
// a stream read in blocks: `next` gives the parts in order and nothing once
// they end, and at most `ahead` parts are drawn and not yet taken, which
// bounds what the parts under way hold:
//
//   core::InOrder<Packed>(threads, 2 * threads,
//       [&]() -> std::optional<Block> { return ReadBlock(in); },
//       [&](Block&& block) { return Pack(block); },
//       [&](size_t p, Packed&& made) { Write(made); return true; });
//
// A thread that is free draws the next part or makes one drawn and not
// yet made; `next` is called on any of the threads, but one call at a
// time, so it needs no lock of its own. The caller makes parts too while
// the one it waits for is not ready. Threads are started only for parts
// after the first, so work of one part, or on one thread, runs on the
// calling thread alone. A take that returns false stops the work: no part
// is drawn or started after it, and the parts being made are waited for
// and dropped. An exception thrown while making a part is thrown to the
// caller when that part's turn comes (the threads stop first), one thrown
// by `next` once the parts drawn before it are taken; one thrown by take
// stops the threads the same way.
//
// Where failures are values, the form with a Context has make return a
// Result and take a Status: the first failure in part order, a made part's
// or take's, stops the work as a false take does and is returned, and so
// is the context's error once it is cancelled (no part is drawn, made or
// taken after that). The source form takes the context first as well:
//
//   core::Status err = core::InOrder<std::string>(ctx, parts, core::WorkThreads(4, parts),
//       [&](size_t p) -> core::Result<std::string> { return Make(p); },
//       [&](size_t p, std::string&& made) -> core::Status { return Write(made); });
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/context.h"
#include "platform/core/result.h"

namespace platform::core {

// How many threads to make parts on: the machine's cores, at most `most`,
// and no more than there are parts (at least one).
inline size_t WorkThreads(size_t most, size_t parts) {
  size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::max<size_t>(1, std::min({cores, most, parts}));
}

template <class R, class Next, class Make, class Take>
void InOrder(size_t threads, size_t ahead, Next&& next, Make&& make, Take&& take) {
  using P = typename std::invoke_result_t<Next&>::value_type;
  if (threads < 2) {
    for (size_t p = 0;; p++) {
      std::optional<P> part = next();
      if (!part || !take(p, make(std::move(*part)))) return;
    }
  }
  ahead = std::max<size_t>(ahead, 1);
  struct Slot {
    std::optional<P> part;  // until a thread takes it to make
    std::optional<R> made;
    std::exception_ptr failure;
    bool ready = false;
  };
  // What the threads share, all under mu. The parts under way are
  // numbered from `taken`, the oldest (slots[0]); those from `claimed` on
  // are drawn and not yet being made.
  std::mutex mu;
  std::condition_variable work;  // for threads waiting for room ahead
  std::condition_variable done;  // for the caller waiting for its turn
  std::deque<Slot> slots;        // stays in place as the ends change
  size_t taken = 0;
  size_t claimed = 0;
  size_t drawn = 0;
  bool ended = false;  // the source gave its last part, or threw
  bool stopping = false;
  size_t waiting = 0;  // threads waiting for room ahead
  std::exception_ptr source_failure;

  // Draws the next part, with mu held; false once the source has ended,
  // or while the parts under way fill the room ahead.
  auto draw = [&] {
    if (ended || stopping || drawn - taken >= ahead) return false;
    try {
      if (std::optional<P> part = next()) {
        slots.push_back({.part = std::move(part)});
        drawn++;
        return true;
      }
    } catch (...) {
      source_failure = std::current_exception();
    }
    ended = true;
    work.notify_all();
    return false;
  };
  // Makes the oldest part no one is making, drawing one when there is none,
  // with mu held by lock but not while making; false when there is nothing
  // to make.
  auto make_one = [&](std::unique_lock<std::mutex>& lock) {
    if (stopping || (claimed == drawn && !draw())) return false;
    size_t p = claimed++;
    Slot& slot = slots[p - taken];
    std::optional<P> part = std::move(slot.part);
    slot.part.reset();
    lock.unlock();
    std::optional<R> made;
    std::exception_ptr failure;
    try {
      made.emplace(make(std::move(*part)));
    } catch (...) {
      failure = std::current_exception();
    }
    part.reset();  // what the part held goes before the lock is taken
    lock.lock();
    slot.made = std::move(made);
    slot.failure = failure;
    slot.ready = true;
    if (p == taken) done.notify_one();
    return true;
  };
  // Joins the threads on every way out, before anything they use goes:
  // each finishes the part it is making, and starts no other.
  struct Helpers {
    std::mutex& mu;
    std::condition_variable& work;
    bool& stopping;
    std::vector<std::thread> threads;
    ~Helpers() {
      {
        std::lock_guard lock(mu);
        stopping = true;
      }
      work.notify_all();
      for (std::thread& t : threads) t.join();
    }
  } helpers{mu, work, stopping, {}};
  auto help = [&] {
    std::unique_lock lock(mu);
    while (!stopping) {
      if (make_one(lock)) continue;
      if (ended) return;
      waiting++;
      work.wait(lock);
      waiting--;
    }
  };
  // The first parts are drawn at once, a thread started for each after
  // the first, so that one part starts none.
  {
    std::lock_guard lock(mu);
    draw();
  }
  for (size_t t = 1; t < threads; t++) {
    {
      std::lock_guard lock(mu);
      if (!draw()) break;
    }
    try {
      helpers.threads.emplace_back(help);
    } catch (const std::system_error&) {
      break;  // no thread to be had: fewer make parts, the caller too
    }
  }
  for (;;) {
    std::unique_lock lock(mu);
    if (taken == drawn && !draw()) {
      if (source_failure) std::rethrow_exception(source_failure);
      return;
    }
    Slot& front = slots.front();
    while (!front.ready) {
      // Not made yet: make another part meanwhile, or wait for it.
      if (!make_one(lock)) done.wait(lock, [&] { return front.ready; });
    }
    std::optional<R> made = std::move(front.made);
    std::exception_ptr failure = front.failure;
    slots.pop_front();
    size_t p = taken++;
    bool wake = waiting > 0;  // the room this take makes is theirs
    lock.unlock();
    if (wake) work.notify_one();
    if (failure) std::rethrow_exception(failure);
    if (!take(p, std::move(*made))) return;
  }
}

// The parts numbered 0 to parts - 1, with no bound on those made ahead.
template <class R, class Make, class Take>
void InOrder(size_t parts, size_t threads, Make&& make, Take&& take) {
  size_t next = 0;
  InOrder<R>(
      threads, parts,
      [&]() -> std::optional<size_t> {
        if (next == parts) return std::nullopt;
        return next++;
      },
      make, take);
}

// The parts of next with a context, make giving a Result<R> and take a
// Status; see the file's comment.
template <class R, class Next, class Make, class Take>
Status InOrder(const Context& ctx, size_t threads, size_t ahead, Next&& next, Make&& make, Take&& take) {
  using P = typename std::invoke_result_t<Next&>::value_type;
  Status failed;
  bool ended = false;  // the source gave its last part
  InOrder<Result<R>>(
      threads, ahead,
      [&]() -> std::optional<P> {
        if (ctx.Err()) return std::nullopt;
        std::optional<P> part = next();
        if (!part) ended = true;
        return part;
      },
      [&](P&& part) -> Result<R> {
        if (Status err = ctx.Err()) return Fail(err);
        return make(std::move(part));
      },
      [&](size_t p, Result<R>&& made) {
        if (!made) {
          failed = made.error();
        } else if (!(failed = ctx.Err())) {
          failed = take(p, std::move(*made));
        }
        return !failed;
      });
  if (!failed && !ended) failed = ctx.Err();
  return failed;
}

// The parts numbered 0 to parts - 1 with a context, make giving a
// Result<R> and take a Status.
template <class R, class Make, class Take>
Status InOrder(const Context& ctx, size_t parts, size_t threads, Make&& make, Take&& take) {
  size_t next = 0;
  return InOrder<R>(
      ctx, threads, parts,
      [&]() -> std::optional<size_t> {
        if (next == parts) return std::nullopt;
        return next++;
      },
      make, take);
}

}  // namespace platform::core
