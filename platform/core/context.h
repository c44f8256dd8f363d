// Cancellation, deadlines and request-scoped values.
//
// A Context is a cheap, copyable handle on shared state that says when work
// should stop. Contexts form a tree: cancelling one cancels all of its
// descendants, never its ancestors. Long-running operations (HTTP requests,
// child programs, queue waits) take a Context and return its Err() once it
// is done.
//
//   auto [ctx, cancel] = WithTimeout(parent, std::chrono::seconds(30));
//   auto stop = ctx.AfterFunc([&] { transfer.Abort(); });
//   ...
//   cancel();
//
// Deadlines are enforced by one shared timer thread, so no context owns a
// thread. A parent holds its children only weakly: dropping every handle on a
// child releases it even when nobody called its cancel function.
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/core/error.h"

namespace platform::core {

// Err() of a context cancelled by its cancel function (or an ancestor's).
extern const Error kErrCanceled;
// Err() of a context whose deadline passed; IsTimeout() answers true for it.
extern const Error kErrDeadlineExceeded;

// Kinds of error that describe a time-out implement this, so that callers can
// ask IsTimeout() without knowing every such kind.
class TimeoutCapability {
 public:
  virtual ~TimeoutCapability() = default;
  virtual bool Timeout() const = 0;
};

// Whether any error in err's chain says it is a time-out.
bool IsTimeout(const Error& err);

namespace detail {
struct CancelState;
struct ContextNode;
struct CallbackSlot;
}  // namespace detail

// Undoes an AfterFunc registration. Destroying it does not unregister.
class AfterFuncStop {
 public:
  AfterFuncStop() = default;
  // Unregisters the callback. Returns true if this prevented it from running;
  // false if it already ran or is running. If it is running on another
  // thread, waits until it has finished, so that whatever it captured may be
  // destroyed once Stop returns.
  bool Stop();

 private:
  friend class Context;
  std::shared_ptr<detail::CallbackSlot> slot_;
};

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // The background context: never cancelled, no deadline, no values.
  Context() = default;

  // Whether this is the plain background context itself, not one derived
  // from it.
  bool IsBackground() const { return node_ == nullptr; }

  // Whether the context has been cancelled or its deadline has passed.
  bool Done() const;
  // Empty while not done; kErrCanceled or kErrDeadlineExceeded after.
  Error Err() const;
  // The cause given to a cancel-with-cause function, else Err().
  Error Cause() const;
  // The earliest deadline of this context and its ancestors, if any.
  std::optional<Clock::time_point> Deadline() const;

  // Blocks until the context is done (forever for the background context).
  void Wait() const;
  // Blocks until the context is done or the time has passed; returns Done().
  bool WaitFor(Clock::duration timeout) const;
  bool WaitUntil(Clock::time_point when) const;

  // Runs fn once when the context is done, on the thread that cancels it (or
  // the timer thread for a deadline), or right away on this thread if it is
  // done already. fn should be quick and must not block: it is meant to
  // abort a transfer or kill a child program. Until it runs or is stopped
  // the context holds fn, so a callback that captures this very context
  // keeps it alive: call Stop() once the callback is no longer wanted.
  AfterFuncStop AfterFunc(std::function<void()> fn) const;

  // The value stored under key by this context or the nearest ancestor that
  // has one; nullptr when none does.
  const std::any* Value(const void* key) const;
  // The value under key if it holds a T; nullptr otherwise.
  template <class T>
  const T* ValueAs(const void* key) const {
    const std::any* v = Value(key);
    return v ? std::any_cast<T>(v) : nullptr;
  }

 private:
  friend Context WithValue(const Context&, const void*, std::any);
  friend std::pair<Context, std::function<void(Error)>> WithCancelCause(const Context&);
  friend std::pair<Context, std::function<void()>> WithDeadline(const Context&, Clock::time_point);
  explicit Context(std::shared_ptr<const detail::ContextNode> node) : node_(std::move(node)) {}
  detail::CancelState* cancel_state() const;

  std::shared_ptr<const detail::ContextNode> node_;
};

using CancelFunc = std::function<void()>;
using CancelCauseFunc = std::function<void(Error)>;

inline Context Background() { return Context(); }

// A child that is cancelled by calling the returned function (idempotent) or
// when parent is done.
std::pair<Context, CancelFunc> WithCancel(const Context& parent);
// Like WithCancel; the function's argument becomes Cause() (an empty error
// means kErrCanceled).
std::pair<Context, CancelCauseFunc> WithCancelCause(const Context& parent);
// A child that is also done, with kErrDeadlineExceeded, once when passes.
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Context::Clock::time_point when);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Context::Clock::duration timeout);
// A child carrying value under key. Keys compare by address: use the address
// of a static object owned by the package that defines the value.
Context WithValue(const Context& parent, const void* key, std::any value);

}  // namespace platform::core
