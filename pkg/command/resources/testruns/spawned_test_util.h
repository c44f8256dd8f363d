// A child program started in the background, for the end-to-end tests that
// signal the program while it watches, or that need a server of their own
// (the push gateway): its output goes to files, and its end is waited for
// with its resource usage.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pkg/command/built_program_test.h"

namespace veltrane::command::resources::testing {

// Waits until the program pid catches SIGINT and SIGTERM (its handlers are
// installed, so a signal now cancels its work instead of killing it);
// false after limit.
inline bool WaitForSignalHandlers(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + limit;
  const unsigned long long wanted = (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1));
  while (std::chrono::steady_clock::now() < end) {
    std::string status = command::testing::ReadFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("SigCgt:");
    if (at != std::string::npos && (std::stoull(status.substr(at + 7), nullptr, 16) & wanted) == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class Spawned {
 public:
  // Starts program with args and exactly env, its output in out and err.
  Spawned(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
          std::string dir, std::string out, std::string err)
      : out_(std::move(out)), err_(std::move(err)) {
    pid_ = ::fork();
    if (pid_ == 0) {
      int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int n = ::open("/dev/null", O_RDONLY);
      ::dup2(n, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (const auto& v : env) envp.push_back(const_cast<char*>(v.c_str()));
      envp.push_back(nullptr);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~Spawned() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      (void)Wait();
    }
  }

  // Waits until the error output holds text; false after limit.
  bool WaitForError(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (command::testing::ReadFile(err_).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void Signal(int sig) const { ::kill(pid_, sig); }
  pid_t pid() const { return pid_; }
  // The wait status, with the child's resource usage in usage.
  int Wait() {
    int status = 0;
    ::wait4(pid_, &status, 0, &usage_);
    waited_ = true;
    return status;
  }
  const rusage& usage() const { return usage_; }
  std::string Out() const { return command::testing::ReadFile(out_); }
  std::string Err() const { return command::testing::ReadFile(err_); }

 private:
  pid_t pid_ = -1;
  bool waited_ = false;
  rusage usage_{};
  std::string out_, err_;
};

}  // namespace veltrane::command::resources::testing
