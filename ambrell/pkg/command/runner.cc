#include "ambrell/pkg/command/runner.h"

#include <execinfo.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <new>

#include <fmt/format.h>

#include "ambrell/pkg/command/environment.h"
#include "ambrell/pkg/command/version.h"
#include "ambrell/pkg/config/storage.h"
#include "ambrell/pkg/formatting/table/table.h"
#include "ambrell/pkg/ht/products.h"
#include "platform/core/out_of_memory.h"
#include "platform/core/signals.h"
#include "platform/core/standard_output.h"
#include "platform/core/strings.h"
#include "platform/log/logger.h"
#include "platform/proc/process_state.h"
#include "platform/text/terminal.h"
#include "ravenlog/leveled_log.h"

namespace ambrell::command {

using platform::cli::Command;
using platform::core::Error;

namespace {

const platform::cli::FlagSet* ParsedFlags(Command& cmd) {
  if (cmd.Flags().Parsed()) return &cmd.Flags();
  for (const auto& child : cmd.Commands())
    if (const auto* found = ParsedFlags(*child)) return found;
  return nullptr;
}

std::string OrUnknown(std::string_view s) { return s.empty() ? "unknown" : std::string(s); }

void SilenceTree(Command& cmd) {
  cmd.silence_errors = true;
  cmd.silence_usage = true;
  for (const auto& child : cmd.Commands()) SilenceTree(*child);
}

std::string ProgramName() {
  std::error_code ec;
  std::string name = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
  size_t i = 0;
  while (i < name.size() && (name[i] == '_' || (name[i] >= '0' && name[i] <= '9'))) ++i;
  return name.substr(i);
}

void Absorb(int) {}

// A handler rather than SIG_IGN, which child programs would inherit.
void HandleTermination(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// The current call stack, one frame a line, innermost first.
std::string CallStack() {
  void* frames[64];
  int n = backtrace(frames, 64);
  std::string text;
  char** symbols = backtrace_symbols(frames, n);
  for (int i = 0; i < n; ++i) {
    if (symbols) {
      text += symbols[i];
    } else {
      text += fmt::format("{}", frames[i]);
    }
    text += '\n';
  }
  std::free(symbols);
  return text;
}

// An unexpected failure: logged at debug level with the stack, then one
// "Error:" line, and status 2.
int Recovered(Command& root, std::string_view failure) {
  platform::log::Event event = platform::log::Global().Debug();
  if (event.Enabled()) event.Str("recovered", failure).Str("stack", CallStack()).Msg("");
  std::ostream& err = root.ErrOrStderr();
  err << "Error: " << failure << "\n";
  err.flush();
  return 2;
}

}  // namespace

void ConfigureRoot(Command& root, std::string_view version, std::string_view commit, std::string_view date) {
  root.version = OrUnknown(version);
  SilenceTree(root);
  root.disable_auto_gen_tag = true;
  if (root.use.empty()) root.use = ProgramName();
  root.annotations[std::string(kBuildVersion)] = OrUnknown(version);
  root.annotations[std::string(kBuildCommit)] = OrUnknown(commit);
  root.annotations[std::string(kBuildDate)] = OrUnknown(date);
  root.annotations[std::string(kToolchainVersion)] = __VERSION__;
  root.annotations[std::string(kToolchainPlatform)] = "linux/" +
#if defined(__x86_64__)
                                                      std::string("amd64");
#elif defined(__aarch64__)
                                                      std::string("arm64");
#else
                                                      std::string("unknown");
#endif
  root.annotations[std::string(kToolchainCompiler)] = "g++";
  AddVersionCommand(root);
  AddEnvironmentVariablesHelp(root);
}

platform::log::Logger NewProcessLogger(Command& root, const platform::core::Environment& env) {
  // Standard error keeps its descriptor so that terminals get the console form.
  return ravenlog::NewLeveledLog(ParsedFlags(root), platform::log::ToStream(root.ErrOrStderr()), env);
}

namespace {

bool StandardOutputLost() { return std::cout.fail() || std::ferror(stdout) != 0; }

// The printers' error for a stream that refused a write.
bool IsWriteError(const Error& err) {
  const std::string text = err.Message();
  return text == "write error" || text.ends_with(": write error");
}

}  // namespace

int Result(Command& root, const Error& err) {
  if (!err) return 0;
  // A fault of the program found while it ran ends as an unexpected failure.
  if (const auto* fault = platform::core::As<formatting::table::UnexpectedError>(err)) {
    return Recovered(root, fault->Message());
  }
  // So is running out of memory, which a reader reports as an error.
  if (platform::core::Is(err, platform::core::kErrOutOfMemory)) return Recovered(root, err.Message());
  if (const auto* exit = platform::core::As<ExitStatusError>(err)) {
    root.ErrOrStderr() << "Error: " << exit->Message() << "\n";
    root.ErrOrStderr().flush();
    return exit->exit_code();
  }
  if (platform::core::Is(err, platform::core::kErrCanceled)) return 0;
  // The configuration file did not load and was left as it is; the load
  // failure was printed when the command began, so it is not printed again.
  if (platform::core::As<ambrell::config::NotSavedError>(err)) return 1;
  std::ostream& out = root.ErrOrStderr();
  if (const auto* child = platform::core::As<ChildProgramError>(err)) {
    out << child->error_output();
    out.flush();
    return child->exit_code();
  }
  if (const auto* exit = platform::core::As<platform::proc::ExitError>(err)) {
    // A child whose error stream was captured has said nothing to the user
    // yet: its words are the only explanation of the failure.
    const std::string& said = exit->error_output();
    out << said;
    // Which of the program's steps ran the child ("git fetch: exit status
    // 128") is told as well, unless the error already repeats the child's
    // words, as a failed kubectl run's does.
    std::string text = err.Message();
    std::string_view words = platform::core::TrimSpace(said);
    if (words.starts_with("Error: ")) words.remove_prefix(7);
    if (!words.empty() && text != exit->Message() && text.find(words) == std::string::npos) {
      out << "Error: " << text << "\n";
    }
    out.flush();
    const auto& state = exit->state();
    return state.Exited() ? state.ExitCode() : -1;
  }
  // A write to standard output that failed is reported once, with its
  // reason, when the output is flushed (FlushOutput): the printer's own
  // "write error" would only say the same without it.
  if (StandardOutputLost() && IsWriteError(err)) return 1;
  // The message may carry a service's words: on a terminal they must not
  // drive it.
  std::string message = err.Message();
  if (platform::text::IsTerminal(out)) message = platform::text::EscapeControls(message);
  out << "Error: " << message << "\n";
  out.flush();
  return 1;
}

int Execute(platform::core::Context ctx, Command& root) {
  try {
    {
      // The program's own names; one that is not a product token is a
      // defect of the program, reported as an unexpected failure.
      ht::Products products;
      if (platform::core::Status st = products.Add(root.Name(), root.version)) return Recovered(root, st.Message());
    }
    ctx = ht::WithUserAgent(ctx, root.Name(), root.version);
    auto signals = platform::core::TerminationContext();
    platform::core::CancelFunc stop_signals = [] {};
    if (signals) {
      // The command's context ends with the first interrupt or termination;
      // later ones are absorbed while the command winds down, and get their
      // default action again once the execution has returned.
      auto [child, cancel] = platform::core::WithCancel(ctx);
      auto after = signals->AfterFunc([cancel] {
        HandleTermination(Absorb);
        cancel();
      });
      ctx = child;
      stop_signals = [after, cancel]() mutable {
        if (!after.Stop()) HandleTermination(SIG_DFL);
        cancel();
      };
    }
    root.SetContext(ctx);
    Error err = root.Execute();
    int status = Result(root, err);
    stop_signals();
    return status;
  } catch (const std::bad_alloc&) {
    return Recovered(root, "out of memory");
  } catch (const std::exception& e) {
    return Recovered(root, e.what());
  } catch (...) {
    return Recovered(root, "unknown failure");
  }
}

int FlushOutput(int status) {
  // A closed pipe never gets here: the write that meets it ends the
  // process as SIGPIPE would (platform/core/standard_output.h).
  std::cout.flush();
  bool lost = std::cout.fail() || std::fflush(stdout) != 0 || std::ferror(stdout);
  if (lost) {
    // Output that never arrived (a full disk) fails the run, although the
    // command's own work is done.
    std::string reason = platform::core::StandardOutputError();
    std::cerr << "Error: write error on standard output" << (reason.empty() ? "" : ": " + reason) << "\n";
    if (status == 0) status = 1;
  }
  std::cerr.flush();
  return status;
}

void ExecuteMain(platform::core::Context ctx, Command& root, LogSetup setup_logs, const std::function<void()>& settle) {
  platform::cli::OnInitialize([&root, setup_logs = std::move(setup_logs)] { setup_logs(root); });
  int status = Execute(std::move(ctx), root);
  if (settle) settle();
  std::exit(FlushOutput(status));
}

}  // namespace ambrell::command
