#include "platform/proc/command.h"

#include "platform/proc/detached.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <thread>
#include <unordered_map>

#include "platform/proc/look_path.h"
#include "platform/proc/sys_error.h"

extern char** environ;

namespace platform::proc {

using core::Error;

namespace {

constexpr size_t kChunk = 64 * 1024;

// Owns one file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Keeps our descriptors off 0-2 so that the child's dup2 onto its standard
// streams can never clobber another of them (possible when veltrane was
// started with a standard stream closed).
int AboveStdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  close(fd);
  errno = saved;
  return moved;
}

Error MakePipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return MakeSysError("pipe", "", errno);
  read_end = Fd(AboveStdio(fds[0]));
  write_end = Fd(AboveStdio(fds[1]));
  if (!read_end || !write_end) return MakeSysError("pipe", "", errno);
  return Error();
}

Error OpenDevNull(int flags, Fd& out) {
  out = Fd(AboveStdio(open("/dev/null", flags | O_CLOEXEC)));
  if (!out) return MakeSysError("open", "/dev/null", errno);
  return Error();
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool SigpipeIgnored() {
  struct sigaction current {};
  return sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// A write that cannot raise SIGPIPE on this thread: the signal is blocked
// around the call and a SIGPIPE it caused is taken back off the queue.
ssize_t WriteNoSigpipe(int fd, const char* data, size_t size, bool sigpipe_ignored) {
  if (sigpipe_ignored) return write(fd, data, size);
  sigset_t pipe_set, old_set, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t n = write(fd, data, size);
  int saved = errno;
  if (n < 0 && saved == EPIPE && !was_pending) {
    struct timespec zero {};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {}
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  errno = saved;
  return n;
}

std::string KeyOf(const std::string& entry) {
  size_t eq = entry.find('=', entry.empty() ? 0 : 1);
  return eq == std::string::npos ? entry : entry.substr(0, eq);
}

// The child's environment: inherited and added entries, the last entry for
// each key kept in place of earlier ones (as Go's exec does).
core::Result<std::vector<std::string>> BuildEnv(const Command& cmd) {
  std::vector<std::string> all;
  if (cmd.inherit_env) {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) all.emplace_back(*e);
  }
  for (const std::string& entry : cmd.env) {
    if (entry.find('\0') != std::string::npos) {
      return core::Fail("exec: environment variable contains NUL");
    }
    all.push_back(entry);
  }
  std::unordered_map<std::string, size_t> last;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].find('=') != std::string::npos) last[KeyOf(all[i])] = i;
  }
  std::vector<std::string> out;
  out.reserve(last.size());
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].empty()) continue;
    if (all[i].find('=') == std::string::npos || last[KeyOf(all[i])] == i) {
      out.push_back(std::move(all[i]));
    }
  }
  return out;
}

core::Result<std::string> ResolveProgram(const Command& cmd) {
  if (cmd.program.find('/') == std::string::npos) return LookPath(cmd.program);
  std::string path = cmd.program;
  if (path[0] != '/' && !cmd.dir.empty()) path = cmd.dir + "/" + path;
  return LookPathIn(path, "");
}

std::chrono::microseconds ToMicros(const timeval& tv) {
  return std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec);
}

// The descriptors the child gets as its standard streams, closed in the
// parent once it has started.
struct ChildFds {
  Fd stdio[3];
};

// The parent's ends of the pipes.
struct ParentFds {
  Fd input;   // write end
  Fd output;  // read end
  Fd error_output;
};

}  // namespace

Error InputWriter::Write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd_, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd fds[2] = {{fd_, POLLOUT, 0}, {stop_fd_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return MakeSysError("poll", "", errno);
      // The program has ended: nobody will read what is left.
      if (fds[1].revents & POLLIN) return MakeSysError("write", "|1", EPIPE);
      continue;
    }
    return MakeSysError("write", "|1", n < 0 ? errno : EIO);
  }
  return Error();
}

// One run of one program; lives on Run's stack.
class Runner {
 public:
  Runner(const core::Context& ctx, const Command& cmd, bool new_session = false)
      : ctx_(ctx), cmd_(cmd), new_session_(new_session) {}

  RunResult Go();
  // Starts the program (whose streams the caller set to /dev/null) and
  // leaves it to a reaping thread.
  Error Detach();

