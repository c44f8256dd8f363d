/*
 * Checks the logging rules from level names up to finished lines: the choice of level and colour,
 * the written JSON, access records and the adaptor. The choice tests are tables of environments or
 * flags with the expected result. The output tests share a fixture that writes to memory under a
 * fixed clock, so whole lines can be compared exactly. The logger, clock and global level they
 * touch are process-wide, so a change can reach tests that run later in the same process.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/log/logger.h"
#include "platform/log/vars.h"
#include "ravenlog/access_log.h"
#include "ravenlog/leveled_log.h"

namespace ravenlog {
namespace {

using namespace std::chrono_literals;

// An environment with the variables of a case; absent values stay unset.
core::Environment Env(std::initializer_list<std::pair<std::string_view, std::optional<std::string>>> vars) {
  // Keeps an empty value distinct from an unset one, which the NO_COLOR case depends on.
  core::Environment env;
  for (const auto& [name, value] : vars) env = env.With(name, value);
  return env;
}

// The fine name for level L is "v" followed by -L - 1, so "V3" reads as -4. The two ends of the
// range, -2 and -9, are both checked, and "v9" just past it must fail.
TEST(LevelTest, NamesAndParsing) {
  EXPECT_EQ(LevelName(-2), "v1");
  EXPECT_EQ(LevelName(-9), "v8");
  EXPECT_EQ(LevelName(kAnalytics), "analytics");
  EXPECT_EQ(LevelName(kUserInfo), "userinfo");
  EXPECT_EQ(LevelName(platform::log::kWarn), "warn");
  EXPECT_EQ(*ParseLevel("V3"), -4);
  EXPECT_EQ(*ParseLevel("UserInfo"), kUserInfo);
  // Empty text is a valid "no level" for ParseLevel, while LevelValue::Set below refuses it.
  EXPECT_EQ(*ParseLevel(""), platform::log::kNoLevel);
  EXPECT_FALSE(ParseLevel("v9"));

  LevelValue v(platform::log::kInfo);
  EXPECT_EQ(v.Set("").Message(), "allowed values are trace, debug, info, warn, error");
  EXPECT_EQ(v.Set("loud").Message(), "allowed values are trace, debug, info, warn, error");
  // A refused Set must leave the earlier level in place.
  EXPECT_EQ(v.level(), platform::log::kInfo);
  // A Status is true when it holds an error, so EXPECT_FALSE here means the text was accepted. A
  // Result, as with "v9" above, is false on failure.
  EXPECT_FALSE(v.Set("fatal"));
  EXPECT_EQ(v.level(), platform::log::kFatal);
  EXPECT_FALSE(v.Set("42"));
  EXPECT_EQ(v.level(), 42);
}

TEST(LevelTest, LogLevelVariableFollowsTheGlobalLogger) {
  Init();  // publishes the variable, as the program's start-up step does
  // The loop replaces the process-wide logger; this copy is put back after it.
  const platform::log::Logger saved = platform::log::Global();
  struct Case {
    Level level;
    const char* name;
  };
  const Case cases[] = {{platform::log::kTrace, "trace"},
                        {platform::log::kDebug, "debug"},
                        {-3, "v2"},
                        {platform::log::kNoLevel, ""},
                        {kUserInfo, "userinfo"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Init ran once, before the loop, so the variable has to follow the current logger and not a
    // level remembered from then.
    platform::log::SetGlobal(saved.WithLevel(c.level));
    auto value = platform::log::ReadVar(kLogLevelVar);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->AsString(), c.name);
  }
  platform::log::SetGlobal(saved);
}

TEST(LeveledLogTest, LevelFromTheEnvironment) {
  struct Case {
    std::optional<std::string> trace, debug;
    Level want;
  };
  // TRACE is read before DEBUG, so "1" with "true" gives trace. An empty or false TRACE decides
  // nothing and leaves the answer to DEBUG.
  const Case cases[] = {
      {std::nullopt, std::nullopt, platform::log::kNoLevel},
      {std::nullopt, "yes", platform::log::kNoLevel},
      {std::nullopt, "True", platform::log::kDebug},
      {"1", "true", platform::log::kTrace},
      {"", "t", platform::log::kDebug},
      {"0", "F", platform::log::kNoLevel},
  };
  for (const Case& c : cases) {
    const core::Environment env = Env({{"TRACE", c.trace}, {"DEBUG", c.debug}});
    EXPECT_EQ(LogLevelEnv(env), c.want) << c.trace.value_or("<unset>") << " " << c.debug.value_or("<unset>");
    // Without flags, LogLevel must agree with the environment-only function.
    EXPECT_EQ(LogLevel(nullptr, env), c.want);
  }
}

TEST(LeveledLogTest, LevelFromFlags) {
  // DEBUG=1 makes the fallback visible: where no flag decides, as with an unset "verbose", the
  // result is debug, not "no level".
  const core::Environment env{{"DEBUG", "1"}};
  struct Case {
    std::function<void(platform::cli::FlagSet&)> define;
    std::vector<std::string> args;
    Level want;
  };
  // Static storage lets the lambdas use these without a capture, and keeps them alive while the
  // flag sets hold their addresses.
  static bool b1, b2;
  const Case cases[] = {
      {[](auto& fs) { fs.BoolVar(&b1, "quiet", "", false, ""); }, {"--quiet"}, platform::log::kFatal},
      {[](auto& fs) { fs.BoolVar(&b1, "verbose", "", false, ""); }, {"--verbose"}, platform::log::kDebug},
      {[](auto& fs) { fs.BoolVar(&b1, "verbose", "", false, ""); }, {}, platform::log::kDebug},  // env decides
      {[](auto& fs) { fs.Var(std::make_unique<LevelValue>(), "log-level", "", ""); },
       {"--log-level=warn"},
       platform::log::kWarn},
      {[](auto& fs) {
         // No arguments are given, yet the default level of "log-level" wins over both "debug",
         // which is true by default, and DEBUG=1.
         fs.Var(std::make_unique<LevelValue>(platform::log::kError), "log-level", "", "");
         fs.BoolVar(&b2, "debug", "", true, "");
       },
       {},
       platform::log::kError},
  };
  for (const Case& c : cases) {
    platform::cli::FlagSet fs("test");
    c.define(fs);
    ASSERT_FALSE(fs.Parse(c.args));
    EXPECT_EQ(LogLevel(&fs, env), c.want);
  }
}

TEST(LeveledLogTest, ColourRules) {
  struct Case {
    std::optional<std::string> no_color, force, clicolor, term;
    bool want_off;
  };
  // The rows follow the order of the rules: an empty NO_COLOR still turns colour off, a force of
  // "1" beats CLICOLOR=0, and a force of "0" decides nothing, so CLICOLOR and then TERM are read.
  const Case cases[] = {
      {"", std::nullopt, std::nullopt, "xterm-256color", true},
      {std::nullopt, "1", "0", std::nullopt, false},
      {std::nullopt, "0", "0", "xterm-256color", true},
      {std::nullopt, "0", std::nullopt, "xterm-256color", false},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
      {std::nullopt, std::nullopt, std::nullopt, "dumb", true},
  };
  for (const Case& c : cases) {
    const core::Environment env =
        Env({{"NO_COLOR", c.no_color}, {"CLICOLOR_FORCE", c.force}, {"CLICOLOR", c.clicolor}, {"TERM", c.term}});
    EXPECT_EQ(NoColorEnv(env), c.want_off);
  }
  // This environment asks for colour, so a result of "off" can come only from the flag. "Never"
  // also shows that case is ignored, and "auto" hands the choice back to the environment.
  const core::Environment env{{"CLICOLOR_FORCE", "1"}};
  platform::cli::FlagSet fs("test");
  std::string colour;
  fs.StringVar(&colour, "color", "", "", "");
  ASSERT_FALSE(fs.Parse({"--color=Never"}));
  EXPECT_TRUE(NoColor(&fs, env));
  ASSERT_FALSE(fs.Parse({"--color=auto"}));
  EXPECT_FALSE(NoColor(&fs, env));
}

// Gives each test a fresh in-memory destination, a clock fixed at 1700000000123 milliseconds and a
// global level that admits trace. Init must run first, because the expected lines rely on its
// millisecond times and level names.
class CapturingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Init();  // what the program's start-up step sets before anything logs
    platform::log::SetClock([] { return std::chrono::system_clock::time_point(1700000000123ms); });
    platform::log::SetGlobalLevel(platform::log::kTrace);
  }
  void TearDown() override { platform::log::SetClock(nullptr); }
  // With null flags, this alone puts the loggers built by NewLeveledLog at trace.
  const core::Environment env_{{"TRACE", "1"}};
  std::shared_ptr<platform::log::StringWriter> out_ = std::make_shared<platform::log::StringWriter>();
};

TEST_F(CapturingTest, FilesGetJSONAndUserInfoOnlyReachesExtraDestinations) {
  // Order matters in the list below: out_ comes first and so is the main destination, which must
  // not see "userinfo"; extra receives everything.
  auto extra = std::make_shared<platform::log::StringWriter>();
  auto logger = NewLeveledLog(
      nullptr, std::make_shared<platform::log::MultiLevelWriter>(std::vector<platform::log::WriterPtr>{out_, extra}),
      env_);
  EXPECT_EQ(logger.GetLevel(), platform::log::kTrace);
  logger.At(kUserInfo).Str("user", "me").Msg("");
  // Level -3 lies below trace, so both the global level and the logger's own are lowered to let
  // the event through.
  platform::log::SetGlobalLevel(-9);
  logger.WithLevel(-9).At(-3).Msg("fine");
  platform::log::SetGlobalLevel(platform::log::kTrace);
  EXPECT_EQ(out_->Text(), "{\"level\":\"v2\",\"time\":1700000000123,\"message\":\"fine\"}\n");
  EXPECT_EQ(extra->Text(),
            "{\"level\":\"userinfo\",\"user\":\"me\",\"time\":1700000000123}\n"
            "{\"level\":\"v2\",\"time\":1700000000123,\"message\":\"fine\"}\n");

  auto empty = NewLeveledLog(
      nullptr, std::make_shared<platform::log::MultiLevelWriter>(std::vector<platform::log::WriterPtr>{}), env_);
  empty.Error().Msg("nowhere");  // discarded without failing
}

TEST_F(CapturingTest, AccessLogRecordsKeepTheirKeyOrder) {
  auto logger = NewLeveledLog(nullptr, out_, env_);
  // The callback picks the event for each record. On failure it adds the error first, which is why
  // "error" stands before "httpRequest" in the second expected line.
  auto record = HTTPClientAccessLog([&](const core::Error& err) {
    if (!err) return logger.Trace();
    platform::log::Event e = logger.Error();
    e.Err(err);
    return e;
  });
  auto req = http::NewRequest(platform::core::Background(), "GET", "http://example.test/a/b?x=1");
  ASSERT_TRUE(req);
  req->header.Set("User-Agent", "veltrane/5.1.13");
  // Set only so that the last check can show that this header's value never reaches the log.
  req->header.Set("Authorization", "Bearer secret");
  req->header.Set("X-Request-ID", "01ID");

  http::Response resp;
  resp.status_code = 302;
  // A length of -1 is written as it is, giving "bytes":-1.
  resp.content_length = -1;
  resp.header.Set("X-From-Cache", "1");
  // Elapsed time is written in milliseconds with a fraction: 2500us becomes 2.5.
  record(*req, &resp, {}, 2500us);
  // With no response, "httpResponse" holds the elapsed time alone and the message ends in "error"
  // in place of a status.
  record(*req, nullptr, core::New("dial tcp: refused"), 1ms);
  // 99 lies below the known status classes and must be named "Unknown".
  resp.status_code = 99;
  resp.header.Del("X-From-Cache");
  record(*req, &resp, {}, 0ns);

  auto lines = out_->Lines();
  ASSERT_EQ(lines.size(), 3u);
  const std::string request =
      "\"httpRequest\":{\"proto\":\"HTTP/1.1\",\"remoteIP\":\"\",\"requestMethod\":\"GET\",\"requestPath\":\"/a/b\","
      "\"requestURL\":\"http://example.test/a/b?x=1\",\"userAgent\":\"veltrane/5.1.13\",\"requestID\":\"01ID\"}";
  EXPECT_EQ(lines[0], "{\"level\":\"trace\"," + request +
                          ",\"httpResponse\":{\"bytes\":-1,\"elapsed\":2.5,\"status\":302,\"cached\":true},"
                          "\"time\":1700000000123,\"message\":\"Response: 302 Redirect\"}\n");
  EXPECT_EQ(lines[1],
            "{\"level\":\"error\",\"error\":\"dial tcp: refused\"," + request +
                ",\"httpResponse\":{\"elapsed\":1},\"time\":1700000000123,\"message\":\"Response: error\"}\n");
  EXPECT_NE(lines[2].find("\"message\":\"Response: 99 Unknown\""), std::string::npos);
  EXPECT_EQ(out_->Text().find("secret"), std::string::npos);
}

TEST(HTTPResponseTest, StatusClasses) {
  // 101 shares the "Success" class with 200, and a status of 0 stands for having no response.
  const std::pair<int, std::string> cases[] = {{200, "Response: 200 Success"},
                                               {101, "Response: 101 Success"},
                                               {404, "Response: 404 Client Error"},
                                               {503, "Response: 503 Server Error"},
                                               {0, "Response: error"}};
  for (const auto& [status, text] : cases) EXPECT_EQ(HTTPResponse{.status = status}.String(), text);
}

}  // namespace
}  // namespace ravenlog

#include "ravenlog/adaptor.h"

namespace ravenlog {
namespace {

TEST_F(CapturingTest, AdaptorWritesDebugAndLevelLessEvents) {
  // Built directly and without WithTimestamp, so the expected lines carry no "time".
  auto logger = log::Logger(out_).WithLevel(platform::log::kDebug);
  Adaptor a = Adapt(logger);
  EXPECT_TRUE(a.Verbose());
  // Returns the 8 bytes it was given, although the two spaces and the line break are trimmed from
  // the message.
  EXPECT_EQ(a.Write("hello  \n"), 8u);
  // A space goes only between two neighbours that are both non-strings, so "a", 1, 2, "b" becomes
  // "a1 2b".
  const core::FormatArg args[] = {core::FormatArg("a"), core::FormatArg(1), core::FormatArg(2), core::FormatArg("b")};
  a.Println(args);
  const core::FormatArg one[] = {core::FormatArg(7)};
  a.Printf("n=%d\n", one);
  a.Errorf("bad %d", one);
  // Items are read as key and value in turn, the flag telling whether an item is a string. "lvl"
  // with 3 becomes "level":"3", and "msg" with "hi" becomes the message.
  std::vector<Adaptor::Item> items = {{true, "lvl"}, {false, "3"}, {true, "msg"}, {true, "hi"},
                                      {false, "9"},  {true, "x"},  {true, "err"}};
  a.Log(items);
  // Log renames the short keys in the caller's own list, even the last one, which has no value.
  EXPECT_EQ(items[0].text, "level");
  EXPECT_EQ(items[6].text, "error");
  auto lines = out_->Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "{\"level\":\"debug\",\"message\":\"hello\"}\n");
  EXPECT_EQ(lines[1], "{\"level\":\"debug\",\"message\":\"a1 2b\"}\n");
  EXPECT_EQ(lines[2], "{\"level\":\"debug\",\"message\":\"n=7\"}\n");
  EXPECT_EQ(lines[3], "{\"level\":\"error\",\"message\":\"bad 7\"}\n");
  // The non-string key 9 is skipped with its value; the unpaired "error" is dropped.
  EXPECT_EQ(lines[4], "{\"level\":\"3\",\"message\":\"hi\"}\n");

  // With debug events off, Write still reports the full length, so callers see no short write.
  auto quiet = log::Logger(out_).WithLevel(platform::log::kNoLevel);
  EXPECT_FALSE(Adapt(quiet).Verbose());
  EXPECT_EQ(Adapt(quiet).Write("x"), 1u);
}

}  // namespace
}  // namespace ravenlog
