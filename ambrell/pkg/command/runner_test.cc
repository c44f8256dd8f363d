/*
 * Runs small command trees through Execute and compares the exit status and the two captured
 * streams with what Result and Recovered should give. Tree supplies the set-up: a root prepared by
 * ConfigureRoot, one child whose outcome the test chooses, and string streams in place of the
 * process's own. Tests set the failure or replace the child's run function first, then call Run,
 * then read the streams. The log and signal tests touch process-wide state, so one puts the logger
 * back and the other works in a child process. The transport test uses a local fake server to see
 * which User-Agent is really sent.
 */
#include "ambrell/pkg/command/runner.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <new>
#include <sstream>
#include <thread>

#include "ambrell/pkg/command/user_agent.h"
#include "ambrell/pkg/formatting/table/table.h"
#include "ambrell/pkg/ht/products.h"
#include "platform/core/format.h"
#include "platform/core/out_of_memory.h"
#include "platform/core/strings.h"
#include "platform/http/client.h"
#include "platform/http/curl_transport.h"
#include "platform/http/testkit/fake_server.h"
#include "platform/log/logger.h"
#include "platform/proc/command.h"

namespace ambrell::command {
namespace {

using platform::cli::Command;
using platform::core::Error;

// A root with one child, "job", that returns whatever fail holds when it runs, so fail may be set
// after construction. The run function captures this, so a Tree must stay where it was built.
struct Tree {
  std::unique_ptr<Command> root = std::make_unique<Command>("veltrane");
  std::ostringstream out, err;
  Error fail;
  Tree(std::string_view commit = "0123456789abcdef0123456789abcdef01234567") {
    root->run = nullptr;
    // Added ahead of ConfigureRoot so that SilenceTree reaches it, and so that the tests find it
    // at Commands()[0], before the version command.
    auto& job = root->AddCommand(std::make_unique<Command>("job"));
    job.run = [this](Command&, const std::vector<std::string>&) { return fail; };
    ConfigureRoot(*root, "5.1.13", commit, "2026-12-15T00:00:00Z");
    root->SetOut(&out);
    root->SetErr(&err);
  }
  int Run(std::vector<std::string> args) {
    root->SetArgs(std::move(args));
    // Execute hands the status back, whereas ExecuteMain would end the test process.
    return Execute(platform::core::Background(), *root);
  }
};

// Covers the branches of Result by what they print as well as by their status, since several of
// them deliberately print nothing.
TEST(RunnerTest, ExitStatuses) {
  struct Case {
    const char* name;
    Error fail;
    int status;
    std::string err;
  };
  // Result looks for the cancellation with Is, so the wrapping text does not hide it: the run
  // counts as a success and stays silent.
  Error canceled = platform::core::Wrap(platform::core::kErrCanceled, "waiting");
  // A bare list is no row type: a fault of the program, not of its input.
  auto no_columns = formatting::table::New(platform::value::Value::MakeList({1}));
  // The error is read when the table of cases is built, so a New that succeeded must stop the test
  // here.
  ASSERT_FALSE(no_columns);
  // Real child runs: one whose error stream was captured (kubectl reading a
  // cluster), one whose error stream went nowhere to keep.
  auto sh = [](std::string script, platform::proc::Sink error_output) {
    platform::proc::Command cmd{.program = "/bin/sh", .args = {"-c", std::move(script)}};
    cmd.error_output = std::move(error_output);
    platform::proc::RunResult run = platform::proc::Run(platform::core::Background(), cmd);
    // As a failed kubectl run is worded: its words after the exit status.
    std::string words(platform::core::TrimSpace(run.error_output));
    // WithCause keeps the ExitError findable by As while the message is reworded. That message
    // already contains the child's words, so Result copies the captured output and adds no
    // "Error:" line.
    return platform::core::WithCause("kubectl " + run.err.Message() + ": " + words, run.err);
  };
  // A step of the program's own that ran a child: git's words, then the step.
  auto step = [](std::string script) {
    platform::proc::Command cmd{.program = "/bin/sh", .args = {"-c", std::move(script)}};
    platform::proc::RunResult run = platform::proc::Run(platform::core::Background(), cmd);
    // The wrapped text is "git fetch: exit status 128", which lacks the child's own words, so
    // Result prints those words first and then the step as an "Error:" line. With a silent child
    // there are no words to compare, and only the status 128 is left.
    return platform::core::Wrap(run.err, "git fetch");
  };
  // The uncaptured child shows that a discarded error stream leaves nothing to copy, yet its
  // status 5 still comes through. The deadline differs from the cancellation: it takes the
  // ordinary path, with a message and status 1. The table fault is found through its wrapping, but
  // Recovered prints the fault's own message, so "printing" is missing from the expected text.
  const Case cases[] = {
      {"success", Error(), 0, ""},
      {"captured child", sh("echo 'error: no configuration' >&2; exit 4", platform::proc::Sink::Capture()), 4,
       "error: no configuration\n"},
      {"uncaptured child", sh("echo unseen >&2; exit 5", platform::proc::Sink::Discard()), 5, ""},
      {"step of the program", step("echo 'fatal: repository not found' >&2; exit 128"), 128,
       "fatal: repository not found\nError: git fetch: exit status 128\n"},
      {"step whose child said nothing", step("exit 128"), 128, ""},
      {"cancelled", canceled, 0, ""},
      {"deadline", platform::core::Wrap(platform::core::kErrDeadlineExceeded, "waiting"), 1,
       "Error: waiting: context deadline exceeded\n"},
      {"child", platform::core::Wrap(platform::core::MakeError<ChildProgramError>(3, "boom\n"), "kubectl"), 3,
       "boom\n"},
      {"plain", platform::core::New("bad thing"), 1, "Error: bad thing\n"},
      {"table fault", platform::core::Wrap(no_columns.error(), "printing"), 2,
       "Error: " + no_columns.error().Message() + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Tree for each row, so that the error stream starts empty and can be compared whole.
    Tree t;
    t.fail = c.fail;
    EXPECT_EQ(t.Run({"job"}), c.status);
    EXPECT_EQ(t.err.str(), c.err);
  }
  Tree t;
  // Here the error comes from the command framework, not from job. ConfigureRoot silenced the
  // framework's own printing, so the text seen is the one Result writes.
  EXPECT_EQ(t.Run({"nope"}), 1);
  EXPECT_NE(t.err.str().find("Error: unknown command \"nope\" for \"veltrane\""), std::string::npos) << t.err.str();
}

TEST(RunnerTest, UnexpectedFailureGivesStatusTwo) {
  Tree t;
  // The exception passes through root.Execute and is caught in Execute, where Recovered turns its
  // what() text into the "Error:" line.
  t.root->Commands()[0]->run = [](Command&, const std::vector<std::string>&) -> Error {
    throw std::runtime_error("index out of range");
  };
  EXPECT_EQ(t.Run({"job"}), 2);
  EXPECT_EQ(t.err.str(), "Error: index out of range\n");
}

// Running out of memory is no fault of the input: thrown, or reported by
// a reader or a task as an error, it ends the run with status 2.
TEST(RunnerTest, RunningOutOfMemoryGivesStatusTwo) {
  Tree thrown;
  // Execute catches bad_alloc ahead of std::exception, so the text is the fixed "out of memory"
  // and not the library's what().
  thrown.root->Commands()[0]->run = [](Command&, const std::vector<std::string>&) -> Error { throw std::bad_alloc(); };
  EXPECT_EQ(thrown.Run({"job"}), 2);
  EXPECT_EQ(thrown.err.str(), "Error: out of memory\n");
  Tree reported;
  // The %w verb keeps kErrOutOfMemory in the error chain. Result tests for it before the plain
  // path, which would have given status 1, and prints the full message.
  reported.fail = platform::core::Errorf("json: %w reading document", platform::core::kErrOutOfMemory);
  EXPECT_EQ(reported.Run({"job"}), 2);
  EXPECT_EQ(reported.err.str(), "Error: json: out of memory reading document\n");
  Tree task;
  // Two layers lie over the cause here, so this holds only while Is searches the whole chain.
  task.fail =
      platform::core::Wrap(platform::core::Errorf("task failed: %w", platform::core::kErrOutOfMemory), "listing");
  EXPECT_EQ(task.Run({"job"}), 2);
}

TEST(RunnerTest, DebugModeLogsUnexpectedFailureOnTheErrorStream) {
  platform::log::SetGlobalLevel(platform::log::kDebug);
  Tree t;
  t.root->Commands()[0]->run = [&t](Command&, const std::vector<std::string>&) -> Error {
    // Installed from inside the command because NewProcessLogger looks for a flag set that has
    // been parsed, which is so only once the execution is under way. It writes to the root's error
    // stream, here t.err.
    platform::log::SetGlobal(NewProcessLogger(*t.root, {{"DEBUG", "true"}}));
    throw std::runtime_error("index out of range");
  };
  EXPECT_EQ(t.Run({"job"}), 2);
  // The global logger writes into t.err, which dies with this test, so it is replaced at once,
  // before an ASSERT can leave the function early.
  platform::log::SetGlobalLevel(platform::log::kTrace);
  platform::log::SetGlobal(platform::log::Logger(platform::log::Stderr()));
  // Fields in the order written, the timestamp last, no message.
  const std::string err = t.err.str();
  const std::string head = "{\"level\":\"debug\",\"recovered\":\"index out of range\",\"stack\":\"";
  // The brace and newline close the log record; Recovered writes its own line after it.
  const std::string tail = "}\nError: index out of range\n";
  EXPECT_EQ(err.substr(0, head.size()), head) << err;
  // Guards the next subtraction: the sizes are unsigned, and a shorter text would make it wrap
  // around.
  ASSERT_GE(err.size(), head.size() + tail.size());
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << err;
  EXPECT_EQ(err.find("\"message\""), std::string::npos) << err;
  // The stack is several frames, one a line, each with its address.
  const size_t stack_end = err.find("\",\"time\":");
  ASSERT_NE(stack_end, std::string::npos) << err;
  const std::string stack = err.substr(head.size(), stack_end - head.size());
  size_t lines = 0;
  // Inside the JSON string a newline is escaped as a backslash and an n, so those two characters
  // are counted. CallStack ends each frame with one newline, which makes the count the number of
  // frames.
  for (size_t at = stack.find("\\n"); at != std::string::npos; at = stack.find("\\n", at + 1)) ++lines;
  EXPECT_GE(lines, 3u) << stack;
  EXPECT_NE(stack.find("[0x"), std::string::npos) << stack;
}

// A command that ignores cancellation survives a second interrupt; the
// signal handling is process-wide, hence the fresh process.
TEST(RunnerTest, LaterInterruptsAreAbsorbedUntilTheCommandReturns) {
  // The threadsafe style starts the test binary afresh for the child process instead of carrying
  // on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Status 7 tells the expected end apart from the failed check's 1 and from an ordinary exit with
  // 0.
  EXPECT_EXIT(
      {
        Tree t;
        t.root->Commands()[0]->run = [](Command& cmd, const std::vector<std::string>&) -> Error {
          // The first interrupt makes Execute install the absorbing handler and only then cancel
          // the context. Waiting for Done therefore guarantees that the handler is in place before
          // the next signals are raised.
          raise(SIGINT);
          while (!cmd.Context().Done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          // Under the default action either of these two signals would kill the process, and
          // status 7 would never be reached.
          raise(SIGINT);
          raise(SIGTERM);
          return Error();
        };
        int status = t.Run({"job"});
        std::_Exit(status == 0 && t.err.str().empty() ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST(VersionCommandTest, Forms) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  // The JSON and YAML templates end with a newline of their own, while a user's template is
  // printed exactly as given, hence the bare "5.1.13". With go-template and no template text the
  // default form appears. An unknown format fails before the root is run again.
  const Case cases[] = {
      {{"version"}, 0, "veltrane version 5.1.13\n", ""},
      {{"--version"}, 0, "veltrane version 5.1.13\n", ""},
      {{"version", "-o", "json"},
       0,
       R"({"version":"5.1.13","buildCommit":"0123456789abcdef0123456789abcdef01234567","buildDate":"2026-12-15T00:00:00Z"})"
       "\n",
       ""},
      {{"version", "--output=yaml"},
       0,
       "version: '5.1.13'\nbuildCommit: '0123456789abcdef0123456789abcdef01234567'\nbuildDate: "
       "'2026-12-15T00:00:00Z'\n",
       ""},
      {{"version", "-o", "go-template", "--template", "{{ .Version }}"}, 0, "5.1.13", ""},
      {{"version", "-o", "go-template"}, 0, "veltrane version 5.1.13\n", ""},
      {{"version", "-o", "xml"}, 1, "", "Error: unknown format: xml\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    // The version command changes the root's template and arguments, so a tree is not reused
    // between rows.
    Tree t;
    EXPECT_EQ(t.Run(c.args), c.status);
    EXPECT_EQ(t.out.str(), c.out);
    EXPECT_EQ(t.err.str(), c.err);
  }
  Tree bad;
  // The unclosed action is found by the command's own Parse check, whose template name "version"
  // shows in the message.
  EXPECT_EQ(bad.Run({"version", "-o", "go-template", "--template", "{{ .Version"}), 1);
  EXPECT_NE(bad.err.str().find("Error: template: version:1: unclosed action"), std::string::npos) << bad.err.str();

  // An empty commit is stored as "unknown" by ConfigureRoot, and the template prints that.
  Tree unknown("");
  EXPECT_EQ(unknown.Run({"version", "-o", "json"}), 0);
  EXPECT_NE(unknown.out.str().find(R"("buildCommit":"unknown")"), std::string::npos);
}

// The child answers to "version" only by alias, which is enough for AddVersionCommand to add
// nothing, so the count stays at 1.
TEST(VersionCommandTest, AnExistingVersionChildIsKept) {
  Command root("veltrane");
  auto& mine = root.AddCommand(std::make_unique<Command>("show"));
  mine.aliases = {"version"};
  ConfigureRoot(root, "", "", "");
  EXPECT_EQ(root.Commands().size(), 1u);
  EXPECT_EQ(root.version, "unknown");
}

TEST(UserAgentTransportTest, SetsTheProductTokens) {
  platform::http::testkit::FakeServer fake;
  ASSERT_FALSE(fake.Start());
  const auto root = ht::WithUserAgent(platform::core::Background(), "veltrane", "5.1.13");
  platform::http::Client client{.transport = std::make_shared<UserAgentTransport>(
                                    "veltrane/5.1.13", root, std::make_shared<platform::http::CurlTransport>())};
  // A root context without tokens: background requests still get the text.
  platform::http::Client bare{
      .transport = std::make_shared<UserAgentTransport>("veltrane/5.1.13", platform::core::Background(),
                                                        std::make_shared<platform::http::CurlTransport>())};
  // Only the address matters, as a context key. Attaching a value makes a context that is no
  // longer the plain background one but still carries no product tokens.
  static const char key = 0;
  struct Case {
    const char* name;
    const platform::http::Client* client;
    platform::core::Context ctx;
    std::string own;  // the caller's User-Agent
    std::string sent;
  };
  // A background request takes the root's tokens even over a header of its own. Tokens in the
  // request's context win over the caller's header too, whether they come from the root or from
  // elsewhere. The bare client has no tokens to find in its root, so the transport's fixed text is
  // used.
  const Case cases[] = {
      {"background", &client, platform::core::Background(), "", "veltrane/5.1.13"},
      {"background with its own header", &client, platform::core::Background(), "mine/1", "veltrane/5.1.13"},
      {"a derived root context", &client, platform::core::WithValue(root, &key, 1), "mine/1", "veltrane/5.1.13"},
      {"other product tokens", &client, ht::WithUserAgent(platform::core::Background(), "other", "2"), "mine/1",
       "other/2"},
      // A caller's own context without product tokens is not mistaken for
      // the background one: it keeps its header.
      {"a caller's context without tokens", &client, platform::core::WithValue(platform::core::Background(), &key, 1),
       "mine/1", "mine/1"},
      {"background over a bare root", &bare, platform::core::Background(), "mine/1", "veltrane/5.1.13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the earlier rows' requests so that exactly one is expected below.
    fake.Reset();
    auto req = platform::http::NewRequest(c.ctx, "GET", fake.URL() + "/x");
    ASSERT_TRUE(req);
    if (!c.own.empty()) req->header.Set("User-Agent", c.own);
    ASSERT_TRUE(c.client->Do(*req));
    // RoundTrip sets the header on a clone, so the request held here must still show the caller's
    // value, or none.
    EXPECT_EQ(req->header.Get("User-Agent"), c.own) << "the caller's request is not changed";
    ASSERT_EQ(fake.RequestCount(), 1u);
    EXPECT_EQ(fake.Requests()[0].header.Get("User-Agent"), c.sent);
  }
}

TEST(ExecuteTest, ProgramNamesThatAreNoProductTokensAreAnUnexpectedFailure) {
  Command root("veltrane");
  // The space makes this no valid product token. Execute checks name and version before it runs
  // the tree, so the run function below is not reached and the status is 2, not 0.
  root.version = "5.1 beta";
  root.run = [](Command&, const std::vector<std::string>&) -> platform::core::Status { return {}; };
  std::ostringstream err;
  root.SetErr(&err);
  root.SetArgs({});
  EXPECT_EQ(Execute(platform::core::Background(), root), 2);
  EXPECT_EQ(err.str(), "Error: invalid version token \"5.1 beta\"\n");
}

}  // namespace
}  // namespace ambrell::command
