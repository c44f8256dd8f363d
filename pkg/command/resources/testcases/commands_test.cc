// The test-case commands and debug bundle through the built program against
// the load-testing fake.
#include "pkg/command/resources/testcases/commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "pkg/command/built_program_test.h"
#include "pkg/command/terminal_test_util.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/proc/command.h"
#include "platform/testutil/fixture.h"
#include "platform/testutil/paths.h"

namespace veltrane::command::resources::testcases {
namespace {

namespace fake = tests::fakes::service;
using command::testing::Outcome;
using platform::value::Value;

std::string Fixture(std::string_view name) {
  return platform::testutil::FixtureText("pkg/command/resources/testcases", name);
}

// Runs the program in dir with standard output and error on one terminal
// (a pty) and returns what the terminal showed and the exit status.
std::pair<std::string, int> OnTerminal(const std::string& dir, std::vector<std::string> args,
                                       std::vector<std::string> env) {
  command::testing::Shown shown = command::testing::RunOnTerminal(dir, std::move(args), std::move(env));
  return {shown.text, shown.status};
}

// Runs the built program against a fake load-testing service, with a module and the library file
// beside it in the working directory. Tests seed the fake's state, run a command, then compare its
// output with the uploads the fake recorded.
class TestCaseCommandsTest : public command::testing::SignedInProgram {
 protected:
  // The base set-up runs first, since the lines after it use the fake's address, the environment
  // list and the file helper that the base class provides.
  void SetUp() override {
    SignedInProgram::SetUp();
    // The override carries the /perftest path, which is why the recorded targets below begin with
    // /perftest/v2.
    env_.push_back("VELTRANE_PERFTEST_API_URL=" + fake_.URL() + "/perftest");
    WriteFile("case.mjs", Fixture("modules/case.mjs"));
    WriteFile("lib.mjs", Fixture("modules/lib.mjs"));
  }

  // Returns a copy taken through Seed, so a list held by a test does not grow when a later command
  // uploads something; call it again to see newer uploads.
  std::vector<fake::Upload> Uploads() {
    return fake_.Seed([](fake::State& s) { return s.perftest.uploads; });
  }

