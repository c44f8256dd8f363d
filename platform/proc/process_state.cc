/*
 * Decodes a wait status into an exit code, a signal and a readable message. The accessors check
 * ended_ first, because a zero status would otherwise read as a successful exit.
 */
#include "platform/proc/process_state.h"

#include <sys/wait.h>

#include <array>
#include <string_view>

namespace platform::proc {

std::string SignalName(int signal) {
  // Indexed by Linux signal number, so the order is fixed: entry 9 is "killed", entry 15
  // "terminated".
  static constexpr std::array<std::string_view, 32> kNames = {
      "",
      "hangup",
      "interrupt",
      "quit",
      "illegal instruction",
      "trace/breakpoint trap",
      "aborted",
      "bus error",
      "floating point exception",
      "killed",
      "user defined signal 1",
      "segmentation fault",
      "user defined signal 2",
      "broken pipe",
      "alarm clock",
      "terminated",
      "stack fault",
      "child exited",
      "continued",
      "stopped (signal)",
      "stopped",
      "stopped (tty input)",
      "stopped (tty output)",
      "urgent I/O condition",
      "CPU time limit exceeded",
      "file size limit exceeded",
      "virtual timer expired",
      "profiling timer expired",
      "window changed",
      "I/O possible",
      "power failure",
      "bad system call",
  };
  // Zero, negative and large numbers fall through to the numeric form, such as "signal 34".
  if (signal > 0 && signal < static_cast<int>(kNames.size())) return std::string(kNames[signal]);
  return "signal " + std::to_string(signal);
}

bool ProcessState::Exited() const { return ended_ && WIFEXITED(status_); }

// -1 covers both a program that has not ended and one ended by a signal.
int ProcessState::ExitCode() const { return Exited() ? WEXITSTATUS(status_) : -1; }

std::optional<int> ProcessState::Signal() const {
  if (ended_ && WIFSIGNALED(status_)) return WTERMSIG(status_);
  return std::nullopt;
}

bool ProcessState::CoreDumped() const { return Signal() && WCOREDUMP(status_); }

std::string ProcessState::String() const {
  std::string out;
  if (!ended_) return out;
  if (WIFEXITED(status_)) {
    out = "exit status " + std::to_string(WEXITSTATUS(status_));
  } else if (WIFSIGNALED(status_)) {
    out = "signal: " + SignalName(WTERMSIG(status_));
  }
  // Gives, for example, "signal: segmentation fault (core dumped)".
  if (CoreDumped()) out += " (core dumped)";
  return out;
}

}  // namespace platform::proc
