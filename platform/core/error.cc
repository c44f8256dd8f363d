/*
 * Builds error values as trees: a plain error is a leaf, a wrapped one has a single cause, and a
 * joined one has several. The constructing functions filter out empty errors, so a stored cause is
 * a real one. The query functions all search through Walk, which visits an error before its causes
 * and stops at the first match.
 */
#include "platform/core/error.h"
#include "platform/core/out_of_memory.h"

namespace platform::core {

// Defined here because Error is still incomplete where the header declares ErrorBase.
std::vector<Error> ErrorBase::Unwrap() const { return {}; }

namespace {

class PlainError final : public ErrorBase {
 public:
  explicit PlainError(std::string message) : message_(std::move(message)) {}
  std::string Message() const override { return message_; }

 private:
  std::string message_;
};

class WrappedError final : public ErrorBase {
 public:
  WrappedError(std::string message, Error cause) : message_(std::move(message)), cause_(std::move(cause)) {}
  std::string Message() const override { return message_; }
  std::vector<Error> Unwrap() const override { return {cause_}; }

 private:
  std::string message_;
  Error cause_;
};

class JoinedError final : public ErrorBase {
 public:
  explicit JoinedError(std::vector<Error> errors) : errors_(std::move(errors)) {}
  std::string Message() const override {
    std::string out;
    for (size_t i = 0; i < errors_.size(); ++i) {
      if (i > 0) out += '\n';
      out += errors_[i].Message();
    }
    return out;
  }
  std::vector<Error> Unwrap() const override { return errors_; }

 private:
  std::vector<Error> errors_;
};

}  // namespace

Error New(std::string message) { return MakeError<PlainError>(std::move(message)); }

Error WithCause(std::string message, Error cause) {
  // Without a cause the message still makes an error, a leaf; Wrap, by contrast, returns the empty
  // error.
  if (!cause) return New(std::move(message));
  return MakeError<WrappedError>(std::move(message), std::move(cause));
}

Error Wrap(const Error& cause, std::string_view context) {
  if (!cause) return Error();
  std::string message(context);
  message += ": ";
  // The cause's text is copied in now, so WrappedError can return its message without asking the
  // cause.
  message += cause.Message();
  return MakeError<WrappedError>(std::move(message), cause);
}

Error Join(const std::vector<Error>& errors) {
  std::vector<Error> kept;
  for (const Error& e : errors) {
    if (e) kept.push_back(e);
  }
  if (kept.empty()) return Error();
  // Even a single survivor gets a JoinedError around it, so the result does not compare equal to
  // that survivor, though Is still finds it.
  return MakeError<JoinedError>(std::move(kept));
}

bool Is(const Error& err, const Error& target) {
  // Two empty errors match each other; an empty one never matches a set one.
  if (!err || !target) return !err && !target;
  return Walk(err, [&](const ErrorBase& e) { return &e == target.get() || e.Is(*target.get()); });
}

std::optional<int> StatusCode(const Error& err) {
  std::optional<int> code;
  Walk(err, [&](const ErrorBase& e) {
    // Overwritten at each visited error. The walk ends at the first answer, so without one the
    // last assignment leaves it absent.
    code = e.StatusCode();
    return code.has_value();
  });
  return code;
}

std::optional<std::chrono::nanoseconds> RetryAfter(const Error& err) {
  std::optional<std::chrono::nanoseconds> after;
  Walk(err, [&](const ErrorBase& e) {
    after = e.RetryAfter();
    return after.has_value();
  });
  return after;
}

const Error kErrOutOfMemory = New("out of memory");

}  // namespace platform::core
