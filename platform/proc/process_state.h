// How a child program ended, and the error for a program that failed.
//
// ProcessState tells a normal exit (with its code) from death by a signal and
// carries the CPU time the program used. Its text is Go's: "exit status 1",
// "signal: killed", "signal: segmentation fault (core dumped)".
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/core/error.h"

namespace platform::proc {

class ProcessState {
 public:
  // The state of a program that never started: neither exited nor signalled.
  ProcessState() = default;
  ProcessState(pid_t pid, int wait_status, std::chrono::microseconds user, std::chrono::microseconds system)
      : pid_(pid), ended_(true), status_(wait_status), user_(user), system_(system) {}

  pid_t pid() const { return pid_; }
  bool Exited() const;
  // The exit code, or -1 if the program did not exit normally.
  int ExitCode() const;
  // The signal that ended the program, if one did.
  std::optional<int> Signal() const;
  bool CoreDumped() const;
  bool Success() const { return Exited() && ExitCode() == 0; }
  std::chrono::microseconds UserTime() const { return user_; }
  std::chrono::microseconds SystemTime() const { return system_; }
  std::string String() const;

 private:
  pid_t pid_ = 0;
  bool ended_ = false;  // false for a program that never started
  int status_ = 0;
  std::chrono::microseconds user_{0};
  std::chrono::microseconds system_{0};
};

// A program that ran but did not succeed, with what it wrote to its error
// stream when that stream was captured (empty otherwise), so that whoever
// ends the process on this failure can show the program's own words.
class ExitError final : public core::ErrorBase {
 public:
  explicit ExitError(ProcessState state, std::string error_output = {})
      : state_(state), error_output_(std::move(error_output)) {}
  std::string Message() const override { return state_.String(); }
  const ProcessState& state() const { return state_; }
  int ExitCode() const { return state_.ExitCode(); }
  const std::string& error_output() const { return error_output_; }

 private:
  ProcessState state_;
  std::string error_output_;
};

// Go's name for a signal ("killed", "terminated"), or "signal N".
std::string SignalName(int signal);

}  // namespace platform::proc