 private:
  Error Start(ParentFds& parent);
  Error SetUpChildFds(ChildFds& child, ParentFds& parent);
  void Loop(ParentFds& parent);
  // Reads what is available from fd into its sink; false at end of stream.
  bool ReadSome(int fd, const Sink& sink, std::string& captured);
  void Drain(Fd& fd, const Sink& sink, std::string& captured);
  void StartWriter(Fd fd);
  // Kills the child (once) and makes the poll loop stop waiting for the end
  // of its output, which descendants may hold open. Safe from any thread
  // until the child is reaped.
  void KillChild();

  const core::Context& ctx_;
  const Command& cmd_;
  bool new_session_ = false;
  RunResult result_;
  pid_t pid_ = -1;
  bool sigpipe_ignored_ = false;

  Fd cancel_fd_;       // readable once the context ended and the child was killed
  Fd writer_stop_fd_;  // tells the input writer the program has ended
  std::atomic<bool> killed_{false};
  std::thread writer_;
  Error writer_err_;
  Error input_err_;
  Error sink_err_;
  size_t input_offset_ = 0;
};

Error Runner::SetUpChildFds(ChildFds& child, ParentFds& parent) {
  switch (cmd_.input.kind) {
    case Input::Kind::kNull:
      if (Error err = OpenDevNull(O_RDONLY, child.stdio[0])) return err;
      break;
    case Input::Kind::kInherit: break;
    case Input::Kind::kBuffer:
    case Input::Kind::kWriter:
      if (Error err = MakePipe(child.stdio[0], parent.input)) return err;
      SetNonBlocking(parent.input.get());
      break;
  }
  const Sink* sinks[2] = {&cmd_.output, &cmd_.error_output};
  Fd* parent_ends[2] = {&parent.output, &parent.error_output};
  for (int i = 0; i < 2; ++i) {
    switch (sinks[i]->kind) {
      case Sink::Kind::kDiscard:
        if (Error err = OpenDevNull(O_WRONLY, child.stdio[i + 1])) return err;
        break;
      case Sink::Kind::kInherit: break;
      case Sink::Kind::kCapture:
      case Sink::Kind::kStream:
        if (Error err = MakePipe(*parent_ends[i], child.stdio[i + 1])) return err;
        SetNonBlocking(parent_ends[i]->get());
        // A wish, not a need: over the user's pipe quota the kernel says
        // no, and the pipe works as it is.
        if (sinks[i]->pipe_size > 0)
          (void)fcntl(parent_ends[i]->get(), F_SETPIPE_SZ, static_cast<int>(sinks[i]->pipe_size));
        break;
    }
  }
  return Error();
}

