// Every external program the library runs goes through Exec, so that the
// trace run mode can log each one: its path, arguments and working
// directory, then its process id, times and exit status. The tracing
// logger discards everything until start-up replaces it.
#pragma once

#include "platform/core/context.h"
#include "platform/log/logger.h"
#include "platform/proc/command.h"

namespace tessold::tracing {

// Set during start-up, before a command runs; read afterwards.
void SetLogger(platform::log::Logger logger);
platform::log::Logger Logger();

platform::proc::RunResult Exec(const platform::core::Context& ctx, const platform::proc::Command& cmd);

// The failure of a run in the library's wording, "%s %w: %s": the program's
// base name, the exit error (kept as the cause, so callers can find the
// child's exit status) and the child's captured error output, trimmed and
// without a leading "Error: ". Failures to start and cancellations are
// returned as they are. Empty when the run succeeded.
platform::core::Error RunError(const platform::proc::Command& cmd, const platform::proc::RunResult& run);

}  // namespace tessold::tracing
