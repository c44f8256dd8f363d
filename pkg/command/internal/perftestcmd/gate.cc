#include "pkg/command/internal/perftestcmd/gate.h"

#include <csignal>

#include "ambrell/pkg/command/runner.h"
#include "platform/core/signals.h"

namespace veltrane::command::internal::perftestcmd {

platform::core::Status Gate::Interrupted() const {
  if (!ctx_.Done() || !platform::core::Is(ctx_.Err(), platform::core::kErrCanceled)) return {};
  auto signals = platform::core::TerminationContext();
  int signal = SIGINT;
  if (signals && signals->Done())
    if (const auto* s = platform::core::As<platform::core::SignalError>(signals->Cause())) signal = s->signal();
  std::string what = signal == SIGTERM ? "terminated" : "interrupted";
  return platform::core::MakeError<ambrell::command::ExitStatusError>(
      128 + signal, "the check was " + what + " before it completed: the test run is not checked");
}

}  // namespace veltrane::command::internal::perftestcmd
