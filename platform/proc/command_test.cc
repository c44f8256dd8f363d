/*
 * Runs real programs such as cat, sh, sleep and grep through Run and compares error text, exit
 * state and output with exact expectations, then checks LookPathIn against directories made for
 * the test. A test builds a Command, often with Sh, and inspects the RunResult. Runs that end
 * early are timed against a child that sleeps ten seconds, so waiting for it shows up as a
 * failure. Tests that change the SIGPIPE action, the signal mask or the working directory restore
 * it before asserting on results, since a failed ASSERT leaves the test at once.
 */
#include "platform/proc/command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/core/temp_dir.h"
#include "platform/proc/look_path.h"
#include "platform/proc/sys_error.h"

namespace platform::proc {
namespace {

using core::Background;
using core::Error;
using namespace std::chrono_literals;

// The script is a single argument to -c, so the shell and not Run interprets its quotes,
// redirections and $$.
Command Sh(std::string script) { return Command{.program = "/bin/sh", .args = {"-c", std::move(script)}}; }

TEST(Run, EchoesInputThroughCat) {
  // 3 MiB is far more than a pipe holds, so cat blocks on its output unless Run drains that while
  // still feeding the input.
  std::string big(3 << 20, '\0');
  // i * 7 repeats every 256 bytes and i / 4096 shifts the pattern by one per 4 KB: byte 0 is 0,
  // byte 4096 is 28672 + 1, which is 1 modulo 256. A dropped or repeated block therefore changes
  // the content, and NUL and high bytes are covered too.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  Command cmd{.program = "cat"};
  cmd.input = Input::FromString(big);
  RunResult r = proc::Run(Background(), cmd);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.state.Success());
  EXPECT_EQ(r.state.ExitCode(), 0);
  EXPECT_EQ(r.output.size(), big.size());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of binary data.
  EXPECT_TRUE(r.output == big);
  EXPECT_TRUE(r.error_output.empty());
}

TEST(Run, ExitStatusAndSignalsAreToldApart) {
  // $$ is the shell's own pid, so the shell itself dies of the signal. Were only a child of the
  // shell killed, the shell would exit normally with 128 plus the signal number, such as 143 for
  // SIGTERM.
  struct Case {
    Command cmd;
    std::string message;
    int exit_code;
    std::optional<int> signal;
  } cases[] = {
      {Command{.program = "false"}, "exit status 1", 1, std::nullopt},
      {Sh("exit 3"), "exit status 3", 3, std::nullopt},
      {Sh("kill -TERM $$"), "signal: terminated", -1, SIGTERM},
      {Sh("kill -KILL $$"), "signal: killed", -1, SIGKILL},
  };
  for (const Case& c : cases) {
    RunResult r = proc::Run(Background(), c.cmd);
    ASSERT_TRUE(r.err) << c.message;
    EXPECT_EQ(r.err.Message(), c.message);
    const auto* exit = core::As<ExitError>(r.err);
    ASSERT_NE(exit, nullptr) << c.message;
    EXPECT_EQ(exit->ExitCode(), c.exit_code);
    EXPECT_EQ(r.state.Signal(), c.signal);
    EXPECT_FALSE(r.state.Success());
  }
}

TEST(Run, ExitErrorKeepsOnlyACapturedErrorStream) {
  // The script is the same in each case and only the sink differs, so the text in the ExitError
  // can come from nothing but capturing.
  const struct {
    Sink sink;
    std::string kept;
  } cases[] = {{Sink::Capture(), "no config\n"}, {Sink::Discard(), ""}, {Sink::StreamTo([](std::string_view) {}), ""}};
  for (const auto& c : cases) {
    Command cmd = Sh("echo 'no config' >&2; exit 2");
    cmd.error_output = c.sink;
    RunResult r = proc::Run(Background(), cmd);
    const auto* exit = core::As<ExitError>(r.err);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->error_output(), c.kept);
  }
}

