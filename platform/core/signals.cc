#include "platform/core/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/core/ascii.h"

namespace platform::core {

namespace {

int g_signal_pipe_write = -1;
std::atomic<bool> g_terminated{false};

// Only async-signal-safe calls: write one byte naming the signal and keep
// errno as the interrupted code left it.
extern "C" void OnTerminationSignal(int sig) {
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(sig);
  ssize_t n = write(g_signal_pipe_write, &byte, 1);
  (void)n;
  errno = saved;
}

Error ErrnoError(const char* what) { return New(std::string(what) + ": " + LowerFirstAscii(std::strerror(errno))); }

Result<Context> Install() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Fail(ErrnoError("signal pipe"));
  // A full pipe must never block the handler; one byte is enough anyway.
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  g_signal_pipe_write = fds[1];

  auto [ctx, cancel] = WithCancelCause(Background());
  int read_fd = fds[0];
  std::thread([read_fd, cancel = cancel] {
    unsigned char byte = 0;
    for (;;) {
      ssize_t n = read(read_fd, &byte, 1);
      if (n == 1) break;
      if (n < 0 && errno == EINTR) continue;
      return;  // the pipe failed; nothing can arrive any more
    }
    g_terminated.store(true);
    cancel(MakeError<SignalError>(byte));
  }).detach();

  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND gives the second signal of a kind its default action.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int sig : {SIGINT, SIGTERM}) {
    if (sigaction(sig, &action, nullptr) != 0) return Fail(ErrnoError("installing signal handler"));
  }
  return ctx;
}

}  // namespace

std::string SignalError::Message() const {
  switch (signal_) {
    case SIGINT: return "interrupt";
    case SIGTERM: return "terminated";
    default: return "signal " + std::to_string(signal_);
  }
}

Error IgnoreSigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGPIPE, &action, nullptr) != 0) return ErrnoError("ignoring sigpipe");
  return Error();
}

bool TerminationRequested() { return g_terminated.load(); }

Result<Context> TerminationContext() {
  static std::mutex mu;
  static Result<Context>* installed = nullptr;
  std::lock_guard lock(mu);
  if (installed == nullptr) installed = new Result<Context>(Install());
  return *installed;
}

}  // namespace platform::core
