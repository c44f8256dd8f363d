// Local git repositories for tests, made with the real git. Test-only;
// tests that include this link platform_proc.
//
//   TempDir repo("repo");
//   repo.Write("deploy/app.yaml", "...");
//   CommitAll(repo.path());
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/proc/command.h"

namespace platform::testutil {

// Runs git with args in dir, as a fixed author and with no user or system
// settings, so that the machine's configuration changes nothing; a failure
// is a test failure.
inline void RunGit(const std::string& dir, const std::vector<std::string>& args) {
  platform::proc::Command cmd{.program = "git", .dir = dir};
  cmd.args = {"-c", "user.name=t", "-c", "user.email=t@example.com", "-c", "init.defaultBranch=main"};
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  cmd.env = {"GIT_CONFIG_GLOBAL=/dev/null", "GIT_CONFIG_NOSYSTEM=1"};
  auto r = platform::proc::Run(platform::core::Background(), cmd);
  EXPECT_FALSE(r.err) << "git " << testing::PrintToString(args) << ": " << r.error_output;
}

// Makes dir a repository (unless it is one) on branch main and commits
// everything in it.
inline void CommitAll(const std::string& dir, const std::string& message = "content") {
  RunGit(dir, {"init", "--quiet"});
  RunGit(dir, {"add", "."});
  RunGit(dir, {"commit", "--quiet", "-m", message});
}

}  // namespace platform::testutil
