// The built program run with its output on a terminal (a pty in raw mode),
// for the tests of what reaches a person's screen: service text escaped,
// colours, prompts. Standard input is /dev/null; standard error shares the
// terminal when errors_too, and is /dev/null otherwise.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/testutil/paths.h"

namespace veltrane::command::testing {

struct Shown {
  std::string text;  // what the terminal showed
  int status = -1;   // the exit status, -1 when the program did not exit
};

inline Shown RunOnTerminal(const std::string& dir, std::vector<std::string> args, std::vector<std::string> env,
                           bool errors_too = true) {
  int master = -1, slave = -1;
  termios raw{};
  cfmakeraw(&raw);
  if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) return {"openpty failed", -1};
  std::string program = std::string(VELTRANE_BINARY_DIR) + "/bin/veltrane";
  std::vector<char*> argv{program.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(slave, 1);
    ::dup2(errors_too ? slave : null, 2);
    ::close(master);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(slave);
  Shown shown;
  char buf[4096];
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) shown.text.append(buf, static_cast<size_t>(n));
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  shown.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return shown;
}

}  // namespace veltrane::command::testing