Error Runner::Start(ParentFds& parent) {
  auto path = ResolveProgram(cmd_);
  if (!path) return path.error();
  if (!cmd_.dir.empty()) {
    // Checked here so that a bad directory is told apart from a bad program.
    struct stat st;
    if (stat(cmd_.dir.c_str(), &st) != 0) return MakeSysError("chdir", cmd_.dir, errno);
    if (!S_ISDIR(st.st_mode)) return MakeSysError("chdir", cmd_.dir, ENOTDIR);
  }
  auto env = BuildEnv(cmd_);
  if (!env) return env.error();

  std::vector<char*> argv;
  argv.reserve(cmd_.args.size() + 2);
  argv.push_back(const_cast<char*>(cmd_.program.c_str()));
  for (const std::string& arg : cmd_.args) {
    if (arg.find('\0') != std::string::npos) return MakeSysError("fork/exec", *path, EINVAL);
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(env->size() + 1);
  for (std::string& entry : *env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  ChildFds child;
  if (Error err = SetUpChildFds(child, parent)) return err;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  int rc = 0;
  for (int i = 0; i < 3 && rc == 0; ++i) {
    if (child.stdio[i]) rc = posix_spawn_file_actions_adddup2(&actions, child.stdio[i].get(), i);
  }
  if (rc == 0 && !cmd_.dir.empty()) rc = posix_spawn_file_actions_addchdir_np(&actions, cmd_.dir.c_str());
  // Belt and braces over O_CLOEXEC: descriptors opened by other libraries
  // without it must not leak into the child either.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The child starts with no blocked signals and default dispositions, even
  // for SIGPIPE, which veltrane itself ignores.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
#ifdef __GLIBC__
  // glibc's sigfillset leaves out its two internal signals (32 and 33), and
  // its posix_spawn then hands them to the program as ignored dispositions
  // that survive exec. Their bits are set directly so they reach the program
  // at their default too.
  for (int sig = 32; sig <= 33; ++sig) {
    constexpr int kBits = 8 * sizeof(all.__val[0]);
    all.__val[(sig - 1) / kBits] |= 1UL << ((sig - 1) % kBits);
  }
#endif
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (new_session_) flags |= POSIX_SPAWN_SETSID;
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, flags);
  if (rc == 0) rc = posix_spawn(&pid_, path->c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return MakeSysError("fork/exec", *path, rc);
  return Error();
}

Error Runner::Detach() {
  ParentFds parent;
  if (Error err = Start(parent)) return err;
  result_.started = true;
  // Reaped by a thread of its own so that no zombie stays behind; the
  // program may well outlive the command that started it.
  std::thread([pid = pid_] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  }).detach();
  return Error();
}

void Runner::KillChild() {
  if (!killed_.exchange(true)) kill(pid_, SIGKILL);
  uint64_t one = 1;
  ssize_t ignored = write(cancel_fd_.get(), &one, sizeof one);
  (void)ignored;
}

bool Runner::ReadSome(int fd, const Sink& sink, std::string& captured) {
  for (;;) {
    ssize_t n;
    if (sink.kind == Sink::Kind::kCapture) {
      // Read straight into the result, with no intermediate copy.
      size_t old = captured.size();
      captured.resize_and_overwrite(old + kChunk, [&](char* p, size_t) {
        n = read(fd, p + old, kChunk);
        return old + static_cast<size_t>(n > 0 ? n : 0);
      });
    } else {
      char buf[kChunk];
      n = read(fd, buf, sizeof buf);
      if (n > 0 && !sink_err_) {
        try {
          sink.stream(std::string_view(buf, static_cast<size_t>(n)));
        } catch (const std::exception& e) {
          sink_err_ = core::New(std::string("output stream failed: ") + e.what());
        } catch (...) {
          sink_err_ = core::New("output stream failed");
        }
        if (sink_err_) KillChild();
      }
    }
    if (n > 0) {
      if (static_cast<size_t>(n) < kChunk) return true;  // likely empty now; let poll say
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN;  // any other error ends the stream
  }
}

void Runner::Drain(Fd& fd, const Sink& sink, std::string& captured) {
  if (!fd) return;
  // Non-blocking: stops at EAGAIN even if a grandchild keeps the pipe open.
  while (ReadSome(fd.get(), sink, captured)) {
    pollfd p = {fd.get(), POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) break;
  }
  fd.Reset();
}

void Runner::StartWriter(Fd fd) {
  writer_ = std::thread([this, fd = fd.Release()] {
    // The program may stop reading at any time; EPIPE must not become a
    // SIGPIPE for the whole process. A SIGPIPE left pending on this thread
    // goes away with it.
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
    InputWriter w(fd, writer_stop_fd_.get());
    try {
      writer_err_ = cmd_.input.writer(ctx_, w);
    } catch (const std::exception& e) {
      writer_err_ = core::New(std::string("input writer failed: ") + e.what());
    } catch (...) {
      writer_err_ = core::New("input writer failed");
    }
    close(fd);  // the program sees the end of its input
  });
}

void Runner::Loop(ParentFds& parent) {
  const std::string& data = cmd_.input.data;
  bool feeding = cmd_.input.kind == Input::Kind::kBuffer && parent.input;
  if (feeding && data.empty()) {
    parent.input.Reset();
    feeding = false;
  }
  for (;;) {
    pollfd fds[4];
    nfds_t n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (parent.output) {
      out_i = static_cast<int>(n);
      fds[n++] = {parent.output.get(), POLLIN, 0};
    }
    if (parent.error_output) {
      err_i = static_cast<int>(n);
      fds[n++] = {parent.error_output.get(), POLLIN, 0};
    }
    if (feeding) {
      in_i = static_cast<int>(n);
      fds[n++] = {parent.input.get(), POLLOUT, 0};
    }
    if (n == 0) return;
    int cancel_i = static_cast<int>(n);
    fds[n++] = {cancel_fd_.get(), POLLIN, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      return;  // cannot happen with valid descriptors; the wait below still ends the run
    }
    if (fds[cancel_i].revents & POLLIN) return;
    auto readable = [&](int i) { return i >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)); };
    if (readable(out_i) && !ReadSome(parent.output.get(), cmd_.output, result_.output)) {
      parent.output.Reset();
    }
    if (readable(err_i) && !ReadSome(parent.error_output.get(), cmd_.error_output, result_.error_output)) {
      parent.error_output.Reset();
    }
    if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
      size_t left = data.size() - input_offset_;
      ssize_t w = WriteNoSigpipe(parent.input.get(), data.data() + input_offset_, left < kChunk ? left : kChunk,
                                 sigpipe_ignored_);
      if (w > 0) input_offset_ += static_cast<size_t>(w);
      bool failed = w < 0 && errno != EAGAIN && errno != EINTR;
      if (failed) input_err_ = MakeSysError("write", "|1", errno);
      if (failed || input_offset_ == data.size()) {
        parent.input.Reset();
        feeding = false;
      }
    }
  }
}