TEST(Run, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // The order matters: a reader that drained standard output to its end first would hang once the
  // 4 MB filled the error pipe, with the program still holding its output open. The two output
  // parts add up to 8,000,000 bytes.
  RunResult r = proc::Run(Background(), Sh("head -c 5000000 /dev/zero; head -c 4000000 /dev/zero >&2; "
                                           "head -c 3000000 /dev/zero"));
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.output.size(), 8000000u);
  EXPECT_EQ(r.error_output.size(), 4000000u);
}

TEST(Run, ACapturedStreamGetsThePipeCapacityAskedFor) {
  // F_GETPIPE_SZ, as the program sees its own standard output.
  auto size_seen = [](size_t asked) {
    Command cmd{.program = "python3", .args = {"-c", "import fcntl; print(fcntl.fcntl(1, 1032))"}};
    cmd.output = Sink::Capture();
    cmd.output.pipe_size = asked;
    RunResult r = proc::Run(Background(), cmd);
    // A lambda that returns a value cannot use ASSERT_*, which returns void from the enclosing
    // function.
    EXPECT_FALSE(r.err) << r.err.Message();
    return r.output;
  };
  EXPECT_EQ(size_seen(0), "65536\n");
  // A host whose pipe size limit is below 1 MiB fails this expectation.
  EXPECT_EQ(size_seen(1 << 20), "1048576\n");
}

TEST(Run, ProgramThatIgnoresItsInputIsNoError) {
  // SIGPIPE is deliberately left at its default in this test binary: a
  // write to the closed pipe must come back as EPIPE, not kill the test.
  struct sigaction current {};
  // A null new action only reads the current one.
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
  // With SIGPIPE ignored, EPIPE would come back whatever Run does, and the test would prove
  // nothing.
  ASSERT_NE(current.sa_handler, SIG_IGN);
  Command cmd{.program = "true"};
  // 16 MiB cannot fit in the pipe, so input is still left to write when the program exits.
  cmd.input = Input::FromString(std::string(16 << 20, 'x'));
  RunResult r = proc::Run(Background(), cmd);
  EXPECT_FALSE(r.err) << r.err.Message();

  // Set on the writer's thread and read here only after Run has returned, which waits for the
  // writer, so no lock is needed.
  Error seen;
  Command streamed{.program = "true"};
  streamed.input = Input::FromWriter([&](const core::Context&, InputWriter& w) {
    std::string chunk(1 << 16, 'y');
    // Up to 64 MiB in 64 KB chunks. If no write failed, seen would stay empty and the assertion
    // after the run would catch it.
    for (int i = 0; i < 1024; ++i) {
      if (Error err = w.Write(chunk)) {
        // Run drops an EPIPE from the writer, so this copy is the only way to look at the error.
        seen = err;
        return err;
      }
    }
    return Error();
  });
  r = proc::Run(Background(), streamed);
  EXPECT_FALSE(r.err) << r.err.Message();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen.Message(), "write |1: broken pipe");
  EXPECT_TRUE(HasErrno(seen, EPIPE));
}

TEST(Run, StreamsInputAndOutput) {
  Command cmd{.program = "cat"};
  cmd.input = Input::FromWriter([](const core::Context&, InputWriter& w) {
    // The lines come to 208,890 bytes, more than a default pipe holds at once.
    for (int i = 0; i < 20000; ++i) {
      if (Error err = w.Write("line " + std::to_string(i) + "\n")) return err;
    }
    return Error();
  });
  std::string streamed;
  // Plain variables are enough, as the callback runs on the thread that called Run.
  size_t calls = 0;
  cmd.output = Sink::StreamTo([&](std::string_view chunk) {
    streamed.append(chunk);
    ++calls;
  });
  RunResult r = proc::Run(Background(), cmd);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_TRUE(r.output.empty());
  // Chunk boundaries depend on timing, so only the joined content is exact, not the number of
  // calls.
  EXPECT_GT(calls, 0u);
  std::string want;
  for (int i = 0; i < 20000; ++i) want += "line " + std::to_string(i) + "\n";
  EXPECT_TRUE(streamed == want);

  Command failing{.program = "cat"};
  // Returning closes cat's input and cat ends successfully, so the error reported can only be the
  // writer's.
  failing.input = Input::FromWriter([](const core::Context&, InputWriter&) { return core::New("source broke"); });
  EXPECT_EQ(proc::Run(Background(), failing).err.Message(), "source broke");
}

