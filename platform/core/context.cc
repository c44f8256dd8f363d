/*
 * Implements contexts as an immutable chain of nodes that carry values and share cancellation
 * states. A state is done once and for good: Cancel records the error, wakes waiters, passes the
 * result on to child states and then runs the callbacks. Cancellation starts from a cancel
 * function, from the one timer thread that serves deadlines, or from a caller that notices a
 * passed deadline in CheckDone. Children own their parents while parents refer to children weakly.
 * Cancel takes the state, parent and timer locks one after another, never nested, and runs
 * callbacks with none of them held.
 */
#include "platform/core/context.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform::core {

namespace {

class DeadlineExceededError final : public ErrorBase, public TimeoutCapability {
 public:
  std::string Message() const override { return "context deadline exceeded"; }
  bool Timeout() const override { return true; }
};

}  // namespace

const Error kErrCanceled = New("context canceled");
const Error kErrDeadlineExceeded = MakeError<DeadlineExceededError>();

// Asks for the capability rather than a concrete type, so an error class defined elsewhere counts
// too if it derives from TimeoutCapability and returns true.
bool IsTimeout(const Error& err) {
  return Walk(err, [](const ErrorBase& e) {
    const auto* t = dynamic_cast<const TimeoutCapability*>(&e);
    return t != nullptr && t->Timeout();
  });
}

namespace detail {

using Clock = Context::Clock;

// Goes from pending to running to done, or from pending to stopped. Whoever moves it out of
// pending under mu takes fn, so the callback runs at most once. The owner is weak because the
// state holds its slots strongly, and a strong link back would keep both alive.
struct CallbackSlot {
  enum class State { kPending, kRunning, kDone, kStopped };
  std::mutex mu;
  std::condition_variable cv;
  State state = State::kPending;
  std::thread::id runner;
  std::function<void()> fn;
  std::weak_ptr<CancelState> owner;
};

struct CancelState {
  ~CancelState();

  std::shared_ptr<CancelState> parent;        // nearest cancellable ancestor
  std::optional<Clock::time_point> deadline;  // earliest along the ancestry

  // err and cause are written once, before done is set with release order,
  // so readers that saw done may read them without the lock.
  std::atomic<bool> done{false};
  Error err;
  Error cause;

  std::mutex mu;
  std::condition_variable cv;
  // Keyed by raw pointer so that a child's destructor can still remove its entry, when its weak
  // pointer can no longer be locked.
  std::unordered_map<CancelState*, std::weak_ptr<CancelState>> children;
  std::unordered_map<CallbackSlot*, std::shared_ptr<CallbackSlot>> callbacks;

  // Guarded by the timer's mutex.
  bool in_timer = false;
  // Meaningful only while in_timer is true.
  std::multimap<Clock::time_point, std::pair<CancelState*, std::weak_ptr<CancelState>>>::iterator timer_entry;
};

// A value node shares its parent's cancel state, so adding values creates nothing to cancel. The
// state is null when no ancestor can be cancelled.
struct ContextNode {
  std::shared_ptr<const ContextNode> parent;
  std::shared_ptr<CancelState> cancel;  // own, or the nearest ancestor's
  const void* key = nullptr;            // set on value nodes only
  std::any value;
};

namespace {

void RunSlot(const std::shared_ptr<CallbackSlot>& slot) {
  std::function<void()> fn;
  {
    std::lock_guard lock(slot->mu);
    if (slot->state != CallbackSlot::State::kPending) return;
    slot->state = CallbackSlot::State::kRunning;
    slot->runner = std::this_thread::get_id();
    fn = std::move(slot->fn);
  }
  try {
    // Runs with the slot unlocked, so the callback may itself call Stop on this slot.
    fn();
  } catch (...) {
    // A callback that throws must not take the cancelling thread down.
  }
  fn = nullptr;  // release captures before Stop() callers are woken
  {
    std::lock_guard lock(slot->mu);
    slot->state = CallbackSlot::State::kDone;
  }
  slot->cv.notify_all();
}

// One thread for every deadline in the process. Entries are removed when
// their context is cancelled or destroyed, so the map only holds live
// deadlines.
class Timer {
 public:
  void Add(const std::shared_ptr<CancelState>& state) {
    std::lock_guard lock(mu_);
    // The weak pointer keeps the timer from extending a context's life; the raw one lets Loop
    // clear in_timer even after the state has expired.
    auto it = entries_.emplace(*state->deadline, std::make_pair(state.get(), state));
    state->in_timer = true;
    state->timer_entry = it;
    if (!started_) {
      started_ = true;
      std::thread([this] { Loop(); }).detach();
    }
    // Only a new earliest deadline shortens the current wait; later ones are found when the thread
    // next looks at the map.
    if (it == entries_.begin()) cv_.notify_one();
  }

