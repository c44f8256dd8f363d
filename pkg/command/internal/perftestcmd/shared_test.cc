/*
 * Pins the exact text that the load-testing commands show: failure payloads, definition names,
 * read errors, test case rows and completions. Several tests run a table of inputs and add the
 * input to the failure message. Payloads are printed to string streams, which are no terminals, so
 * the wanted text holds no colours. The definition test swaps descriptor 0 of the whole process
 * for a pipe and puts it back.
 */
#include "pkg/command/internal/perftestcmd/shared.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <iterator>
#include <sstream>

#include "pkg/command/internal/perftestcmd/bundle.h"
#include "pkg/command/internal/perftestcmd/completion.h"
#include "pkg/command/internal/perftestcmd/test_cases.h"
#include "platform/testutil/temp_dir.h"

namespace veltrane::command::internal::perftestcmd {
namespace {

TEST(PrintErrorPayloadTest, HeadingsAndNumberedDetails) {
  std::ostringstream info;
  PrintErrorPayload(info, true, "Test Case valid", {});
  EXPECT_EQ(info.str(), "INFO: Test Case valid\n");

  std::vector<perftest::ErrorDetail> details(3);
  details[0] = {.code = "E0", .source = {"/data/attributes/name"}, .formatted_error = "name is taken"};
  // The pointer equals the prefix, so the attribute is empty and leaves a space after the title;
  // the formatted text ends in its own line feed, which gives the blank line.
  details[1] = {.code = "E23",
                .source = {"/data/attributes/"},
                .title = "JavaScript evaluation failed",
                .formatted_error = "TypeError: x\n    at main (case.mjs:3:5)\n"};
  // A pointer outside the attributes is not shown, and without code or formatted text just the
  // title remains.
  details[2] = {.source = {"/meta/x"}, .title = "odd"};
  std::ostringstream err;
  PrintErrorPayload(err, false, "invalid \x1b[2Jtest case", details);
  // Not a terminal: the text goes through unchanged.
  EXPECT_EQ(err.str(),
            "ERROR: invalid \x1b[2Jtest case\n"
            "\n1) E0: name\n   name is taken\n"
            "\n2) E23: JavaScript evaluation failed \n   TypeError: x\n    at main (case.mjs:3:5)\n\n"
            "\n3) odd\n");
  std::ostringstream warn;
  // The notice that gave INFO above becomes WARN once a detail is present.
  PrintErrorPayload(warn, true, "stored", {details[0]});
  EXPECT_TRUE(warn.str().starts_with("WARN: stored\n")) << warn.str();
}

TEST(PrintIfAPIErrorTest, OnlyServicePayloads) {
  std::ostringstream out;
  PrintIfAPIError(out, perftest::UnauthorizedError());
  PrintIfAPIError(out, platform::core::New("plain"));
  EXPECT_EQ(out.str(), "");
  perftest::ErrorPayload p;
  p.meta.message = "bad";
  // The payload must be found through the added context.
  PrintIfAPIError(out, platform::core::Wrap(platform::core::MakeError<perftest::Error>(p), "creating"));
  EXPECT_EQ(out.str(), "ERROR: bad\n");
}

TEST(DefinitionTest, NamesAndOpening) {
  // The dot in "dir.mjs/case" belongs to the directory and makes no extension.
  struct Case {
    std::string path, base, ext;
  } cases[] = {{"a/b/case.mjs", "case.mjs", ".mjs"},
               {"dir.mjs/case", "case", ""},
               {"a\\b.js", "b.js", ".js"},
               {"x/", "x", ""},
               {"", ".", ""},
               {"CASE.MJS", "CASE.MJS", ".MJS"}};
  for (const Case& c : cases) {
    EXPECT_EQ(BaseName(c.path), c.base) << c.path;
    EXPECT_EQ(Extension(c.path), c.ext) << c.path;
  }
  platform::testutil::TempDir dir("perftestcmd-test-");
  std::string file = dir.Write("one/two/case.js", "x");
  auto d = ReadFromStdinOrReadFromArgument(file, "test_case.js");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "case.js");
  {
    // Standard input, here a pipe holding a definition.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The 18 bytes fit in the pipe, so the write does not wait for a reader; closing the write end
    // afterwards lets the read reach its end.
    ASSERT_EQ(::write(fds[1], "export default 1;\n", 18), 18);
    ::close(fds[1]);
    // Kept so that descriptor 0 can be restored before the next assertion, which could leave the
    // test early.
    int saved = ::dup(0);
    ::dup2(fds[0], 0);
    ::close(fds[0]);
    auto in = ReadFromStdinOrReadFromArgument("-", "test_case.js");
    ::dup2(saved, 0);
    ::close(saved);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->name, "test_case.js");
    std::string text((std::istreambuf_iterator<char>(*in->stream)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "export default 1;\n");
  }
  auto missing = ReadFromStdinOrReadFromArgument(dir.path() + "/absent.js", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "open " + dir.path() + "/absent.js: no such file or directory");
  // A directory can be opened for reading, so the failure says "read" instead of "open".
  auto folder = ReadFromStdinOrReadFromArgument(dir.path(), "x");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().Message(), "read " + dir.path() + ": is a directory");
}

TEST(RowTest, DescriptionKeepsWholeCharacters) {
  EXPECT_EQ(CutUTF8("abcdefghijklmnopqrstuvwxy", 20), "abcdefghijklmnopqrst");
  // "é" is two bytes, starting at byte 19: it does not fit.
  EXPECT_EQ(CutUTF8("abcdefghijklmnopqrsé", 20), "abcdefghijklmnopqrs");
  EXPECT_EQ(CutUTF8("short", 20), "short");
  perftest::TestCaseItem item{.id = "1", .name = "n"};
  EXPECT_EQ(NewTestCaseRow(item).description, "-");
  // The second message holds both words and shows that "update" wins; the last has neither.
  struct Case {
    std::string message, word;
  } cases[] = {{"Test case updated", "updated"},
               {"created and updated", "updated"},
               {"Test case created", "created"},
               {"Stored", "stored"}};
  for (const Case& c : cases) {
    item.meta.message = c.message;
    EXPECT_EQ(*NewTestCaseRow(item).CreatedOrUpdated(), c.word) << c.message;
  }
}

TEST(ResultSetTest, NamesOrUIDReferences) {
  struct Case {
    std::string typed;
    std::vector<std::string> want;
  } cases[] = {
      {"", {"uid:", "alpha", "beta"}},
      {"u", {"uid:"}},
      {"ui", {"uid:"}},
      {"a", {"alpha"}},
      {"uid:", {"uid:41\talpha", "uid:42\tbeta"}},
      {"uid:42", {"uid:42\tbeta"}},
      {"uid:9", {}},
  };
  // Both test cases are pushed whatever was typed, so choosing by name or, after "uid:", by UID is
  // left to the ResultSet.
  for (const Case& c : cases) {
    ResultSet set(c.typed);
    set.Push("41", "alpha");
    set.Push("42", "beta");
    EXPECT_EQ(set.Result(), c.want) << c.typed;
  }
}

}  // namespace
}  // namespace veltrane::command::internal::perftestcmd
