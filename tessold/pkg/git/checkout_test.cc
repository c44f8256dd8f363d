#include "tessold/pkg/git/checkout.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/file.h"
#include "platform/proc/command.h"
#include "platform/testutil/git.h"
#include "platform/testutil/temp_dir.h"

namespace tessold::git {
namespace {

using platform::testutil::CommitAll;
using platform::testutil::RunGit;
using platform::testutil::TempDir;

TEST(CheckoutTest, FetchesTheRevisionAskedFor) {
  TempDir repo("repo");
  repo.Write("app.yaml", "one\n");
  CommitAll(repo.path());
  RunGit(repo.path(), {"tag", "v1"});
  repo.Write("app.yaml", "two\n");
  CommitAll(repo.path(), "two");
  struct Case {
    std::string revision, want;
  } cases[] = {{"v1", "one\n"}, {"", "two\n"}};
  for (const Case& c : cases) {
    TempDir work("work");
    ASSERT_FALSE(Fetch({.repository = "file://" + repo.path(), .revision = c.revision}, work.path())) << c.revision;
    EXPECT_EQ(platform::core::ReadFile(work.path() + "/app.yaml").value_or("?"), c.want) << c.revision;
  }
}

// A failure names the step, keeps git's exit error with its words, and
// never repeats the credential of the address.
TEST(CheckoutTest, FailuresNameTheStepInGitsWordsWithoutTheCredential) {
  struct Case {
    std::string repository, revision, message;
    bool git_ran;
  } cases[] = {
      {"https://robot:s3cr3t-token@127.0.0.1:1/org/repo.git", "", "git fetch: exit status 128", true},
      {"file:///nonexistent/repo", "", "git fetch: exit status 128", true},
      {"--upload-pack=touch /tmp/owned", "",
       "git repository \"--upload-pack=touch /tmp/owned\" must not begin with \"-\"", false},
      {"file:///nonexistent/repo", "--upload-pack=x", "git refspec \"--upload-pack=x\" must not begin with \"-\"",
       false},
  };
  for (const Case& c : cases) {
    TempDir work("work");
    platform::core::Status err = Fetch({.repository = c.repository, .revision = c.revision}, work.path());
    ASSERT_TRUE(err) << c.repository;
    EXPECT_EQ(err.Message(), c.message);
    const auto* exit = platform::core::As<platform::proc::ExitError>(err);
    ASSERT_EQ(exit != nullptr, c.git_ran) << c.repository;
    if (exit == nullptr) continue;
    EXPECT_NE(exit->error_output().find("fatal: "), std::string::npos) << exit->error_output();
    EXPECT_EQ(exit->error_output().find("s3cr3t-token"), std::string::npos) << exit->error_output();
    EXPECT_EQ(exit->error_output().find("robot"), std::string::npos) << exit->error_output();
  }
}

TEST(CheckoutTest, WhatCountsAsARemoteRepositoryAndItsUserInformation) {
  struct Case {
    std::string repository;
    bool remote;
  } cases[] = {
      {"https://example.com/a.git", true},
      {"ssh://git@example.com/a.git", true},
      {"git@example.com:org/a.git", true},
      {"example.com:a.git", true},
      {"file:///srv/a.git", false},
      {"/srv/a.git", false},
      {"./a:b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(RemoteRepository(c.repository), c.remote) << c.repository;

  EXPECT_EQ(WithoutUserInfo("fatal: 'https://u:p@h/r' and again https://u:p@h/r", "https://u:p@h/r"),
            "fatal: 'https://h/r' and again https://h/r");
  EXPECT_EQ(WithoutUserInfo("fatal: no", "https://h/r@x"), "fatal: no");  // "@" past the host is no user
}

}  // namespace
}  // namespace tessold::git
