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

}  // namespace tessold::tracing
