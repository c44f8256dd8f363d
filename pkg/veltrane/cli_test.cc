#include "pkg/veltrane/cli.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/log/level.h"

namespace veltrane {
namespace {

TEST(CLITest, AddScope) {
  CLI cli;
  cli.AddScope("manage:workloads view:workloads");
  cli.AddScope("view:workloads manage:clusters");
  cli.AddScope("a  b");
  cli.AddScope("");
  cli.AddScope("   ");
  EXPECT_EQ(cli.scopes, (std::vector<std::string>{"manage:workloads", "view:workloads", "manage:clusters", "a", "b"}));
}

TEST(CLITest, RunModeAndStartUpEnvironment) {
  struct Case {
    const char* trace;
    const char* debug;
    const char* expert;
    RunMode mode;
    platform::log::Level gate;
  };
  const Case cases[] = {
      {"true", "true", nullptr, RunMode::kTrace, platform::log::kTrace},
      {nullptr, "1", "true", RunMode::kDebug, platform::log::kDebug},
      {nullptr, nullptr, "T", RunMode::kExpert, platform::log::kDisabled},
      {"yes", nullptr, nullptr, RunMode::kNormal, platform::log::kDisabled},
      {"", "", "", RunMode::kNormal, platform::log::kDisabled},
  };
  auto set = [](const char* name, const char* v) { v ? setenv(name, v, 1) : unsetenv(name); };
  for (const Case& c : cases) {
    set("TRACE", c.trace);
    set("DEBUG", c.debug);
    set("VELTRANE_EXPERT", c.expert);
    EXPECT_EQ(NewCLI().second, c.mode);
    EXPECT_EQ(platform::log::GlobalLevel(), c.gate);
  }
  set("TRACE", nullptr);
  set("DEBUG", nullptr);
  set("VELTRANE_EXPERT", nullptr);
  setenv("VELTRANE_CONFIG", "", 1);
  setenv("VELTRANE_SERVER", "http://127.0.0.1:1/", 1);
  auto [cli, mode] = NewCLI();
  EXPECT_EQ(cli->config_file, "config");
  EXPECT_EQ(cli->Address(), "http://127.0.0.1:1/");
  unsetenv("VELTRANE_SERVER");
  EXPECT_EQ(NewCLI().first->Address(), kDefaultServer);
}

TEST(CLITest, ShowHiddenOnlyAboveNormal) {
  platform::cli::Command cmd("label");
  cmd.hidden = true;
  cmd.Flags().String("secret", "", "", "x");
  ASSERT_FALSE(cmd.Flags().MarkHidden("secret"));
  ShowHidden(RunMode::kNormal, cmd);
  EXPECT_TRUE(cmd.hidden);
  ShowHidden(RunMode::kExpert, cmd);
  EXPECT_FALSE(cmd.hidden);
  EXPECT_FALSE(cmd.Flags().Lookup("secret")->hidden);
}

}  // namespace
}  // namespace veltrane
