#include "pkg/command/startup.h"

#include <cstdio>
#include <cstdlib>

#include "ambrell/pkg/authorization/token_error_logging.h"
#include "ambrell/pkg/command/environment.h"
#include "ambrell/pkg/logs/access_log.h"
#include "benchvale-controller/defaults.h"
#include "benchvale-controller/pkg/controllers/metrics.h"
#include "platform/cli/command.h"
#include "platform/core/allocator.h"
#include "platform/core/defect.h"
#include "platform/core/signals.h"
#include "platform/core/standard_output.h"
#include "platform/log/level.h"
#include "platform/log/logger.h"
#include "platform/text/terminal.h"
#include "ravenlog/level.h"
#include "ravenlog/leveled_log.h"
#include "tessold/pkg/tracing/exec.h"
#include "veltrane-agent/pkg/metrics/metrics.h"

namespace veltrane::command {

Program Start(platform::core::Environment env) {
  // Before any thread starts: page after page of a listing is read into
  // memory freed by the page before, not into pages the kernel must fault
  // in again.
  platform::core::KeepFreedMemory();
  // First of all: an interrupt or termination while the rest of the start
  // runs (building the tree takes a while under the sanitizers) ends the
  // command as the program's own handling ends it, not by the default
  // action. The runner's execution takes the same context.
  (void)platform::core::TerminationContext();
  (void)platform::core::IgnoreSigpipe();
  // Standard output reaches a pipe record by record, not held to the end.
  platform::core::UseStandardOutputBuffer();
  platform::cli::GlobalSettings().enable_traverse_run_hooks = true;
  // Before anything logs: Unix-millisecond times and the program's level
  // names, access records naming the request's identifier, and refusals
  // of the token endpoint logged as the endpoint's answer.
  ravenlog::Init();
  ambrell::logs::InstallRequestIDLookup();
  ambrell::authorization::InstallTokenErrorLogging();
  // The registry marks the variables that are set in the root help.
  ambrell::command::Environment().SetEnvironment(env);
  // Colours of text written for a terminal follow the same rules as the
  // logger's console.
  platform::text::SetColorsAllowed(!ravenlog::NoColorEnv(env));

  platform::cli::OnInitialize([env] { benchvale_controller::UpdateDefaults(env); });
  // The agent's metric definitions exist before any command runs; making
  // them is a few allocations, done only when a command is about to run.
  platform::cli::OnInitialize([] { (void)veltrane_agent::metrics::Register(); });
  // The experiment controller's metrics are registered the same way; their
  // names are fixed, so a refusal is a fault of the program itself and
  // nothing may run after it.
  platform::cli::OnInitialize([] {
    if (auto registered = benchvale_controller::controllers::Register(); !registered) {
      platform::core::Defect(registered.error().Message());
    }
  });

  Program program = NewForRun(std::move(env));
  platform::log::SetGlobalLevel(LogGate(program.mode));
  return program;
}

ambrell::command::LogSetup LogSetup(const Program& program) {
  const CLI* cli = program.cli.get();
  return [cli](platform::cli::Command& root) {
    platform::log::Logger logger = ambrell::command::NewProcessLogger(root, cli->environment);
    platform::log::SetGlobal(logger);
    platform::log::SetDefaultContextLogger(logger);
    // Trace mode is whatever lets trace events through, as for the
    // transport chain's layers.
    if (logger.Enabled(platform::log::kTrace)) tessold::tracing::SetLogger(logger);
  };
}

}  // namespace veltrane::command
