// Running a child program by argument list, never through a shell.
//
// Run starts the program (found on $PATH unless its name has a slash), feeds
// its standard input, collects its standard output and error concurrently in
// one poll loop (so a program that fills both pipes never deadlocks), and
// waits for it. When the context ends first the program is killed with
// SIGKILL and Run reports the context's error.
//
//   Command cmd{.program = "kubectl", .args = {"apply", "-f", "-"}};
//   cmd.input = Input::FromString(manifest);
//   RunResult r = Run(ctx, cmd);
//   if (r.err) return Wrap(r.err, "kubectl apply: " + r.error_output);
//
// Every descriptor veltrane opens is close-on-exec, and the child also closes
// any other descriptor above 2, so it sees only its three standard streams.
// Writing to a program that stopped reading yields EPIPE, never SIGPIPE.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/context.h"
#include "platform/core/error.h"
#include "platform/proc/process_state.h"

namespace platform::proc {

// Handed to an input writer: writes reach the program's standard input.
class InputWriter {
 public:
  // Writes all of data, waiting while the pipe is full. Fails with EPIPE
  // ("write |1: broken pipe") once the program has closed its input or ended.
  core::Error Write(std::string_view data);

 private:
  friend class Runner;
  InputWriter(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {}
  int fd_;
  int stop_fd_;
};

// Where the program's standard input comes from.
struct Input {
  enum class Kind { kNull, kInherit, kBuffer, kWriter };
  using Writer = std::function<core::Error(const core::Context&, InputWriter&)>;

  static Input Null() { return {}; }  // /dev/null
  static Input Inherit() { return {.kind = Kind::kInherit}; }
  static Input FromString(std::string data) { return {.kind = Kind::kBuffer, .data = std::move(data)}; }
  // writer runs on its own thread while the program runs; the input closes
  // when it returns. An EPIPE it returns is not an error of the run (the
  // program simply did not want more input), any other error is. Run waits
  // for writer to return, so a writer with work of its own to do should
  // watch the context it is given.
  static Input FromWriter(Writer writer) { return {.kind = Kind::kWriter, .writer = std::move(writer)}; }

  Kind kind = Kind::kNull;
  std::string data;
  Writer writer;
};

// Where the program's standard output or error goes.
struct Sink {
  enum class Kind { kDiscard, kCapture, kInherit, kStream };
  using Stream = std::function<void(std::string_view)>;

  static Sink Discard() { return {.kind = Kind::kDiscard}; }  // /dev/null
  static Sink Capture() { return {}; }                        // into RunResult
  static Sink Inherit() { return {.kind = Kind::kInherit}; }  // veltrane's own stream
  // stream is called with each chunk as it arrives, on the thread in Run.
  static Sink StreamTo(Stream stream) { return {.kind = Kind::kStream, .stream = std::move(stream)}; }

  Kind kind = Kind::kCapture;
  Stream stream;
  // For kCapture and kStream: the pipe's capacity to ask for (0 keeps the
  // system's 64 KB). A program that writes megabytes at once then waits
  // for a few reads instead of one per 64 KB, each a round trip through
  // the scheduler. Not granted when the system refuses it.
  size_t pipe_size = 0;
};

struct Command {
  // A name looked up on $PATH, or a path (relative paths are taken from dir).
  std::string program;
  // The arguments after the program name.
  std::vector<std::string> args;
  // The working directory; empty for veltrane's own.
  std::string dir;
  // Start from veltrane's environment (true) or from nothing (false)...
  bool inherit_env = true;
  // ...then apply these "KEY=value" entries; a later entry for a key wins.
  std::vector<std::string> env;
  Input input;
  Sink output;
  Sink error_output;
};

struct RunResult {
  // Empty on success. Otherwise: the failure to start (an ExecError or a
  // SysError), the context's error if it ended the program, an ExitError,
  // or the input writer's error.
  core::Error err;
  bool started = false;
  ProcessState state;        // valid when started
  std::string output;        // captured standard output
  std::string error_output;  // captured standard error
};

RunResult Run(const core::Context& ctx, const Command& cmd);

}  // namespace platform::proc
