// The built program at the ends of pipes and files as a user meets them:
// a reader that goes away early, a disk that is full, an endless file given
// where a file is expected, and a read that a signal has to end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pkg/command/built_program_test.h"
#include "platform/core/file.h"
#include "platform/testutil/paths.h"

namespace veltrane::command {
namespace {

namespace fake = tests::fakes::service;
using testing::Outcome;

class StandardStreamsTest : public testing::SignedInProgram {
 protected:
  // Starts the program with its output and error streams in files (or its
  // output on out_fd) and its input from /dev/null; returns its process id.
  pid_t Start(std::vector<std::string> args, int out_fd = -1) {
    args.insert(args.begin(), std::string(VELTRANE_BINARY_DIR) + "/bin/veltrane");
    std::vector<std::string> env = Environment();
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // The status of pid as a shell shows it (128 + the signal for a program a
  // signal ended), waiting at most a minute.
  int Wait(pid_t pid) {
    auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end";
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Err() const { return platform::core::ReadFile(err_.string()).value_or(""); }

  const std::filesystem::path out_ = home_ / "out.txt";
  const std::filesystem::path err_ = home_ / "err.txt";
};

// A reader that stops early (head) ends the program at once, silently, with
// the status a shell gives a program that SIGPIPE ended.
TEST_F(StandardStreamsTest, AReaderThatLeavesEndsTheProgramSilently) {
  fake_.Seed([](fake::State& s) {
    for (int i = 0; i < 3000; ++i)
      s.AddWorkload(fake::MakeWorkload("c1", "deployments", "ns", "w" + std::to_string(i)));
  });
  for (const char* command : {"get workloads", "get workloads -o json"}) {
    Outcome o = Shell(std::string("\"$VELTRANE\" ") + command + " | head -1 >/dev/null; echo \"${PIPESTATUS[0]}\"");
    EXPECT_EQ(o.out, "141\n") << command;
    EXPECT_EQ(o.err, "") << command;
  }
  // Output small enough for the pipe's buffer meets a reader that has gone
  // only when it is gone before the first write.
  for (std::vector<std::string> args : {std::vector<std::string>{"completion", "bash"}, {"version"}}) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::close(p[0]);
    pid_t pid = Start(args, p[1]);
    ::close(p[1]);
    EXPECT_EQ(Wait(pid), 128 + SIGPIPE) << args[0];
    EXPECT_EQ(Err(), "") << args[0];
  }
}

// A full disk is no closed pipe: its error is reported once.
TEST_F(StandardStreamsTest, AFullDiskKeepsItsError) {
  fake_.Seed([](fake::State& s) { s.AddWorkload(fake::MakeWorkload("c1", "deployments", "ns", "web")); });
  // The printer's own failure to write is the same error, not a second one.
  for (const char* command : {"completion bash", "version", "get workloads", "get workloads -o json"}) {
    Outcome o = Shell(std::string("\"$VELTRANE\" ") + command + " >/dev/full");
    EXPECT_EQ(o.status, 1) << command;
    EXPECT_EQ(o.err, "Error: write error on standard output: no space left on device\n") << command;
  }
}

// A device or an endless file named where a file is expected is refused at
// a size, not read until the memory runs out.
TEST_F(StandardStreamsTest, AnEndlessFileIsReadOnlyUpToABound) {
  Outcome o = Veltrane({"edit", "workloads", "from-optimizer", "/dev/zero", "--name", "web"});
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.err.ends_with("\nError: read /dev/zero: larger than 128 MiB, too large to read whole\n")) << o.err;
  EXPECT_TRUE(ChangeRequests().empty());

  o = Veltrane({"edit", "workloads", "-f", "/dev/zero", "--name", "web"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error: read /dev/zero: larger than 128 MiB, too large to read whole\n");

  o = Shell("\"$VELTRANE\" edit workloads from-optimizer - --name web </dev/zero");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("larger than 128 MiB"), std::string::npos) << o.err;
}

// Whether process pid has path open.
bool HasOpen(pid_t pid, const std::filesystem::path& path) {
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(fd.path(), link_ec) == path) return true;
  }
  return false;
}

// Whether process pid has a handler of its own for sig.
bool Catches(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  }
  return false;
}

// A read that waits for input that never comes ends with an interrupt or a
// termination, quietly, as any cancelled command does.
TEST_F(StandardStreamsTest, ASignalEndsAReadThatWaits) {
  std::filesystem::path fifo = home_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing and never written: the program's read waits.
  int hold = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(hold, 0);
  for (int sig : {SIGTERM, SIGINT}) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{"edit", "workloads", "from-optimizer"}, {"edit", "workloads", "-f"}}) {
      args.push_back(fifo.string());
      args.insert(args.end(), {"--name", "web"});
      // Signalled in the read (once the program has the fifo open: a fixed
      // pause raced the start of a sanitised build on a busy machine), and
      // while the program is still starting (as soon as its handler is in
      // place, before it has read anything).
      for (bool in_read : {true, false}) {
        pid_t pid = Start(args);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(Catches(pid, sig) && (!in_read || HasOpen(pid, fifo))) && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(in_read ? 25 : 1));
        if (in_read) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(::kill(pid, sig), 0);
        EXPECT_EQ(Wait(pid), 0) << sig << " " << args[2] << " in_read=" << in_read << ": " << Err();
        EXPECT_EQ(Err().find("Error"), std::string::npos) << sig << " " << args[2] << ": " << Err();
      }
    }
  }
  ::close(hold);
  EXPECT_TRUE(ChangeRequests().empty());
}

}  // namespace
}  // namespace veltrane::command
