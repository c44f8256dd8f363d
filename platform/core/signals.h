// Process signals turned into values the rest of the program can use.
//
// The entry point calls IgnoreSigpipe() so that writing to a closed pipe or
// socket returns EPIPE instead of killing the process, and
// TerminationContext() to get a root context that is cancelled on the first
// SIGINT or SIGTERM. A second such signal gets the default action, so a user
// can always stop a program that does not wind down in time.
#pragma once

#include <string>

#include "platform/core/context.h"
#include "platform/core/error.h"
#include "platform/core/result.h"

namespace platform::core {

// The cause of a context cancelled by a signal: "interrupt" or "terminated".
class SignalError final : public ErrorBase {
 public:
  explicit SignalError(int signal) : signal_(signal) {}
  std::string Message() const override;
  int signal() const { return signal_; }

 private:
  int signal_;
};

// Sets SIGPIPE to be ignored for the whole process.
Error IgnoreSigpipe();

// Installs the SIGINT and SIGTERM handlers on the first call and returns the
// context they cancel; later calls return the same context. Its Cause() is
// a SignalError naming the signal that arrived.
Result<Context> TerminationContext();

// Whether an interrupt or termination signal has arrived since
// TerminationContext installed its handlers (false before). Reads that
// have no context to watch ask this between blocks.
bool TerminationRequested();

}  // namespace platform::core
