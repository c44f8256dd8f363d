// The commands whose exit status reports a test run's outcome fail on
// interruption: the gates of a pipeline (a run launched with an NFR check
// or in validation mode, check nfr) and the watches (create test-run with
// --watch or a metrics destination, get test-runs RUN --watch). Ended by an
// interrupt or a termination, at any step, they exit with 130 or 143 and
// one line that says so, so that a cancelled gate or watch never reads as
// a passed one. Every return of such a command goes through Gate::Finish.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/context.h"
#include "platform/core/result.h"

namespace veltrane::command::internal::perftestcmd {

// The signal that ended ctx (SIGINT or SIGTERM); 0 while ctx is not
// cancelled. The command's context is cancelled only by a signal.
int InterruptingSignal(const platform::core::Context& ctx);
// "interrupted" for SIGINT, "terminated" for SIGTERM.
std::string_view SignalWord(int signal);
// The error that ends the process with 128 plus signal after the line
// "Error: " and message.
platform::core::Error InterruptedError(int signal, std::string message);

class Gate {
 public:
  // A check reports the run's verdict; a watch reports how the run ended.
  enum class Kind { kCheck, kWatch };
  Gate(platform::core::Context ctx, Kind kind) : ctx_(std::move(ctx)), kind_(kind) {}
  const platform::core::Context& context() const { return ctx_; }
  // The run the command follows, named in the message once it is known
  // ("shop/1 (uid: 900)").
  void SetRun(std::string run) { run_ = std::move(run); }
  // When the command was interrupted or terminated: the error that ends the
  // process with 128 plus the signal's number; empty otherwise.
  platform::core::Status Interrupted() const;
  // What the command returns: Interrupted() once a signal has ended it,
  // whatever err is (a cancelled request, a failed export, a passed check,
  // none), except an error that already has an exit status of its own (the
  // bundler stopped by the signal says so itself); err otherwise.
  platform::core::Status Finish(platform::core::Status err) const;

 private:
  platform::core::Context ctx_;
  Kind kind_;
  std::string run_;
};

}  // namespace veltrane::command::internal::perftestcmd
