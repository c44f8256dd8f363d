#include "tessold/pkg/tracing/exec.h"

#include <chrono>
#include <mutex>

#include "platform/log/level.h"

namespace tessold::tracing {

namespace log = platform::log;
namespace proc = platform::proc;

namespace {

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
  return Current();
}

proc::RunResult Exec(const platform::core::Context& ctx, const proc::Command& cmd) {
  log::Logger logger = Logger();
  bool tracing = logger.Enabled(log::kTrace);
  if (tracing) {
    logger.Trace()
        .Object("execRequest",
                [&](log::Fields& f) {
                  f.Str("path", cmd.program);
                  std::string args;
                  platform::value::List list;
                  for (const std::string& a : cmd.args) list.emplace_back(a);
                  f.Any("args", platform::value::Value(std::move(list)));
                  f.Str("dir", cmd.dir);
                })
        .Send();
  }
  auto start = std::chrono::steady_clock::now();
  proc::RunResult result = proc::Run(ctx, cmd);
  if (tracing) {
    auto total = std::chrono::steady_clock::now() - start;
    int code = result.started ? result.state.ExitCode() : -1;
    logger.Trace()
        .Object("execResponse",
                [&](log::Fields& f) {
                  f.Int("pid", result.state.pid());
                  f.Dur("totalTime", total);
                  f.Dur("userTime", result.state.UserTime());
                  f.Dur("systemTime", result.state.SystemTime());
                  f.Int("exitCode", code);
                })
        .Msg("Exit Code: " + std::to_string(code));
  }
  return result;
}

}  // namespace tessold::tracing
