// The start and the end of every process: the runner executes the command
// tree, turns its outcome into the exit status, and catches unexpected
// failures; ConfigureRoot stamps the build values on the root command.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/cli/command.h"
#include "platform/core/context.h"
#include "platform/core/environment.h"
#include "platform/core/error.h"
#include "platform/log/logger.h"

namespace ambrell::command {

// A child program that ran and failed, with what it wrote to its error
// stream: the runner copies that output and exits with the child's status
// instead of printing an "Error:" line.
class ChildProgramError final : public platform::core::ErrorBase {
 public:
  ChildProgramError(int exit_code, std::string error_output)
      : exit_code_(exit_code), error_output_(std::move(error_output)) {}
  std::string Message() const override { return "exit status " + std::to_string(exit_code_); }
  // -1 when the child's final state is unknown.
  int exit_code() const { return exit_code_; }
  const std::string& error_output() const { return error_output_; }

 private:
  int exit_code_;
  std::string error_output_;
};

// A failure that must end the process with a status of its own, after an
// "Error:" line with the message: a gate that an interrupt stopped reports
// 130 or 143, so that a pipeline never reads the cancelled gate as passed.
class ExitStatusError final : public platform::core::ErrorBase {
 public:
  ExitStatusError(int exit_code, std::string message) : exit_code_(exit_code), message_(std::move(message)) {}
  std::string Message() const override { return message_; }
  int exit_code() const { return exit_code_; }

 private:
  int exit_code_;
  std::string message_;
};

// Build values written by ConfigureRoot; "BuildCommit" and "BuildDate" are
// read back by the version templates.
inline constexpr std::string_view kBuildVersion = "BuildVersion";
inline constexpr std::string_view kBuildCommit = "BuildCommit";
inline constexpr std::string_view kBuildDate = "BuildDate";
inline constexpr std::string_view kToolchainVersion = "ToolchainVersion";
inline constexpr std::string_view kToolchainPlatform = "ToolchainPlatform";
inline constexpr std::string_view kToolchainCompiler = "ToolchainCompiler";

// Prepares the root: version, silenced framework errors, no generator
// footer, use line, build annotations and the version command.
void ConfigureRoot(platform::cli::Command& root, std::string_view version, std::string_view commit,
                   std::string_view date);

// The process logger, built from the flags the execution parsed and the
// variables of env (ravenlog::NewLeveledLog), writing to the root's error
// stream.
platform::log::Logger NewProcessLogger(platform::cli::Command& root, const platform::core::Environment& env);

// The log set-up of an execution: given the root, makes the process logger
// and installs it. The program's start-up step supplies it, since it is
// the one writer of the process-wide logger.
using LogSetup = std::function<void(platform::cli::Command& root)>;

// The exit status for an execution error, printing what the status needs
// (an "Error:" line, or a child's captured error output) to err.
int Result(platform::cli::Command& root, const platform::core::Error& err);

// Runs the tree with the root context and returns the exit status: the
// product tokens and signal cancellation are added to ctx (the first
// interrupt or termination cancels it, later ones are absorbed until the
// execution returns), and an unexpected failure is caught and gives 2.
int Execute(platform::core::Context ctx, platform::cli::Command& root);

// Flushes standard output and error. Output that could not be written
// (a full disk) gives an "Error:" line with the system's reason and turns a
// status of 0 into 1; a closed pipe has ended the process before.
int FlushOutput(int status);

// Registers setup_logs as an initialiser of the execution, runs Execute,
// then ends the process with its status, flushed by FlushOutput. settle,
// when given, runs first: what other threads still do must end before the
// exit's clean-up of the libraries they use begins.
[[noreturn]] void ExecuteMain(platform::core::Context ctx, platform::cli::Command& root, LogSetup setup_logs,
                              const std::function<void()>& settle = {});

}  // namespace ambrell::command