TEST(Run, CancellationKillsTheProgram) {
  // Cancelled from the output stream once the program is known to run.
  auto [ctx, cancel] = core::WithCancel(Background());
  // exec replaces the shell with sleep, so SIGKILL hits the sleeping process itself and no
  // grandchild is left holding the pipe.
  Command cmd = Sh("echo ready; exec sleep 10");
  cmd.output = Sink::StreamTo([&, cancel = cancel](std::string_view chunk) {
    if (chunk.find("ready") != std::string_view::npos) cancel();
  });
  auto start = std::chrono::steady_clock::now();
  RunResult r = proc::Run(ctx, cmd);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(r.err, core::kErrCanceled);
  EXPECT_EQ(r.state.Signal(), SIGKILL);

  // A deadline ends a program that neither reads nor writes, with its
  // streams not even piped.
  auto [timed, cancel_timed] = core::WithTimeout(Background(), 100ms);
  Command quiet{.program = "sleep", .args = {"10"}};
  quiet.output = Sink::Discard();
  quiet.error_output = Sink::Discard();
  r = proc::Run(timed, quiet);
  EXPECT_EQ(r.err, core::kErrDeadlineExceeded);
  EXPECT_TRUE(core::IsTimeout(r.err));

  // A grandchild holding the output pipe open does not stall a cancelled run.
  auto [ctx3, cancel3] = core::WithCancel(Background());
  // Without exec, sleep is a child of the shell: killing the shell leaves it running with the
  // output pipe open. $! passes its pid to the test for the cleanup below.
  Command holder = Sh("sleep 10 & echo ready $!; wait");
  std::string holder_line;
  holder.output = Sink::StreamTo([&, cancel3 = cancel3](std::string_view chunk) {
    holder_line.append(chunk);
    // Cancelling before the newline could cut the pid short if the line came in pieces.
    if (chunk.find('\n') != std::string_view::npos) cancel3();
  });
  start = std::chrono::steady_clock::now();
  r = proc::Run(ctx3, holder);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(r.err, core::kErrCanceled);
  ASSERT_TRUE(r.output.empty());  // streamed, not captured
  pid_t grandchild = 0;
  // Must stop the test when no pid was read: kill with pid 0 would send SIGKILL to the test's own
  // process group.
  ASSERT_EQ(std::sscanf(holder_line.c_str(), "ready %d", &grandchild), 1) << holder_line;
  kill(grandchild, SIGKILL);

  // Already done: the program never starts.
  r = proc::Run(ctx, Command{.program = "true"});
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.err, core::kErrCanceled);
}

TEST(Run, ThrowingOutputStreamFailsTheRun) {
  Command cmd = Sh("sleep 10 & echo hello $!; wait");
  std::string line;
  cmd.output = Sink::StreamTo([&](std::string_view chunk) {
    // The throw ends the run, so the pid has to be stored first.
    line.append(chunk);
    throw std::runtime_error("disk full");
  });
  auto start = std::chrono::steady_clock::now();
  RunResult r = proc::Run(Background(), cmd);
  // Neither the program nor the grandchild holding its output is waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_TRUE(r.err);
  // The exception does not leave Run; its what() text becomes the end of the error message.
  EXPECT_EQ(r.err.Message(), "output stream failed: disk full");
  pid_t grandchild = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "hello %d", &grandchild), 1) << line;
  kill(grandchild, SIGKILL);
}

