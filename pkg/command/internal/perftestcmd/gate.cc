/*
 * Turns a cancelled context into an error that carries a signal's exit status and says what was
 * left undone. Finish has the last word on a command's result and asks Interrupted, which builds
 * on the free functions.
 */
#include "pkg/command/internal/perftestcmd/gate.h"

#include <csignal>

#include "ambrell/pkg/command/runner.h"
#include "platform/core/signals.h"

namespace veltrane::command::internal::perftestcmd {

namespace core = platform::core;

// Gives 0 when ctx is still running or ended for another reason than cancellation, such as a
// deadline. A cancellation with no recorded signal counts as SIGINT.
int InterruptingSignal(const core::Context& ctx) {
  if (!ctx.Done() || !core::Is(ctx.Err(), core::kErrCanceled)) return 0;
  auto signals = core::TerminationContext();
  if (signals && signals->Done())
    if (const auto* s = core::As<core::SignalError>(signals->Cause())) return s->signal();
  return SIGINT;
}

std::string_view SignalWord(int signal) { return signal == SIGTERM ? "terminated" : "interrupted"; }

core::Error InterruptedError(int signal, std::string message) {
  // The shell's convention: SIGINT (2) gives 130, SIGTERM (15) gives 143.
  return core::MakeError<ambrell::command::ExitStatusError>(128 + signal, std::move(message));
}

core::Status Gate::Interrupted() const {
  int signal = InterruptingSignal(ctx_);
  if (signal == 0) return {};
  std::string what = std::string(SignalWord(signal));
  std::string message = kind_ == Kind::kCheck
                            ? "the check was " + what + " before it completed: the test run is not checked"
                            : "the watch was " + what + " before it completed: the test run's outcome is not reported";
  if (!run_.empty()) message += " (test run " + run_ + ")";
  return InterruptedError(signal, std::move(message));
}

core::Status Gate::Finish(core::Status err) const {
  // An exit status already decided outranks the interruption; any other result, success included,
  // gives way to it.
  if (err && core::As<ambrell::command::ExitStatusError>(err)) return err;
  if (core::Status interrupted = Interrupted()) return interrupted;
  return err;
}

}  // namespace veltrane::command::internal::perftestcmd
