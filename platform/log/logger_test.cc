/*
 * Checks the exact text that loggers produce by sending events to an in-memory writer. The fixture
 * pins the clock, time format and level gate for each test, since these are process-wide and would
 * otherwise carry over. Tests that change the error handler or the default context logger put them
 * back themselves.
 */
#include "platform/log/logger.h"

#include <gtest/gtest.h>

#include "platform/log/console.h"

namespace platform::log {
namespace {

using namespace std::chrono_literals;

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTimeFormat(TimeFormat::kUnixMs);
    // A fixed instant with a millisecond part, so the expected "time" is exactly 1700000000123.
    SetClock([] { return std::chrono::system_clock::time_point(1700000000123ms); });
    SetGlobalLevel(kTrace);
  }
  void TearDown() override {
    SetTimeFormat(TimeFormat::kRFC3339);
    // A null clock returns to the system clock.
    SetClock(nullptr);
    SetGlobalLevel(kTrace);
  }
  // Shared with the loggers under test, so a test can read back what they wrote.
  std::shared_ptr<StringWriter> out_ = std::make_shared<StringWriter>();
};

TEST_F(LoggerTest, WritesOneObjectPerLineWithKeysInOrder) {
  // The context field is added before any event exists, so it must come right after the level and
  // ahead of the event's fields.
  Logger log = Logger(out_).WithTimestamp().With([](Fields& f) { f.Str("component", "cli"); });
  log.Info()
      .Int("zeta", 1)
      .Str("alpha", "a\"b")
      .Dur("elapsed", 1500us)
      .Object("nested", [](Fields& f) { f.Bool("ok", true).Int("n", -2); })
      .Err(core::New("boom"))
      .Msg("done");
  // Fields keep the order of the calls: "zeta" stays before "alpha". Time and message come last
  // because Msg appends them.
  EXPECT_EQ(out_->Text(),
            "{\"level\":\"info\",\"component\":\"cli\",\"zeta\":1,\"alpha\":\"a\\\"b\",\"elapsed\":1.5,"
            "\"nested\":{\"ok\":true,\"n\":-2},\"error\":\"boom\",\"time\":1700000000123,\"message\":\"done\"}\n");
}

// An error with fields of its own, logged as an object.
class CodedError final : public core::ErrorBase, public ObjectMarshaler {
 public:
  CodedError(int code, core::Error cause) : code_(code), cause_(std::move(cause)) {}
  std::string Message() const override { return "coded"; }
  std::vector<core::Error> Unwrap() const override { return {cause_}; }
  // With an empty cause AnErr adds nothing, so the object holds just "error" and "code".
  void MarshalLogObject(Fields& f) const override { f.Str("error", "coded").AnErr("cause", cause_).Int("code", code_); }

 private:
  int code_;
  core::Error cause_;
};

TEST_F(LoggerTest, ErrorsThatMarshalThemselvesAreWrittenAsObjects) {
  Logger log(out_);
  // The inner error has no cause, which ends the nesting at the second level.
  core::Error inner = core::MakeError<CodedError>(404, core::Error());
  log.Error().Err(core::MakeError<CodedError>(500, inner)).Msg("m");
  // Only the error itself is asked: a wrapped object error stays text.
  log.Error().Err(core::Wrap(inner, "outer")).Send();
  log.Error().Err(core::Error()).Send();
  auto lines = out_->Lines();
  ASSERT_EQ(lines.size(), 3u);
  // The cause is written as an object too, because MarshalLogObject passes it through AnErr again.
  EXPECT_EQ(lines[0],
            "{\"level\":\"error\",\"error\":{\"error\":\"coded\",\"cause\":{\"error\":\"coded\",\"code\":404},"
            "\"code\":500},\"message\":\"m\"}\n");
  EXPECT_EQ(lines[1], "{\"level\":\"error\",\"error\":\"outer: coded\"}\n");
  // An empty error leaves no "error" key.
  EXPECT_EQ(lines[2], "{\"level\":\"error\"}\n");
}

TEST_F(LoggerTest, LevelLessEventsAndEmptyMessagesLeaveTheirKeysOut) {
  Logger log(out_);
  log.Log().Str("k", "v").Send();
  log.Debug().Msg("");
  // The angle brackets and ampersand must come out as they are, since Any turns HTML escaping off.
  log.Warn().Any("v", value::Value("<&>")).Msg("m");
  auto lines = out_->Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "{\"k\":\"v\"}\n");
  EXPECT_EQ(lines[1], "{\"level\":\"debug\"}\n");
  EXPECT_EQ(lines[2], "{\"level\":\"warn\",\"v\":\"<&>\",\"message\":\"m\"}\n");
}

TEST_F(LoggerTest, LoggerLevelAndGlobalGateBothFilter) {
  // An event passes when its level reaches both thresholds. An error (3) falls short of a logger
  // at kNoLevel (6). The kDisabled gate is the number 7, so it stops the named levels below it,
  // while a custom level of 90 still passes.
  struct Case {
    Level logger, gate, event;
    bool written;
  };
  const Case cases[] = {
      {kDebug, kTrace, kTrace, false},        {kDebug, kTrace, kDebug, true},    {kTrace, kInfo, kDebug, false},
      {kTrace, kDisabled, kPanic, false},     {kNoLevel, kTrace, kError, false}, {kNoLevel, kTrace, kNoLevel, true},
      {kNoLevel, kDisabled, kNoLevel, false}, {kNoLevel, kDisabled, 90, true},
  };
  for (const Case& c : cases) {
    // A fresh writer for each case, so output from an earlier one cannot count as written.
    out_ = std::make_shared<StringWriter>();
    SetGlobalLevel(c.gate);
    Logger log = Logger(out_).WithLevel(c.logger);
    EXPECT_EQ(log.Enabled(c.event), c.written) << int(c.logger) << " " << int(c.gate) << " " << int(c.event);
    // Sends the event as well, to confirm that Enabled agrees with what is really written.
    log.At(c.event).Msg("x");
    EXPECT_EQ(!out_->Text().empty(), c.written);
  }
}