RunResult Runner::Go() {
  if (ctx_.Done()) {
    result_.err = ctx_.Err();
    return std::move(result_);
  }
  sigpipe_ignored_ = SigpipeIgnored();
  cancel_fd_ = Fd(AboveStdio(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)));
  writer_stop_fd_ = Fd(AboveStdio(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)));
  if (!cancel_fd_ || !writer_stop_fd_) {
    result_.err = MakeSysError("eventfd", "", errno);
    return std::move(result_);
  }
  ParentFds parent;
  if (Error err = Start(parent)) {
    result_.err = err;
    return std::move(result_);
  }
  result_.started = true;

  // Kill from the cancelling thread at once, so that a program that reads
  // nothing and writes nothing still ends promptly. The pid cannot have been
  // reused: the stop below runs before the child is reaped.
  core::AfterFuncStop stop = ctx_.AfterFunc([this] { KillChild(); });
  if (cmd_.input.kind == Input::Kind::kWriter && parent.input) StartWriter(std::move(parent.input));

  Loop(parent);

  // Wait for the exit without reaping, so the pid stays ours until the
  // cancel callback can no longer run.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
  stop.Stop();
  int status = 0;
  struct rusage usage {};
  Error wait_err;
  while (wait4(pid_, &status, 0, &usage) < 0) {
    // ECHILD: someone else reaped the child (SIGCHLD ignored, or a stray
    // waitpid(-1)); its status is lost and must not pass for success.
    if (errno != EINTR) {
      wait_err = MakeSysError("wait", "", errno);
      break;
    }
  }
  result_.state = ProcessState(pid_, status, ToMicros(usage.ru_utime), ToMicros(usage.ru_stime));

  // Left early because of a kill: take what the program wrote before it
  // died, without waiting for descendants that may hold the pipes open.
  Drain(parent.output, cmd_.output, result_.output);
  Drain(parent.error_output, cmd_.error_output, result_.error_output);
  parent.input.Reset();
  if (writer_.joinable()) {
    uint64_t one = 1;
    ssize_t ignored = write(writer_stop_fd_.get(), &one, sizeof one);
    (void)ignored;
    writer_.join();
  }

  if (wait_err) {
    result_.err = wait_err;
  } else if (killed_.load() && !result_.state.Success()) {
    result_.err = sink_err_ ? sink_err_ : ctx_.Err();
  } else if (!result_.state.Success()) {
    result_.err = core::MakeError<ExitError>(
        result_.state, cmd_.error_output.kind == Sink::Kind::kCapture ? result_.error_output : std::string());
  } else if (writer_err_ && !HasErrno(writer_err_, EPIPE)) {
    result_.err = writer_err_;
  } else if (input_err_ && !HasErrno(input_err_, EPIPE)) {
    result_.err = input_err_;
  }
  return std::move(result_);
}

RunResult Run(const core::Context& ctx, const Command& cmd) {
  Runner runner(ctx, cmd);
  return runner.Go();
}

Error StartDetached(const Command& cmd) {
  Command detached = cmd;
  detached.input = Input::Null();
  detached.output = Sink::Discard();
  detached.error_output = Sink::Discard();
  core::Context ctx = core::Background();
  Runner runner(ctx, detached, true);
  return runner.Detach();
}

}  // namespace platform::proc