  void Remove(CancelState* state) {
    std::lock_guard lock(mu_);
    if (!state->in_timer) return;
    entries_.erase(state->timer_entry);
    state->in_timer = false;
  }

 private:
  void Loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<Clock::time_point, std::pair<CancelState*, std::weak_ptr<CancelState>>> entries_;
  bool started_ = false;
};

Timer& GlobalTimer() {
  // Never destroyed: the detached thread may outlive static destruction.
  static Timer* timer = new Timer();
  return *timer;
}

}  // namespace

// The first caller decides the error and cause, and later calls return without effect. Callbacks
// run on the calling thread, after the child states have been cancelled, so a slow callback delays
// whoever cancelled.
void Cancel(const std::shared_ptr<CancelState>& state, const Error& err, const Error& cause, bool remove_from_parent) {
  std::unordered_map<CancelState*, std::weak_ptr<CancelState>> children;
  std::unordered_map<CallbackSlot*, std::shared_ptr<CallbackSlot>> callbacks;
  {
    std::lock_guard lock(state->mu);
    if (state->done.load(std::memory_order_relaxed)) return;
    state->err = err;
    // Without a cause of its own, the context reports the error as its cause.
    state->cause = cause ? cause : err;
    state->done.store(true, std::memory_order_release);
    // Taking both maps out lets the work below run unlocked. Otherwise a child's destructor, which
    // locks this mutex to remove itself, would deadlock if the last reference were dropped here.
    children.swap(state->children);
    callbacks.swap(state->callbacks);
  }
  state->cv.notify_all();
  if (remove_from_parent && state->parent) {
    std::lock_guard lock(state->parent->mu);
    state->parent->children.erase(state.get());
  }
  if (state->deadline) GlobalTimer().Remove(state.get());
  for (auto& [raw, weak] : children) {
    // Children take over this state's error and cause. They need not remove themselves, as the
    // swap above has already emptied the map.
    if (auto child = weak.lock()) Cancel(child, state->err, state->cause, false);
  }
  for (auto& [raw, slot] : callbacks) RunSlot(slot);
}

namespace {

void Timer::Loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (entries_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto first = entries_.begin();
    if (first->first > Clock::now()) {
      const Clock::time_point when = first->first;  // the entry may go while we wait
      cv_.wait_until(lock, when);
      // Looks at the map again after any wake-up, because an earlier entry may have arrived or
      // this one may have gone.
      continue;
    }
    CancelState* raw = first->second.first;
    std::shared_ptr<CancelState> state = first->second.second.lock();
    // A state that is being destroyed waits on mu_ in Remove, so raw is
    // still valid here even when the weak pointer has expired.
    raw->in_timer = false;
    entries_.erase(first);
    if (!state) continue;
    // Cancel calls Remove, which locks mu_, and may run callbacks that create or cancel other
    // deadlines.
    lock.unlock();
    Cancel(state, kErrDeadlineExceeded, Error(), true);
    // Dropped before locking again: if this is the last reference, the destructor calls Remove and
    // would block on mu_ for good.
    state.reset();
    lock.lock();
  }
}

}  // namespace

CancelState::~CancelState() {
  // An inherited deadline is set here too but was never added to the timer; Remove sees that
  // in_timer is false and returns.
  if (deadline) GlobalTimer().Remove(this);
  if (parent) {
    std::lock_guard lock(parent->mu);
    parent->children.erase(this);
  }
}

