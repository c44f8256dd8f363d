/*
 * Checks how a context is set up from scopes and environment variables, and what the run mode then
 * changes. Environments are passed to NewCLI as values, so the cases do not alter the process
 * environment. Nothing here sends a request.
 */
#include "pkg/veltrane/cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/log/level.h"

namespace veltrane {
namespace {

TEST(CLITest, AddScope) {
  CLI cli;
  // Scopes keep the order of their first appearance, and the repeated "view:workloads" is added
  // once. Doubled spaces and blank text add no empty scope.
  cli.AddScope("manage:workloads view:workloads");
  cli.AddScope("view:workloads manage:clusters");
  cli.AddScope("a  b");
  cli.AddScope("");
  cli.AddScope("   ");
  EXPECT_EQ(cli.scopes, (std::vector<std::string>{"manage:workloads", "view:workloads", "manage:clusters", "a", "b"}));
}

TEST(CLITest, RunModeAndStartUpEnvironment) {
  struct Case {
    std::optional<std::string_view> trace, debug, expert;
    RunMode mode;
    platform::log::Level gate;
  };
  // Trace wins over debug and debug over expert. "true", "1" and "T" switch a mode on, while "yes"
  // and empty text do not. Expert mode leaves the log gate disabled, as normal mode does.
  const Case cases[] = {
      {"true", "true", std::nullopt, RunMode::kTrace, platform::log::kTrace},
      {std::nullopt, "1", "true", RunMode::kDebug, platform::log::kDebug},
      {std::nullopt, std::nullopt, "T", RunMode::kExpert, platform::log::kDisabled},
      {"yes", std::nullopt, std::nullopt, RunMode::kNormal, platform::log::kDisabled},
      {"", "", "", RunMode::kNormal, platform::log::kDisabled},
  };
  for (const Case& c : cases) {
    platform::core::Environment env =
        platform::core::Environment().With("TRACE", c.trace).With("DEBUG", c.debug).With("VELTRANE_EXPERT", c.expert);
    RunMode mode = NewCLI(env).second;
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(LogGate(mode), c.gate);
  }
  // An empty VELTRANE_CONFIG falls back to the default name, as if it were absent.
  auto [cli, mode] = NewCLI({{"VELTRANE_CONFIG", ""}, {"VELTRANE_SERVER", "http://127.0.0.1:1/"}});
  EXPECT_EQ(cli->config_file, "config");
  EXPECT_EQ(cli->Address(), "http://127.0.0.1:1/");
  EXPECT_EQ(cli->environment.Get("VELTRANE_SERVER"), "http://127.0.0.1:1/");
  EXPECT_EQ(NewCLI().first->Address(), kDefaultServer);
}

TEST(CLITest, ShowHiddenOnlyAboveNormal) {
  platform::cli::Command cmd("label");
  cmd.hidden = true;
  cmd.Flags().String("secret", "", "", "x");
  // False means that no error came back, so the flag really is hidden before ShowHidden is tried.
  ASSERT_FALSE(cmd.Flags().MarkHidden("secret"));
  ShowHidden(RunMode::kNormal, cmd);
  EXPECT_TRUE(cmd.hidden);
  ShowHidden(RunMode::kExpert, cmd);
  EXPECT_FALSE(cmd.hidden);
  EXPECT_FALSE(cmd.Flags().Lookup("secret")->hidden);
}

}  // namespace
}  // namespace veltrane
