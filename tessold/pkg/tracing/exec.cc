/*
 * Runs external programs and, when trace logging is on, writes one record of each run to a logger
 * shared by the whole process. SetLogger and Logger reach that logger under one mutex, and Exec
 * works on a copy taken after the program has ended. RunError is separate from the logging and
 * turns a finished run into an error message for the caller.
 */
#include "tessold/pkg/tracing/exec.h"

#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "platform/core/strings.h"
#include "platform/log/level.h"
#include "platform/url/path.h"

namespace tessold::tracing {

namespace log = platform::log;
namespace proc = platform::proc;

namespace {

// A static inside a function is built on first use, so the mutex is ready even for calls during
// static initialisation.
std::mutex& Mutex() {
  static std::mutex mu;
  return mu;
}
log::Logger& Current() {
  static log::Logger logger;  // writes nothing
  return logger;
}

}  // namespace

void SetLogger(log::Logger logger) {
  std::lock_guard lock(Mutex());
  Current() = std::move(logger);
}

log::Logger Logger() {
  std::lock_guard lock(Mutex());
  // The copy is made while the lock is held, so callers log without holding it.
  return Current();
}

proc::RunResult Exec(const platform::core::Context& ctx, const proc::Command& cmd) {
  auto start = std::chrono::steady_clock::now();
  proc::RunResult result = proc::Run(ctx, cmd);
  log::Logger logger = Logger();
  // This comes before the record is built, so a run without tracing pays nothing for it.
  if (!logger.Enabled(log::kTrace)) return result;
  // One record per run, written once the run has ended.
  auto total = std::chrono::steady_clock::now() - start;
  int code = result.started ? result.state.ExitCode() : -1;
  logger.Trace()
      .Object("execRequest",
              [&](log::Fields& f) {
                f.Str("path", cmd.program);
                platform::value::List args;
                args.emplace_back(cmd.program);
                for (const std::string& a : cmd.args) args.emplace_back(a);
                f.Any("args", platform::value::Value(std::move(args)));
                f.Str("dir", cmd.dir);
              })
      .Object("execResponse",
              [&](log::Fields& f) {
                // A program that never started has no process state to read, so the response stays
                // empty and the exit code is -1.
                if (!result.started) return;
                f.Int("pid", result.state.pid());
                f.Dur("totalTime", total);
                f.Dur("userTime", result.state.UserTime());
                f.Dur("systemTime", result.state.SystemTime());
                f.Int("exitStatus", code);
              })
      .Msg("Exit Code: " + std::to_string(code));
  return result;
}

platform::core::Error RunError(const proc::Command& cmd, const proc::RunResult& run) {
  namespace core = platform::core;
  // Only an exit error gets the new wording; a null error, for a successful run, also leaves here.
  if (!run.err || core::As<proc::ExitError>(run.err) == nullptr) return run.err;
  std::string_view text = core::TrimSpace(run.error_output);
  // Trimming first lets the prefix be found after leading blanks: "\n Error: no chart\n" becomes
  // "no chart".
  if (text.starts_with("Error: ")) text.remove_prefix(7);
  return core::WithCause(fmt::format("{} {}: {}", platform::url::path::Base(cmd.program), run.err.Message(), text),
                         run.err);
}

}  // namespace tessold::tracing
