// Child programs of the whole-process benchmarks: run by argument list
// under GNU time, with their resource use and peak memory.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace bench {

struct Child {
  int status = -1;
  rusage usage{};
  long peak_kb = 0;
};

// Runs program with args, its input from in and output to out ("" for
// /dev/null), in dir, with env. The peak memory comes from GNU time, which
// the program runs under: a child forked from this process starts its peak
// at this process's size (the fake holds the uploads and logs), and keeps
// it across the exec, so its own rusage says nothing of the program.
inline Child Run(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::string& dir, const std::string& in = "", const std::string& out = "") {
  const std::string peak = dir + "/.peak_kb";
  pid_t pid = ::fork();
  if (pid == 0) {
    int i = ::open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
    int o = ::open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open("/dev/null", O_WRONLY);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>("/usr/bin/time"),
                            const_cast<char*>("-f"),
                            const_cast<char*>("%M"),
                            const_cast<char*>("-o"),
                            const_cast<char*>(peak.c_str()),
                            const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& v : env) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  Child c;
  ::wait4(pid, &c.status, 0, &c.usage);
  std::ifstream(peak) >> c.peak_kb;
  return c;
}

inline bool Ok(const Child& c) { return WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0; }

inline double CPUSeconds(const Child& c) {
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(c.usage.ru_utime) + s(c.usage.ru_stime);
}

}  // namespace bench