// Owns a new directory under /tmp and removes it with all its content. Don't copy one: both copies
// would name the same directory, and the first destructor would delete it for the other.
class TempDir {
 public:
  TempDir() {
    auto made = core::MakeTempDir("/tmp", "veltrane-proc-");
    EXPECT_TRUE(made) << made.error().Message();
    if (made) path_ = *made;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, const std::string& content, mode_t mode) const {
    std::string p = path_ + "/" + name;
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    // Closed before returning because Linux refuses to execute a file that is still open for
    // writing (ETXTBSY).
    close(fd);
    return p;
  }

 private:
  std::string path_;
};

TEST(Run, WorkingDirectoryAndEnvironment) {
  TempDir dir;
  // The temporary path may contain a symbolic link, while pwd is expected to print the resolved
  // directory.
  std::string real = std::filesystem::canonical(dir.path());
  // ${HOME-unset} expands to "unset" only if HOME does not exist at all; an empty HOME would print
  // a blank line.
  Command cmd = Sh("pwd; echo \"$FOO\"; echo \"${HOME-unset}\"");
  cmd.dir = dir.path();
  cmd.inherit_env = false;
  cmd.env = {"FOO=1", "FOO=2"};
  RunResult r = proc::Run(Background(), cmd);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.output, real + "\n2\nunset\n");

  // Inherited plus added; an added entry overrides an inherited one.
  Command added = Sh("echo \"$VELTRANE_PROC_ADDED\"; test -n \"$PATH\" && echo has-path");
  added.env = {"VELTRANE_PROC_ADDED=yes"};
  r = proc::Run(Background(), added);
  EXPECT_EQ(r.output, "yes\nhas-path\n");

  // A relative program path is taken from the working directory.
  dir.Write("hello.sh", "#!/bin/sh\necho hi from script\n", 0755);
  Command script{.program = "./hello.sh", .dir = dir.path()};
  r = proc::Run(Background(), script);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.output, "hi from script\n");
}

TEST(Run, ChildStartsClean) {
  // Only its standard streams, even when a descriptor lacks O_CLOEXEC.
  int leaky = open("/dev/null", O_RDONLY);
  // The loop below lists 0, 1 and 2 anyway, so the extra descriptor must be a different number to
  // prove anything.
  ASSERT_GT(leaky, 2);
  // The last test -e fails when the descriptor is closed, as it should be; the final true keeps
  // that from becoming the script's exit status.
  RunResult r = proc::Run(Background(), Sh("for fd in 0 1 2 " + std::to_string(leaky) +
                                           "; do test -e /proc/$$/fd/$fd && echo $fd; done; true"));
  close(leaky);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.output, "0\n1\n2\n");

  // No blocked signals and SIGPIPE at its default, whatever veltrane has.
  struct sigaction ignore {
  }, old{};
  // Ignored signals and the blocked mask both survive exec, unlike handlers, so the child has
  // clean ones only if they are reset for it.
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old), 0);
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);
  // Run directly and not through Sh, so /proc/self is grep's own entry and no shell can alter the
  // signals in between.
  r = proc::Run(Background(), Command{.program = "grep", .args = {"-E", "^Sig(Blk|Ign)", "/proc/self/status"}});
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGPIPE, &old, nullptr);
  ASSERT_FALSE(r.err) << r.err.Message();
  // Each mask has one bit per signal, signal n at bit n - 1. A leaked SIGUSR1 (10) would show as
  // 200 in hex, an ignored SIGPIPE (13) as 1000.
  EXPECT_EQ(r.output, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST(Run, StartFailures) {
  // The failures come from the search path, a path with a slash, the working directory and the
  // environment. The last case gives its string an explicit length, since a plain literal would
  // end at the NUL.
  struct Case {
    Command cmd;
    std::string message;
  } cases[] = {
      {Command{.program = "veltrane-no-such-program"},
       "exec: \"veltrane-no-such-program\": executable file not found in $PATH"},
      {Command{.program = "./veltrane-missing"},
       "exec: \"./veltrane-missing\": stat ./veltrane-missing: no such file or directory"},
      {Command{.program = "true", .dir = "/veltrane-no-such-dir"},
       "chdir /veltrane-no-such-dir: no such file or directory"},
      {Command{.program = "true", .env = {std::string("A=\0B", 4)}}, "exec: environment variable contains NUL"},
  };
  for (const Case& c : cases) {
    RunResult r = proc::Run(Background(), c.cmd);
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.state.Success());
    // A program killed by a signal also has exit code -1, so started is what tells the two apart.
    EXPECT_EQ(r.state.ExitCode(), -1);
    ASSERT_TRUE(r.err) << c.message;
    EXPECT_EQ(r.err.Message(), c.message);
  }
}