namespace {

// The deadline is set before the child becomes visible to other threads
// through its parent.
std::shared_ptr<CancelState> NewChild(const std::shared_ptr<CancelState>& parent,
                                      std::optional<Clock::time_point> deadline) {
  auto state = std::make_shared<CancelState>();
  state->parent = parent;
  state->deadline = deadline;
  if (!parent) return state;
  // The earlier deadline wins: a child asking for 10 seconds under a parent with 5 left keeps the
  // parent's.
  if (parent->deadline && (!deadline || *parent->deadline < *deadline)) {
    state->deadline = parent->deadline;
  }
  bool parent_done = false;
  {
    std::lock_guard lock(parent->mu);
    parent_done = parent->done.load(std::memory_order_relaxed);
    // Inserted under the same lock as the check, so a concurrent Cancel either finds the child in
    // the map or is seen here as done. In the second case the child is cancelled below.
    if (!parent_done) parent->children.emplace(state.get(), state);
  }
  if (parent_done) Cancel(state, parent->err, parent->cause, false);
  return state;
}

bool CheckDone(const std::shared_ptr<CancelState>& state) {
  if (state->done.load(std::memory_order_acquire)) return true;
  // The timer thread may lag a little; a passed deadline counts at once.
  if (state->deadline && Clock::now() >= *state->deadline) {
    Cancel(state, kErrDeadlineExceeded, Error(), true);
    return true;
  }
  return false;
}

}  // namespace
}  // namespace detail

using detail::CancelState;
using detail::ContextNode;

// True means that the callback was still pending and will now never run. False means that it ran,
// was stopped before, or is the one calling; if it is running on another thread, this waits until
// it has finished.
bool AfterFuncStop::Stop() {
  if (!slot_) return false;
  std::unique_lock lock(slot_->mu);
  using State = detail::CallbackSlot::State;
  if (slot_->state == State::kPending) {
    slot_->state = State::kStopped;
    // Moved out so that the captures are destroyed after the slot's mutex is released, since their
    // destructors may run arbitrary code.
    std::function<void()> fn = std::move(slot_->fn);
    lock.unlock();
    if (auto owner = slot_->owner.lock()) {
      std::lock_guard owner_lock(owner->mu);
      owner->callbacks.erase(slot_.get());
    }
    return true;
  }
  // A callback that stops itself must not wait, as it would be waiting for its own return.
  if (slot_->state == State::kRunning && slot_->runner != std::this_thread::get_id()) {
    slot_->cv.wait(lock, [&] { return slot_->state == State::kDone; });
  }
  return false;
}

CancelState* Context::cancel_state() const { return node_ ? node_->cancel.get() : nullptr; }

bool Context::Done() const {
  if (!node_ || !node_->cancel) return false;
  return detail::CheckDone(node_->cancel);
}

Error Context::Err() const {
  // Done also applies a deadline that has just passed, and its acquire load is what allows err to
  // be read without the lock.
  if (!Done()) return Error();
  return node_->cancel->err;
}

Error Context::Cause() const {
  if (!Done()) return Error();
  return node_->cancel->cause;
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  CancelState* state = cancel_state();
  return state ? state->deadline : std::nullopt;
}

void Context::Wait() const { WaitUntil(Clock::time_point::max()); }

bool Context::WaitFor(Clock::duration timeout) const {
  auto now = Clock::now();
  // Saturate so that a huge timeout means "forever" instead of overflowing.
  if (timeout >= Clock::time_point::max() - now) return WaitUntil(Clock::time_point::max());
  return WaitUntil(now + timeout);
}

bool Context::WaitUntil(Clock::time_point when) const {
  if (!node_ || !node_->cancel) {
    if (when == Clock::time_point::max()) {
      // The background context is never done: block for good, as a receive
      // from a nil channel would.
      std::mutex mu;
      std::condition_variable cv;
      std::unique_lock lock(mu);
      cv.wait(lock, [] { return false; });
    }
    std::this_thread::sleep_until(when);
    return false;
  }
  const auto& state = node_->cancel;
  // Wakes at the context's own deadline even if the timer thread is late; CheckDone at the end
  // then performs the cancellation.
  if (state->deadline && *state->deadline < when) when = *state->deadline;
  {
    std::unique_lock lock(state->mu);
    auto done = [&] { return state->done.load(std::memory_order_relaxed); };
    if (when == Clock::time_point::max()) {
      state->cv.wait(lock, done);
    } else {
      state->cv.wait_until(lock, when, done);
    }
  }
  return detail::CheckDone(state);
}