TEST_F(LoggerTest, ParsesLevelNames) {
  EXPECT_EQ(*ParseLevel("TRACE"), kTrace);
  EXPECT_EQ(*ParseLevel("Disabled"), kDisabled);
  EXPECT_EQ(*ParseLevel(""), kNoLevel);
  EXPECT_EQ(*ParseLevel("42"), 42);
  // The lowest value a Level can hold is accepted, while 128 is one past the highest.
  EXPECT_EQ(*ParseLevel("-128"), -128);
  EXPECT_FALSE(ParseLevel("128"));
  EXPECT_FALSE(ParseLevel("loud"));
  EXPECT_EQ(DefaultLevelName(kNoLevel), "");
  EXPECT_EQ(DefaultLevelName(42), "42");
}

// Marks each call with "w:" or "l" and the level, so a test can tell which of the two methods was
// used.
class RecordingLevelWriter : public LevelWriter {
 public:
  core::Result<size_t> Write(std::string_view b) override {
    seen += "w:" + std::string(b);
    return b.size();
  }
  core::Result<size_t> WriteLevel(Level l, std::string_view b) override {
    seen += "l" + std::to_string(l) + ":" + std::string(b);
    return b.size();
  }
  std::string seen;
};

TEST_F(LoggerTest, MultiWriterHandsTheLevelToLevelAwareWriters) {
  auto leveled = std::make_shared<RecordingLevelWriter>();
  auto plain = std::make_shared<StringWriter>();
  Logger log(std::make_shared<MultiLevelWriter>(std::vector<WriterPtr>{leveled, plain}));
  log.Error().Msg("e");
  // The prefix "l3:" shows that WriteLevel was called with kError; the plain writer gets the same
  // bytes without a level.
  EXPECT_EQ(leveled->seen, "l3:{\"level\":\"error\",\"message\":\"e\"}\n");
  EXPECT_EQ(plain->Text(), "{\"level\":\"error\",\"message\":\"e\"}\n");
}

TEST_F(LoggerTest, WriteFailuresGoToTheErrorHandlerNotTheCaller) {
  struct Failing : Writer {
    core::Result<size_t> Write(std::string_view) override { return core::Fail("disk full"); }
  };
  std::string reported;
  SetErrorHandler([&](const core::Error& e) { reported = e.Message(); });
  Logger(std::make_shared<Failing>()).Info().Msg("x");
  // The handler refers to a local string, so it must be removed before the test returns.
  SetErrorHandler(nullptr);
  EXPECT_EQ(reported, "disk full");
}

TEST_F(LoggerTest, ContextCarriesALogger) {
  // Holds only while no default context logger is set; even the panic level is then disabled.
  EXPECT_FALSE(FromContext(core::Background()).Enabled(kPanic));
  core::Context ctx = WithLogger(core::Background(), Logger(out_).WithLevel(kWarn));
  FromContext(ctx).Info().Msg("dropped");
  FromContext(ctx).Warn().Msg("kept");
  EXPECT_EQ(out_->Text(), "{\"level\":\"warn\",\"message\":\"kept\"}\n");
}

// A context without a logger of its own logs through the default one, once
// a program has set it.
TEST_F(LoggerTest, ContextsWithoutALoggerUseTheDefault) {
  SetDefaultContextLogger(Logger(out_).WithLevel(kInfo));
  FromContext(core::Background()).Debug().Msg("dropped");
  FromContext(core::Background()).Info().Msg("kept");
  // Restores the disabled default, which the last event here and other tests rely on.
  SetDefaultContextLogger(Logger());
  FromContext(core::Background()).Error().Msg("disabled again");
  EXPECT_EQ(out_->Text(), "{\"level\":\"info\",\"message\":\"kept\"}\n");
}

TEST_F(LoggerTest, ConsoleFormShowsTimeLevelMessageAndFields) {
  auto console = std::make_shared<ConsoleWriter>(out_, true);
  // The logger writes its usual JSON line, which the console writer parses and lays out again.
  Logger(console).WithTimestamp().Warn().Str("path", "/x").Int("n", 2).Msg("slow");
  std::string text = out_->Text();
  // The clock time is local, so only its shape is checked.
  ASSERT_GE(text.size(), 9u);
  EXPECT_EQ(text.substr(2, 1), ":");
  // The clock time fills the first eight characters, "15:04:05", so the rest of the line can be
  // compared exactly.
  EXPECT_EQ(text.substr(8), " WRN slow path=/x n=2\n");

  out_ = std::make_shared<StringWriter>();
  ConsoleWriter coloured(out_, false);
  ASSERT_TRUE(coloured.Write("{\"level\":\"error\",\"message\":\"m\"}\n"));
  // No time was given, so the line starts with the level; the reset comes before the space and the
  // message stays uncoloured.
  EXPECT_EQ(out_->Text(), "\x1b[1m\x1b[31mERR\x1b[0m m\n");
  out_ = std::make_shared<StringWriter>();
  ConsoleWriter passthrough(out_, true);
  ASSERT_TRUE(passthrough.Write("not json\n"));
  EXPECT_EQ(out_->Text(), "not json\n");
}

}  // namespace
}  // namespace platform::log