TEST(Run, ReportsCpuTime) {
  // Enough shell arithmetic to use measurable CPU time. User and system time are summed because
  // either alone may be reported as zero.
  RunResult r = proc::Run(Background(), Sh("i=0; while [ $i -lt 300000 ]; do i=$((i+1)); done"));
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_GT(r.state.UserTime() + r.state.SystemTime(), 0us);
  EXPECT_GT(r.state.pid(), 0);
}

TEST(LookPath, FollowsTheSearchPathRules) {
  TempDir dir;
  std::string tool = dir.Write("tool", "#!/bin/sh\n", 0755);
  std::string data = dir.Write("data", "", 0644);
  std::filesystem::create_directory(dir.path() + "/subdir");
  // An existing directory without the tool, so a search that starts here has to move on to the
  // next entry.
  std::string other = dir.path() + "/subdir";
  // Either want or error is set. The data file shows the difference between the two kinds of
  // lookup: by name it is merely not found, by path the reason is "permission denied".
  struct Case {
    std::string file, path_env, want, error;
  } cases[] = {
      {"tool", other + ":" + dir.path(), tool, ""},
      {"tool", dir.path() + "/", tool, ""},
      {"data", dir.path(), "", "exec: \"data\": executable file not found in $PATH"},
      {"subdir", dir.path(), "", "exec: \"subdir\": executable file not found in $PATH"},
      {"tool", "", "", "exec: \"tool\": executable file not found in $PATH"},
      {"tool", "relative/dir:" + other, "", "exec: \"tool\": executable file not found in $PATH"},
      {tool, "", tool, ""},
      {data, "", "", "exec: \"" + data + "\": permission denied"},
      {"", dir.path(), "", "exec: \"\": executable file not found in $PATH"},
      {"a\"b\n", dir.path(), "", "exec: \"a\\\"b\\n\": executable file not found in $PATH"},
  };
  for (const Case& c : cases) {
    auto got = LookPathIn(c.file, c.path_env);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.file << ": " << got.error().Message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got) << c.file;
      EXPECT_EQ(got.error().Message(), c.error);
      EXPECT_NE(core::As<ExecError>(got.error()), nullptr);
    }
  }
  // The cause sits inside an ExecError, so this checks that Is reaches it through Unwrap.
  EXPECT_TRUE(core::Is(LookPathIn("nope", dir.path()).error(), kErrNotFound));
}

TEST(LookPath, RefusesMatchesInRelativeDirectories) {
  TempDir dir;
  dir.Write("tool", "#!/bin/sh\n", 0755);
  std::string cwd = std::filesystem::current_path();
  // The relative entries can match only while the working directory holds the tool, so both
  // lookups run before it is restored.
  std::filesystem::current_path(dir.path());
  // The trailing colon leaves an empty last entry, which counts as ".".
  auto empty_entry = LookPathIn("tool", "/veltrane-none:");
  auto dot = LookPathIn("tool", ".");
  std::filesystem::current_path(cwd);
  ASSERT_FALSE(empty_entry);
  EXPECT_EQ(empty_entry.error().Message(), "exec: \"tool\": cannot run executable found relative to current directory");
  EXPECT_TRUE(core::Is(dot.error(), kErrDot));
}

}  // namespace
}  // namespace platform::proc