  // What esbuild alone prints for the module, less the map comment.
  std::string EsbuildAlone(std::vector<std::string> extra = {}) {
    // The expected bundle comes from a real esbuild run, not from a stored file, so the tests do
    // not depend on the text one esbuild release prints. These flags have to yield the same code
    // as the program's own call, or the comparisons fail.
    std::vector<std::string> args = {"--bundle", "--platform=node", "--sourcemap=inline", "--log-level=info",
                                     "--color=false"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("./case.mjs");
    // Runs in the directory that holds the module, because the entry point is given as a relative
    // path.
    platform::proc::Command cmd{.program = "esbuild", .args = args, .dir = home_.string()};
    auto r = platform::proc::Run(platform::core::Background(), cmd);
    EXPECT_FALSE(r.err) << r.error_output;
    std::string out = r.output;
    // Searches from the end because the inline map is the last thing esbuild writes; an earlier
    // match inside the module's own text would cut the bundle short.
    size_t comment = out.rfind("//# sourceMappingURL=");
    EXPECT_NE(comment, std::string::npos);
    return out.substr(0, comment);
  }
};

// Follows one name through creation, update and a refused second creation, checking both the
// printed line and the request the fake received.
TEST_F(TestCaseCommandsTest, CreateBundlesTheModuleWithDefinesAndUploadsItGzipped) {
  Outcome o = Veltrane({"create", "test-case", "demo", "-f", "case.mjs", "--define", "users=123"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Test Case demo (uid: 42) created.\n");
  auto uploads = Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  // A PATCH on the name serves both cases: the service creates the test case when the name is new
  // and updates it otherwise, and the printed word follows its answer.
  EXPECT_EQ(uploads[0].method, "PATCH");
  EXPECT_EQ(uploads[0].target, "/perftest/v2/test_cases/demo");
  ASSERT_EQ(uploads[0].parts.size(), 2u);
  const fake::UploadPart& file = uploads[0].parts[0];
  EXPECT_EQ(file.name, "test_case[javascript_definition]");
  EXPECT_EQ(file.file_name, "case.mjs");
  // The part is declared as gzip, yet the content below is compared as plain text: the fake
  // records it already unpacked.
  EXPECT_EQ(file.content_encoding, "gzip");
  EXPECT_EQ(file.content_type, "application/javascript");
  // Equality with the trimmed esbuild output also shows that the source map comment is not
  // uploaded; the program has to translate error positions itself.
  EXPECT_EQ(file.content, EsbuildAlone({"--define:users=123"}));
  // The define replaces the identifier at bundling time: "users" becomes 123 where the arrival
  // rate is set, so the value must be present and the identifier must be gone.
  EXPECT_NE(file.content.find("arrivalRate: 123"), std::string::npos);
  EXPECT_EQ(file.content.find("users"), std::string::npos);
  EXPECT_NE(file.content.find("function checkout"), std::string::npos);
  EXPECT_EQ(uploads[0].Part("test_case[name]")->content, "demo");

  // Again: the service updates; --no-update insists on a new one.
  o = Veltrane({"create", "test-case", "demo", "-f", "case.mjs", "--define", "users=1"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Test Case demo (uid: 42) updated.\n");
  // With --no-update the name is not put in the path. The request is a POST to the collection,
  // where a name already in use is an error and not an update.
  o = Veltrane({"create", "test-case", "demo", "-f", "case.mjs", "--define", "users=1", "--no-update"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "ERROR: test case already exists\n\n1) E0: name\n   name has already been taken\n"
            "Error: error creating test case on server: api error: test case already exists (errors: 1)\n");
  // The refused request is recorded as well, so the last upload is the POST that failed.
  EXPECT_EQ(Uploads().back().target, "/perftest/v2/test_cases/");
  EXPECT_EQ(Uploads().back().method, "POST");
}

// Only a lower-case .mjs ending leads to bundling. Other names, and a script read from standard
// input, are uploaded byte for byte.
TEST_F(TestCaseCommandsTest, OtherFilesGoAsTheyAreAndDefinesAreDroppedWithAWarning) {
  WriteFile("plain.js", "export default 1; // users\n");
  // The import names a file that does not exist. Bundling this script would fail, so a successful
  // upload shows that the upper-case ending was not taken for a module.
  WriteFile("UPPER.MJS", "import x from './nowhere.mjs';\n");
  Outcome o = Veltrane({"create", "test-case", "plain", "-f", "plain.js", "--define", "users=1"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "WARN: --define used with non-module testcase file - missing .mjs file extension\n");
  o = Veltrane({"create", "test-case", "upper", "-f", "UPPER.MJS"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The first case stored got uid 42, so this reference reaches "plain", and the printed name
  // comes from the service's answer and not from the argument.
  o = Veltrane({"edit", "test-case", "uid:42", "-f", "-"}, {}, "import './x.mjs';\n");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Test Case plain (uid: 42) updated.\n");
  auto uploads = Uploads();
  ASSERT_EQ(uploads.size(), 3u);
  EXPECT_EQ(uploads[0].parts[0].content, "export default 1; // users\n");
  EXPECT_EQ(uploads[1].parts[0].content, "import x from './nowhere.mjs';\n");
  EXPECT_EQ(uploads[2].target, "/perftest/v2/test_cases/uid:42");
  // Standard input has no file name, so the part gets a fixed one. Its .js ending fits the
  // treatment: the text is sent without bundling.
  EXPECT_EQ(uploads[2].parts[0].file_name, "test_case.js");
  EXPECT_EQ(uploads[2].parts[0].content, "import './x.mjs';\n");
  // The name part repeats the reference as typed, uid: prefix included; it is not replaced by the
  // stored name.
  EXPECT_EQ(uploads[2].Part("test_case[name]")->content, "uid:42");
}

// A dry run sends the bundled script to the validate endpoint and stores nothing. The kind is
// matched without regard to case: "JavaScript" is accepted here and "javascript" in the evaluation
// error test.
TEST_F(TestCaseCommandsTest, DryRunValidatesOnly) {
  Outcome o =
      Veltrane({"create", "test-case", "demo", "-f", "case.mjs", "--define", "users=2", "--dry-run=JavaScript"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The verdict is a log line on standard error, so standard output stays empty for scripts that
  // read it.
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "INFO: Test Case valid\n");
  auto uploads = Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].target, "/perftest/v2/test_cases/validate");
  // Only the script is sent; the name part that accompanies a real creation is absent.
  EXPECT_EQ(uploads[0].parts.size(), 1u);
  o = Veltrane({"create", "test-case", "demo", "-f", "case.mjs", "--dry-run=syntax"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error: unknown dry run type specified: syntax\n");
  // Still one upload: the unknown kind was refused before anything was sent.
  EXPECT_EQ(Uploads().size(), 1u);
}

// The command still succeeds and prints its usual line on standard output, so warnings do not
// disturb a caller that parses the result.
TEST_F(TestCaseCommandsTest, WarningsGoToStandardError) {
  fake_.Seed([](fake::State& s) {
    // The two warnings cover both layouts. The first has no title or source, so its code is the
    // heading and the detail stands alone. The second has a title and a pointer: the heading joins
    // the title with the pointer's last segment, "target", and the detail is prefixed with the
    // full pointer.
    s.perftest.warnings = {
        Value::MakeMap({{"code", "E0"}, {"detail", "phases look short"}}),
        Value::MakeMap({{"title", "Deprecated"},
                        {"source", Value::MakeMap({{"pointer", "/data/attributes/target"}})},
                        {"detail", "use config.target"}}),
    };
  });
  Outcome o = Veltrane({"create", "test-case", "demo", "-f", "case.mjs", "--define", "users=2"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Test Case demo (uid: 42) created.\n");
  EXPECT_EQ(o.err,
            "WARN: Test case created\n"
            "\n1) E0:\n   phases look short\n"
            "\n2) Deprecated target\n   /data/attributes/target: use config.target\n");
}

// The meta of a warning is written back as it came, members in the
// service's order, not sorted.
TEST_F(TestCaseCommandsTest, WarningMetaKeepsTheServicesOrder) {
  // Written here, since the fake's own writer sorts keys.
  fake_.Seed([](fake::State& s) {
    // An entry in answers replaces the fake's own reply for one request, in order. The keys run
    // against the alphabet at two depths, zeta before alpha and y before b, so a writer that
    // sorted either level would fail the comparisons below.
    s.perftest.answers = {{.status = 201,
                           .body = R"({"data":{"type":"test_cases","id":"42","attributes":{"name":"demo"},)"
                                   R"("meta":{"warnings":[{"code":"W1","meta":{"zeta":1,"alpha":{"y":2,"b":3}}}]}},)"
                                   R"("meta":{"message":"Test case created"}})"}};
  });
  Outcome o = Veltrane({"create", "test-case", "demo", "-f", "case.mjs", "--define", "users=2", "-o", "json"});
  ASSERT_EQ(o.status, 0) << o.err;
  size_t meta = o.out.find("\"meta\": {");
  ASSERT_NE(meta, std::string::npos) << o.out;
  std::string rest = o.out.substr(meta);
  EXPECT_LT(rest.find("\"zeta\""), rest.find("\"alpha\"")) << o.out;
  EXPECT_LT(rest.find("\"y\""), rest.find("\"b\"")) << o.out;
}

// Builds the service's answer and the expected trace side by side from one recorded stack. Each
// frame goes out with its position in the bundle and is expected back with its position in the
// original source.
TEST_F(TestCaseCommandsTest, EvaluationErrorsPointIntoTheUsersFiles) {
  auto stack = platform::json::Parse(Fixture("stack.json"));
  ASSERT_TRUE(stack);
  // An internal frame has no counterpart in the user's files, so it has to be printed with the
  // position it came with, 1:1.
  std::vector<Value> frames = {Value::MakeMap(
      {{"context", "runScript"}, {"file", "node:internal"}, {"line", 1}, {"column", 1}, {"internal", true}})};
  std::string want = fake::Text(*stack, "name") + ": " + fake::Text(*stack, "message") + "\n" +
                     "    at runScript (node:internal:1:1)\n";
  for (const Value& f : fake::Member(*stack, "frames").AsList()) {
    // The service knows only the uploaded bundle, so each frame names case.mjs with the bundle's
    // line and column.
    frames.push_back(Value::MakeMap({{"context", fake::Member(f, "context")},
                                     {"file", "case.mjs"},
                                     {"line", fake::Member(f, "line")},
                                     {"column", fake::Member(f, "column")}}));
    const Value& orig = fake::Member(f, "original");
    // The expected line uses the source file recorded in the fixture, which may differ from the
    // file the service named, since one bundle can draw on several sources.
    want += "    at " + fake::Text(f, "context") + " (" + fake::Text(orig, "source") + ":" +
            std::to_string(*fake::Member(orig, "line").ToInt64()) + ":" +
            std::to_string(*fake::Member(orig, "column").ToInt64()) + ")\n";
  }
  Value payload = fake::ErrorPayload(
      "test case failed to evaluate",
      {fake::EvaluationErrorDetail(fake::Text(*stack, "name"), fake::Text(*stack, "message"), frames)});
  std::string body = *platform::json::Write(payload);
  // Two copies of the same answer, because the creation and the dry run below each consume one.
  fake_.Seed([&](fake::State& s) { s.perftest.answers = {{.body = body}, {.body = body}}; });
  for (std::vector<std::string> args :
       {std::vector<std::string>{"create", "test-case", "demo", "-f", "case.mjs", "--define", "users=123"},
        std::vector<std::string>{"create", "test-case", "demo", "-f", "case.mjs", "--define", "users=123",
                                 "--dry-run=javascript"}}) {
    Outcome o = Veltrane(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    // Compares the beginning only: the program's final error line follows the trace.
    EXPECT_TRUE(o.err.starts_with("ERROR: test case failed to evaluate\n\n1) E23: JavaScript evaluation failed\n   " +
                                  want + "\n"))
        << o.err << "\nwant:\n"
        << want;
  }
  // A malformed evaluation error hides none of the details beside it: they
  // are printed, then the error says which detail could not be read.
  fake_.Seed([](fake::State& s) {
    // The second of three details carries a string where a stack is expected. Its heading is still
    // printed, with nothing beneath it, and the third detail follows; the count stays at 3 and the
    // final line names detail 2.
    s.perftest.answers = {{.body = R"({"meta":{"message":"m"},"errors":[{"code":"E0","detail":"readable"},)"
                                   R"({"code":"E23","meta":{"stack":"x"}},{"code":"E0","detail":"after"}]})"}};
  });
  Outcome o = Veltrane({"create", "test-case", "demo", "-f", "case.mjs", "--define", "users=1"});
  EXPECT_EQ(o.status, 1);
  // The expected text stops before the reason the detail could not be read, so the wording of that
  // reason is left open.
  EXPECT_TRUE(
      o.err.starts_with("ERROR: m\n\n1) E0:\n   readable\n\n2) E23:\n\n3) E0:\n   after\n"
                        "Error: error creating test case on server: api error: m (errors: 3); error detail 2 "
                        "(E23): the service sent an evaluation error that cannot be read: "))
      << o.err;
}

// A throw whose position in the source is known: line 3, column 3 as an
// editor counts. The service reports where the bundle it got threw, also
// counting columns from 1; the user sees the same position for the module
// as for the same script sent unbundled.
TEST_F(TestCaseCommandsTest, ErrorPositionsAreTheEditorsForBundledAndPlainScripts) {
  const std::string script = "export default function main() {\n  const n = 1;\n  throw new Error(\"boom \" + n);\n}\n";
  // The same text under both endings: one copy is bundled before upload, the other is sent as it
  // is.
  WriteFile("throw.mjs", script);
  WriteFile("throw.js", script);
  Outcome o = Veltrane({"create", "test-case", "demo", "-f", "throw.mjs"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The first creation succeeds and serves to obtain the real bundle, from which the position the
  // service would report is worked out.
  const std::string bundle = Uploads().back().parts.at(0).content;
  size_t at = bundle.find("throw new Error");
  ASSERT_NE(at, std::string::npos) << bundle;
  // Finds where the line with the throw begins. When no newline precedes it the throw is on the
  // first line, which starts at offset 0.
  size_t line_start = bundle.rfind('\n', at);
  line_start = line_start == std::string::npos ? 0 : line_start + 1;
  const int64_t line = 1 + std::count(bundle.begin(), bundle.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  const int64_t column = static_cast<int64_t>(at - line_start) + 1;
  // Makes a failure with a single frame at the given place, so the two runs differ only in the
  // file and position reported.
  auto answer = [](std::string_view file, int64_t l, int64_t c) {
    Value frame = Value::MakeMap({{"context", "main"}, {"file", file}, {"line", l}, {"column", c}});
    return *platform::json::Write(
        fake::ErrorPayload("test case failed to evaluate", {fake::EvaluationErrorDetail("Error", "boom 1", {frame})}));
  };
  fake_.Seed([&](fake::State& s) {
    // The answers are used in this order, so the runs below must follow it: the bundle position
    // first, which has to be translated, then 3:3, which has to pass through unchanged.
    s.perftest.answers = {{.body = answer("throw.mjs", line, column)}, {.body = answer("throw.js", 3, 3)}};
  });
  o = Veltrane({"create", "test-case", "demo", "-f", "throw.mjs"});
  EXPECT_EQ(o.status, 1);
  // An error of one in either direction, from mixing columns counted from 0 and from 1, would show
  // here as column 2 or 4.
  EXPECT_NE(o.err.find("   Error: boom 1\n    at main (throw.mjs:3:3)\n"), std::string::npos) << o.err;
  o = Veltrane({"create", "test-case", "demo", "-f", "throw.js"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("   Error: boom 1\n    at main (throw.js:3:3)\n"), std::string::npos) << o.err;
}

// What the service wrote reaches a terminal with its control characters
// escaped: the failure payload, the final error line and the message
// template. A pipe gets the text as it came.
TEST_F(TestCaseCommandsTest, ServiceTextCannotDriveTheTerminal) {
  // Holds a sequence that sets the window title, ended by a bell, and one that clears the screen.
  // The hexadecimal escapes end where intended because ']' and '[' are not hexadecimal digits.
  const std::string hostile = "\x1b]0;TITLE\a\x1b[2Jgone";
  // The visible form: the escape character becomes the four characters \x1b and the bell becomes
  // \a, while the ordinary text is untouched.
  const std::string escaped = "\\x1b]0;TITLE\\a\\x1b[2Jgone";
  std::string body = *platform::json::Write(fake::ErrorPayload("bad " + hostile, {}));
  std::vector<std::string> env = Environment();
  // The answer is seeded just before the run that uses it. The result is bound to two names so
  // that the second terminal run can assign to them again.
  auto [shown, status] = [&] {
    fake_.Seed([&](fake::State& s) { s.perftest.answers = {{.body = body}}; });
    return OnTerminal(home_.string(), {"create", "test-case", "demo", "-f", "case.mjs", "--define", "users=1"}, env);
  }();
  EXPECT_EQ(status, 1);
  // Only the program's own colour of the heading is an escape.
  EXPECT_EQ(shown.find("\x1b]0;"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("\x1b[2J"), std::string::npos) << shown;
  // The text must appear twice, once in the failure heading and once in the final error line,
  // because each is written separately and each needs the escaping.
  EXPECT_NE(shown.find(": bad " + escaped + "\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Error: error creating test case on server: api error: bad " + escaped), std::string::npos)
      << shown;
  // A name the service stored with an escape, in the message template.
  fake_.Seed([&](fake::State& s) { s.perftest.AddTestCase("x" + hostile); });
  // No prepared answer is left, so the fake replies from its own state: the case just added is the
  // first one and has uid 42. This covers the path where the text comes through the message
  // template.
  std::tie(shown, status) =
      OnTerminal(home_.string(), {"edit", "test-case", "uid:42", "-f", "case.mjs", "--define", "users=1"}, env);
  EXPECT_EQ(status, 0) << shown;
  // Compares the whole screen, so an escape sequence added anywhere by the successful path would
  // fail the test.
  EXPECT_EQ(shown, "Test Case x" + escaped + " (uid: 42) updated.\n");
  // Through a pipe, as it came.
  fake_.Seed([&](fake::State& s) { s.perftest.answers = {{.body = body}}; });
  // The same failure body is used again with the output going to a pipe. The bytes must arrive
  // unaltered there, as a program reading them would otherwise get text the service did not send.
  Outcome o = Veltrane({"create", "test-case", "demo", "-f", "case.mjs", "--define", "users=1"});
  EXPECT_EQ(o.err,
            "ERROR: bad " + hostile + "\nError: error creating test case on server: api error: bad " + hostile + "\n");
  o = Veltrane({"edit", "test-case", "uid:42", "-f", "case.mjs", "--define", "users=1"});
  EXPECT_EQ(o.out, "Test Case x" + hostile + " (uid: 42) updated.\n");
}

// A failure without a message says what the answer was: its status, and the
// service's own words when it sent any.
TEST_F(TestCaseCommandsTest, AFailureWithoutAMessageSaysWhatTheAnswerWas) {
  fake_.Seed([](fake::State& s) {
    s.perftest.answers = {
        {.status = 403, .content_type = "application/json", .body = "{\"error\": \"no credentials\"}\n"}};
  });
  // Listing prints just the final error line, with the operation's name in it. The creation below
  // prints an ERROR heading for the service's answer as well.
  Outcome o = Veltrane({"get", "test-cases"});
  EXPECT_EQ(o.status, 1);
  // The body is quoted after the status, without its own trailing newline: the expected text has a
  // single one at the end.
  EXPECT_EQ(o.err, "Error: ListTestCases failed: api error: 403 Forbidden: {\"error\": \"no credentials\"}\n");
  fake_.Seed(
      [](fake::State& s) { s.perftest.answers = {{.status = 403, .content_type = "application/json", .body = "{}"}}; });
  // An empty JSON object has no words to quote, so the status stands alone in both lines.
  o = Veltrane({"create", "test-case", "demo", "-f", "case.mjs", "--define", "users=1"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "ERROR: 403 Forbidden\nError: error creating test case on server: api error: 403 Forbidden\n");
  // Details say it themselves: the status stands in for the message only.
  fake_.Seed([](fake::State& s) {
    s.perftest.answers = {{.status = 422, .body = R"({"errors":[{"code":"E0","detail":"too short"}]})"}};
  });
  // The body holds details but no message. They are printed as a numbered list and counted in the
  // final line, and the raw body is not quoted beside them.
  o = Veltrane({"create", "test-case", "demo", "-f", "case.mjs", "--define", "users=1"});
  EXPECT_EQ(o.err,
            "ERROR: 422 Unprocessable Entity\n\n1) E0:\n   too short\n"
            "Error: error creating test case on server: api error: 422 Unprocessable Entity (errors: 1)\n");
}

// edit test-case of a name the service did not know: it was created, and
// the message says so.
TEST_F(TestCaseCommandsTest, EditOfAnUnknownNameSaysCreated) {
  // Nothing is stored yet, so the first edit creates the case with uid 42; the identical second
  // edit finds it and updates it.
  Outcome o = Veltrane({"edit", "test-case", "fresh", "-f", "case.mjs", "--define", "users=1"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Test Case fresh (uid: 42) created.\n");
  o = Veltrane({"edit", "test-case", "fresh", "-f", "case.mjs", "--define", "users=1"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Test Case fresh (uid: 42) updated.\n");
}

// The success rule: the four ways a stored answer can fail to be one.
TEST_F(TestCaseCommandsTest, FailureOutcomes) {
  // Pairs one answer with the start of the expected error output. The value "no-token" is a marker
  // and not expected text; the loop checks that case in another way.
  struct Case {
    std::string name;
    fake::PerftestAnswer answer;
    std::string err;
  } cases[] = {
      {"unauthorized", {.status = 401, .content_type = "application/json", .body = "{}"}, "no-token"},
      {"not json",
       {.status = 502, .content_type = "text/html", .body = "<h1>bad gateway</h1>"},
       "Error: error creating test case on server: unexpected response status code: 502 with content-type "
       "'text/html'\n"},
      {"garbled json",
       {.status = 422, .content_type = "application/json", .body = "{\"meta\":"},
       "Error: error creating test case on server: received 422 response, but failed to parse response payload: "},
      {"wrong success",
       {.status = 202, .content_type = "application/json", .body = "{}"},
       "ERROR: 202 Accepted\nError: error creating test case on server: api error: 202 Accepted\n"},
  };
  // Each round seeds one answer and runs one command that uses it up, so no case sees the answer
  // of the one before.
  for (const Case& c : cases) {
    fake_.Seed([&](fake::State& s) { s.perftest.answers = {c.answer}; });
    Outcome o = Veltrane({"create", "test-case", "demo", "-f", "case.mjs", "--define", "users=1"});
    EXPECT_EQ(o.status, 1) << c.name;
    EXPECT_EQ(o.out, "") << c.name;
    // The rejected login is checked only by its form: a final error line, and no heading for a
    // service payload. Its exact words are not fixed here.
    if (c.err == "no-token") {
      EXPECT_EQ(o.err.find("ERROR:"), std::string::npos) << c.name << ": " << o.err;
      EXPECT_NE(o.err.find("Error:"), std::string::npos) << c.name << ": " << o.err;
    } else {
      // A prefix is enough, since the garbled JSON case ends with the parser's own explanation.
      EXPECT_TRUE(o.err.starts_with(c.err)) << c.name << ": " << o.err;
    }
  }
  // A message that says neither "update" nor "create" still stored it.
  fake_.Seed([](fake::State& s) { s.perftest.message = "Saved"; });
  // The prepared answers are used up, so the fake now stores the case itself. It gets uid 42, the
  // first one given out, because the failed rounds above stored nothing. The neutral message gives
  // "stored" as the outcome word.
  Outcome o = Veltrane({"create", "test-case", "demo", "-f", "case.mjs", "--define", "users=1"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Test Case demo (uid: 42) stored.\n");
}

// Each mistake has to be found on the user's machine: the request count after the loop must be
// zero, for wrong arguments as well as for modules that do not bundle.
TEST_F(TestCaseCommandsTest, BadInputChangesNothing) {
  WriteFile("broken.mjs", "export default function (\n");
  WriteFile("unresolved.mjs", "import x from './nowhere.mjs';\nx();\n");
  // The expected text may stand anywhere in the error output, so some entries are whole lines and
  // others only the telling part, such as a file name within an esbuild message.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"create", "test-case", "demo", "-f", "absent.mjs"},
       "Error: failed to bundle provided test case: open absent.mjs: no such file or directory\n"},
      {{"create", "test-case", "demo", "-f", "broken.mjs"}, "broken.mjs:"},
      {{"create", "test-case", "demo", "-f", "unresolved.mjs"}, "nowhere.mjs"},
      {{"create", "test-case", "demo", "-f", "case.mjs", "--define", "users"}, "missing \"=\": \"users\""},
      {{"create", "test-case", "demo", "-f", "case.mjs", "--define", "--x=1"}, "invalid define \"--x\""},
      {{"create", "test-case", "demo", "-f", "case.mjs", "--define", "a-b=1"}, "invalid define \"a-b\""},
      {{"create", "test-case", "-f", "case.mjs"},
       "Error: create test-case requires exactly 1 argument: the name of the test case\n"},
      {{"create", "test-case", "demo", "-f", ""},
       "Error: must specify a valid filename with the --from-file flag ('-' to read from STDIN)\n"},
      {{"create", "test-case", "demo"}, "required flag(s) \"from-file\" not set"},
      {{"edit", "test-case", "..", "-f", "case.mjs", "--define", "users=1"}, "invalid reference \"..\""},
      {{"get", "test-cases", "a", "b", "--javascript"},
       "Error: must specify a single test case reference to download JavaScript definition\n"},
  };
  for (const Case& c : cases) {
    Outcome o = Veltrane(c.args);
    EXPECT_EQ(o.status, 1) << c.args.back();
    EXPECT_NE(o.err.find(c.err), std::string::npos) << c.args.back() << ": " << o.err;
  }
  // Checked before the run below and after all the cases, so one request sent by any of them fails
  // the test.
  EXPECT_EQ(fake_.RequestCount(), 0u);
  // Runs the syntax error again to check both parts of the output: esbuild's own diagnostic and
  // the program's summary of the failure.
  Outcome o = Veltrane({"create", "test-case", "demo", "-f", "broken.mjs"});
  EXPECT_NE(o.err.find("Error: failed to bundle provided test case: esbuild failed\n"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("broken.mjs:2:0:"), std::string::npos) << o.err;
}

// With no test cases, "items" is null in JSON, as in the other listings.
TEST_F(TestCaseCommandsTest, AnEmptyListingHasNullItems) {
  Outcome o = Veltrane({"get", "test-cases", "-o", "json"});
  ASSERT_EQ(o.status, 0) << o.err;
  auto doc = platform::json::Parse(o.out);
  ASSERT_TRUE(doc) << o.out;
  EXPECT_TRUE(fake::Member(*doc, "items").IsNull()) << o.out;
  // A template sees the same listing as an empty list: len gives 0 and does not fail on the null.
  o = Veltrane({"get", "test-cases", "-o", "go-template={{ len .Items }}"});
  EXPECT_EQ(o.out, "0");
}

// Uses two stored cases, one with a long description and one with none, to check the table
// exactly, the other formats more loosely, then the download, single lookups and filters.
TEST_F(TestCaseCommandsTest, GetListsInEveryFormatAndDownloads) {
  fake_.Seed([](fake::State& s) {
    s.perftest.AddTestCase("checkout", "A long description of twenty five", "export default 1;\n");
    s.perftest.AddTestCase("browse", "");
  });
  Outcome o = Veltrane({"get", "test-cases"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The table cuts the description to 20 characters, "A long description o", and shows a dash for
  // an empty one. Neither case has run, so the last column is blank.
  EXPECT_EQ(o.out,
            "ID   NAME       DESCRIPTION            CREATED AT                      LAST TEST RUN STARTED AT\n"
            "42   checkout   A long description o   2026-12-01 10:00:00 +0000 UTC   \n"
            "43   browse     -                      2026-12-01 10:00:00 +0000 UTC   \n");
  o = Veltrane({"get", "test-cases", "-o", "json"});
  ASSERT_EQ(o.status, 0) << o.err;
  auto doc = platform::json::Parse(o.out);
  ASSERT_TRUE(doc) << o.out;
  // JSON is not cut like the table: the description is whole, and the missing run time is null
  // instead of blank.
  const Value& first = fake::Member(*doc, "items").AsList().at(0);
  EXPECT_EQ(fake::Text(first, "Description"), "A long description of twenty five");
  EXPECT_EQ(fake::Text(first, "self"), "/perftest/v2/test_cases/42");
  EXPECT_TRUE(fake::Member(first, "LastTestRunStartedAt").IsNull());
  EXPECT_TRUE(fake::Member(fake::Member(first, "Meta"), "Warnings").IsNull());
  EXPECT_EQ(fake::Member(first, "CreatedAt").AsString(), "2026-12-01T10:00:00Z");
  // A broad check that each format works with this listing at all: it has to succeed and mention
  // the first case. Exact output is compared below for some of them.
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"-o", "yaml"},
                                             {"-o", "wide"},
                                             {"-o", "csv"},
                                             {"-o", "custom-columns=name,id"},
                                             {"-o", "go-template={{range .Items}}{{.Name}};{{end}}"},
                                             {"--no-headers"}}) {
    std::vector<std::string> full = {"get", "test-cases"};
    full.insert(full.end(), args.begin(), args.end());
    o = Veltrane(full);
    EXPECT_EQ(o.status, 0) << args.back() << o.err;
    EXPECT_NE(o.out.find("checkout"), std::string::npos) << args.back() << ": " << o.out;
  }
  // The name format prints the uid and not the test case's name.
  EXPECT_EQ(Veltrane({"get", "test-cases", "-o", "name"}).out, "42\n43\n");
  EXPECT_EQ(Veltrane({"get", "test-cases", "-o", "go-template={{range .Items}}{{.Name}};{{end}}"}).out,
            "checkout;browse;");
  // The header is 55 characters long, so the comparison covers exactly the column names and leaves
  // the rows out.
  EXPECT_EQ(Veltrane({"get", "test-cases", "-o", "csv"}).out.substr(0, 55),
            "id,name,description,created_at,last_test_run_started_at");
  // Prints the stored script alone, with no table or wrapping, so the output can be saved as a
  // file.
  o = Veltrane({"get", "test-cases", "checkout", "--javascript"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "export default 1;\n");
  // A single reference still yields a list of one, so the same templates work for both uses. The
  // message is the one the service sent with that case.
  o = Veltrane({"get", "test-cases", "uid:43", "-o", "go-template={{range .Items}}{{.ID}} {{.Meta.Message}}{{end}}"});
  EXPECT_EQ(o.out, "43 Test case found");
  // The output of these two runs is not examined; the next lines look at the requests they caused.
  o = Veltrane({"get", "test-cases", "--only=everything"});
  o = Veltrane({"get", "test-cases", "--only=archived"});
  auto sent = Sent("GET");
  // A listing without a filter leaves an empty query behind the question mark, while "archived" is
  // passed on as a parameter.
  EXPECT_NE(std::find(sent.begin(), sent.end(), "GET /perftest/v2/test_cases/?"), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), "GET /perftest/v2/test_cases/?only=archived"), sent.end());
  o = Veltrane({"get", "test-cases", "missing"});
  EXPECT_EQ(o.status, 1);
  // The error names GetTestCase where a failed listing names ListTestCases: a reference is looked
  // up by a call of its own.
  EXPECT_EQ(o.err, "Error: GetTestCase failed: api error: test case not found\n");
}

// The command prints the text that a creation would upload, so users can inspect a bundle without
// contacting the service.
TEST_F(TestCaseCommandsTest, DebugBundlePrintsWhatEsbuildPrints) {
  Outcome o = Veltrane({"debug", "bundle", "case.mjs", "--define", "users=7"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, EsbuildAlone({"--define:users=7"}));
  // The same rule as for uploads applies: without the .mjs ending the text is printed unchanged,
  // and so is standard input even when it contains an import.
  WriteFile("plain.js", "unchanged();\n");
  EXPECT_EQ(Veltrane({"debug", "bundle", "plain.js"}).out, "unchanged();\n");
  EXPECT_EQ(Veltrane({"debug", "bundle", "-"}, {}, "import './a.mjs';\n").out, "import './a.mjs';\n");
  o = Veltrane({"debug", "bundle"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("accepts 1 arg(s), received 0"), std::string::npos) << o.err;
  // Neither file exists, yet the error is about the number of arguments: that is checked before
  // any file is opened.
  o = Veltrane({"debug", "bundle", "a", "b"});
  EXPECT_NE(o.err.find("accepts 1 arg(s), received 2"), std::string::npos) << o.err;
  // Points the program at an esbuild that is not there. The error has to tell the user how to
  // install it, not just that a file is missing.
  o = Veltrane({"debug", "bundle", "case.mjs"}, {"VELTRANE_ESBUILD=" + home_.string() + "/no-esbuild"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("apt-get install esbuild"), std::string::npos) << o.err;
  o = Veltrane({"help", "bundling"});
  EXPECT_NE(o.out.find("Imports (ECMAScript modules)"), std::string::npos);
  // The bundling topic is also part of the help for create, next to the section on dry runs.
  o = Veltrane({"create", "test-case", "--help"});
  EXPECT_NE(o.out.find("Bundling\n--------"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Dry Run"), std::string::npos);
}

// The bearer token goes to the load-testing base under the server address
// and to an override, never to another address.
TEST(TestCaseTokenTest, TokenGoesOnlyToTheLoadTestingBase) {
  // The first service plays the configured server and the second the override address. Having both
  // record requests shows where the token went and where it did not.
  fake::FakeService server, other;
  // Start returns an error value, so false means that the service is running.
  ASSERT_FALSE(server.Start());
  ASSERT_FALSE(other.Start());
  platform::testutil::TempDir home("veltrane-token-test-");
  // Starts the program with a small environment of its own. Nothing is inherited, so settings on
  // the developer's machine can neither supply a token nor redirect the requests.
  auto run = [&](std::vector<std::string> env) {
    platform::proc::Command cmd{.program = std::string(VELTRANE_BINARY_DIR) + "/bin/veltrane",
                                .args = {"get", "test-cases"},
                                .dir = home.path(),
                                .inherit_env = false};
    // Both home settings point into the temporary directory, so no configuration of the real user
    // is read.
    cmd.env = {"HOME=" + home.path(), "XDG_CONFIG_HOME=" + home.path() + "/cfg", "PATH=/usr/bin:/bin",
               "VELTRANE_TOKEN=secret-token"};
    cmd.env.insert(cmd.env.end(), env.begin(), env.end());
    return platform::proc::Run(platform::core::Background(), cmd);
  };
  // Selects the requests made to the load-testing paths, because the program may also ask a server
  // for other things and those must not affect the counts.
  auto perftest_requests = [](const fake::FakeService& f) {
    std::vector<fake::RecordedRequest> out;
    for (const auto& r : f.Requests())
      if (r.path.starts_with("/perftest/")) out.push_back(r);
    return out;
  };
  // With no override the base is derived from the server address by adding perftest, and the token
  // goes along.
  auto r = run({"VELTRANE_SERVER=" + server.URL() + "/"});
  EXPECT_EQ(r.state.ExitCode(), 0) << r.error_output;
  ASSERT_EQ(perftest_requests(server).size(), 1u);
  EXPECT_EQ(perftest_requests(server)[0].target, "/perftest/v2/test_cases/?");
  EXPECT_EQ(perftest_requests(server)[0].header.Get("Authorization"), "Bearer secret-token");
  r = run({"VELTRANE_SERVER=" + server.URL() + "/", "VELTRANE_PERFTEST_API_URL=" + other.URL() + "/perftest"});
  ASSERT_EQ(perftest_requests(other).size(), 1u);
  EXPECT_EQ(perftest_requests(other)[0].target, "/perftest/v2/test_cases/?");
  EXPECT_EQ(perftest_requests(other)[0].header.Get("Authorization"), "Bearer secret-token");
  // Still the single request of the first run: with an override set, the listing does not go to
  // the derived address as well.
  EXPECT_EQ(perftest_requests(server).size(), 1u);
  // Nothing else carried the token anywhere.
  for (const auto* f : {&server, &other}) {
    // Goes through every request both services have recorded so far. One outside the load-testing
    // paths must have an empty Authorization header, whichever service received it.
    for (const auto& req : f->Requests()) {
      if (!req.path.starts_with("/perftest/")) {
        EXPECT_EQ(req.header.Get("Authorization"), "") << req.target;
      }
    }
  }
  // The debug copy of the answer goes to standard error.
  r = run({"VELTRANE_SERVER=" + server.URL() + "/", "VELTRANE_PERFTEST_API_URL=" + other.URL() + "/perftest",
           "VELTRANE_PERFTEST_DEBUG=true"});
  // The notice and the copied answer are both looked for on standard error, which keeps the
  // listing on standard output usable while debugging.
  EXPECT_NE(r.error_output.find("Enabled http request debugging: printing response data\n"), std::string::npos);
  EXPECT_NE(r.error_output.find("\"data\""), std::string::npos) << r.error_output;
}

}  // namespace
}  // namespace veltrane::command::resources::testcases
