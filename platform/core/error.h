// Errors as values.
//
// An Error is a cheap, shared handle on an immutable error object, or empty
// when there is no error (like a nil error in Go). Every library returns
// errors this way; exceptions never cross a library boundary.
//
//   Error err = DoThing();
//   if (err) return Wrap(err, "loading config");   // "loading config: <cause>"
//   if (Is(err, kErrNotFound)) ...                  // sentinel identity
//   if (auto* e = As<HttpError>(err)) ...           // find a kind in the chain
//
// Kinds of error derive from ErrorBase and may answer capability queries
// (status code, retry-after) that travel through wrapping.
#pragma once

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::core {

class Error;

// The interface every kind of error implements.
class ErrorBase {
 public:
  virtual ~ErrorBase() = default;
  // The complete message, causes included (Go's Error()).
  virtual std::string Message() const = 0;
  // The errors this one wraps, outermost first; empty for a leaf.
  virtual std::vector<Error> Unwrap() const;
  // Capability queries; the free functions StatusCode and RetryAfter search
  // the whole chain for the first error that answers.
  virtual std::optional<int> StatusCode() const { return std::nullopt; }
  virtual std::optional<std::chrono::nanoseconds> RetryAfter() const { return std::nullopt; }
  // Whether this error should be treated as equal to target for Is(), beyond
  // identity (Go's Is method). Default: no.
  virtual bool Is(const ErrorBase& /*target*/) const { return false; }
};

// [[nodiscard]]: an error dropped on the floor is a fault; where ignoring is
// right (best-effort cleanup), the caller casts to void and says why.
class [[nodiscard]] Error {
 public:
  Error() = default;  // no error
  explicit Error(std::shared_ptr<const ErrorBase> impl) : impl_(std::move(impl)) {}

  explicit operator bool() const { return impl_ != nullptr; }
  // The message; empty when there is no error.
  std::string Message() const { return impl_ ? impl_->Message() : std::string(); }
  const ErrorBase* get() const { return impl_.get(); }
  const std::shared_ptr<const ErrorBase>& shared() const { return impl_; }

  // Identity comparison (same error object), as Go compares sentinel errors.
  friend bool operator==(const Error& a, const Error& b) { return a.impl_ == b.impl_; }

 private:
  std::shared_ptr<const ErrorBase> impl_;
};

// A plain error with a message (Go's errors.New). Each call makes a distinct
// error, so a constant made this way serves as a sentinel.
Error New(std::string message);

// A new error with the given message that wraps cause; its message is the
// given message as is (Go's fmt.Errorf with %w, where the caller composed
// the text).
Error WithCause(std::string message, Error cause);

// "context: cause" wrapping; returns the empty error when cause is empty.
Error Wrap(const Error& cause, std::string_view context);

// Several errors into one; empty ones are dropped, the messages are joined
// by "\n", and an empty list gives the empty error (Go's errors.Join).
Error Join(const std::vector<Error>& errors);

// Whether target is err or any error err wraps (depth first, like Go).
bool Is(const Error& err, const Error& target);

// Calls visit on err and every error it wraps, depth first, until visit
// returns true; returns whether it did.
template <class Visit>
bool Walk(const Error& err, Visit&& visit);

// The first error of kind T in the chain, or nullptr.
template <class T>
const T* As(const Error& err) {
  const T* found = nullptr;
  Walk(err, [&](const ErrorBase& e) {
    found = dynamic_cast<const T*>(&e);
    return found != nullptr;
  });
  return found;
}

// The first HTTP status code / retry-after answered along the chain.
std::optional<int> StatusCode(const Error& err);
std::optional<std::chrono::nanoseconds> RetryAfter(const Error& err);

// Makes an Error of a kind derived from ErrorBase.
template <class T, class... Args>
Error MakeError(Args&&... args) {
  return Error(std::make_shared<const T>(std::forward<Args>(args)...));
}

template <class Visit>
bool Walk(const Error& err, Visit&& visit) {
  if (!err) return false;
  if (visit(*err.get())) return true;
  for (const Error& cause : err.get()->Unwrap()) {
    if (Walk(cause, visit)) return true;
  }
  return false;
}

}  // namespace platform::core