AfterFuncStop Context::AfterFunc(std::function<void()> fn) const {
  AfterFuncStop stop;
  stop.slot_ = std::make_shared<detail::CallbackSlot>();
  stop.slot_->fn = std::move(fn);
  if (!node_ || !node_->cancel) return stop;  // never runs
  const auto& state = node_->cancel;
  stop.slot_->owner = state;
  // Called before locking because it may call Cancel, which takes the same mutex. The flag is read
  // again under the lock, since the state may be cancelled in between and a slot added after that
  // would never run.
  if (!detail::CheckDone(state)) {
    std::lock_guard lock(state->mu);
    if (!state->done.load(std::memory_order_relaxed)) {
      state->callbacks.emplace(stop.slot_.get(), stop.slot_);
      return stop;
    }
  }
  detail::RunSlot(stop.slot_);
  return stop;
}

const std::any* Context::Value(const void* key) const {
  // Nodes that only cancel have a null key, so a null lookup would match one of them.
  if (key == nullptr) return nullptr;
  // Walks from the newest node outwards, so an inner value hides an outer one with the same key.
  // Keys are compared by address.
  for (const ContextNode* n = node_.get(); n != nullptr; n = n->parent.get()) {
    if (n->key == key) return &n->value;
  }
  return nullptr;
}

std::pair<Context, CancelCauseFunc> WithCancelCause(const Context& parent) {
  auto node = std::make_shared<ContextNode>();
  node->parent = parent.node_;
  node->cancel = detail::NewChild(parent.node_ ? parent.node_->cancel : nullptr, std::nullopt);
  std::shared_ptr<CancelState> state = node->cancel;
  CancelCauseFunc cancel = [state](Error cause) { detail::Cancel(state, kErrCanceled, cause, true); };
  return {Context(std::move(node)), std::move(cancel)};
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto [ctx, cancel] = WithCancelCause(parent);
  return {std::move(ctx), [cancel = std::move(cancel)] { cancel(Error()); }};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Context::Clock::time_point when) {
  auto parent_deadline = parent.Deadline();
  // The parent ends no later than this context would, so its cancellation is enough and no timer
  // entry is made. Deadline still reports the parent's time through NewChild.
  if (parent_deadline && *parent_deadline <= when) return WithCancel(parent);
  auto node = std::make_shared<ContextNode>();
  node->parent = parent.node_;
  node->cancel = detail::NewChild(parent.node_ ? parent.node_->cancel : nullptr, when);
  std::shared_ptr<CancelState> state = node->cancel;
  if (!state->done.load(std::memory_order_acquire)) {
    // A deadline that is not in the future cancels at once, so the caller gets a context that is
    // already done.
    if (when <= Context::Clock::now()) {
      detail::Cancel(state, kErrDeadlineExceeded, Error(), true);
    } else {
      detail::GlobalTimer().Add(state);
    }
  }
  CancelFunc cancel = [state] { detail::Cancel(state, kErrCanceled, Error(), true); };
  return {Context(std::move(node)), std::move(cancel)};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Context::Clock::duration timeout) {
  auto now = Context::Clock::now();
  // The sum would overflow the clock, so the timeout counts as no limit and only the parent's
  // deadline applies.
  if (timeout >= Context::Clock::time_point::max() - now) return WithCancel(parent);
  return WithDeadline(parent, now + timeout);
}

Context WithValue(const Context& parent, const void* key, std::any value) {
  auto node = std::make_shared<ContextNode>();
  node->parent = parent.node_;
  node->cancel = parent.node_ ? parent.node_->cancel : nullptr;
  node->key = key;
  node->value = std::move(value);
  return Context(std::move(node));
}

}  // namespace platform::core
