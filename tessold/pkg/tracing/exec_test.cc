/*
 * Runs small commands through Exec with a logger that writes into a string, then parses that
 * string as JSON and checks its fields. The logger is shared by the process, so each step installs
 * its own and the test ends by putting a silent one back.
 */
#include "tessold/pkg/tracing/exec.h"

#include <gtest/gtest.h>

#include "platform/json/reader.h"
#include "platform/log/writer.h"

namespace tessold::tracing {
namespace {

namespace log = platform::log;
namespace proc = platform::proc;

// One record per run, written once it has ended, with the whole argument
// vector and the exit status; nothing at all unless tracing is on.
TEST(ExecTest, OneTraceRecordPerRun) {
  auto out = std::make_shared<log::StringWriter>();
  // Debug is a less detailed level than trace, so the run must leave the text empty.
  SetLogger(log::Logger(out).WithLevel(log::kDebug));
  proc::Command cmd{.program = "sh", .args = {"-c", "exit 3"}, .dir = "/"};
  // The shell exits with 3, which Exec reports as an error whether or not it logs.
  EXPECT_TRUE(Exec(platform::core::Background(), cmd).err);
  EXPECT_EQ(out->Text(), "");

  SetLogger(log::Logger(out));
  EXPECT_TRUE(Exec(platform::core::Background(), cmd).err);
  auto record = platform::json::Parse(out->Text());
  ASSERT_TRUE(record.has_value()) << out->Text();
  const auto& m = record->AsMap();
  EXPECT_EQ(m.Find("message")->AsString(), "Exit Code: 3");
  const auto& request = m.Find("execRequest")->AsMap();
  EXPECT_EQ(request.Find("path")->AsString(), "sh");
  // The program name counts as the first argument, before -c and the script.
  EXPECT_EQ(request.Find("args")->AsList().size(), 3u);
  EXPECT_EQ(request.Find("args")->AsList()[0].AsString(), "sh");
  EXPECT_EQ(request.Find("dir")->AsString(), "/");
  const auto& response = m.Find("execResponse")->AsMap();
  EXPECT_EQ(platform::json::Parse("3")->AsInt(), response.Find("exitStatus")->AsInt());
  EXPECT_TRUE(response.Contains("pid") && response.Contains("totalTime") && response.Contains("userTime"));

  // A fresh writer keeps the record of the earlier run out of the text parsed below.
  out = std::make_shared<log::StringWriter>();
  SetLogger(log::Logger(out));
  EXPECT_TRUE(Exec(platform::core::Background(), proc::Command{.program = "/no/such/program"}).err);
  record = platform::json::Parse(out->Text());
  ASSERT_TRUE(record.has_value()) << out->Text();
  EXPECT_EQ(record->AsMap().Find("message")->AsString(), "Exit Code: -1");
  EXPECT_EQ(record->AsMap().Find("execResponse")->AsMap().size(), 0u) << "a program that never started has no response";
  SetLogger(log::Logger());
}

}  // namespace
}  // namespace tessold::tracing
