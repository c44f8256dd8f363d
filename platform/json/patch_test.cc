/*
 * Tests pointers, patches and merge patches by comparing Values or their JSON text, using a suite
 * file from the source tree and tables written here. J parses a literal and Text writes a Value
 * back, so inputs and expected results can be plain strings. Error messages are compared in full,
 * so rewording one in the patch code means changing it here too. The last test runs the built
 * json-patch program as a child process, passing documents and collecting output through files in
 * the test's temporary directory.
 */
#include "platform/json/patch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testutil/paths.h"

namespace platform::json {
namespace {

using value::Value;

// Text that does not parse marks the test as failed but still yields a default Value, so the
// caller carries on without dereferencing an error.
Value J(std::string_view text) {
  core::Result<Value> v = Parse(text);
  EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error().Message());
  return v ? *v : Value();
}

std::string Text(const Value& v) { return Write(v).value_or("<unwritable>"); }

// The public JSON Patch suite: every enabled case gives its expected
// document or fails when it names an error.
TEST(PatchTest, PassesTheConformanceSuite) {
  std::ifstream in(std::string(VELTRANE_SOURCE_DIR) + "/testdata/json-patch/tests.json");
  std::stringstream ss;
  ss << in.rdbuf();
  core::Result<Value> suite = Parse(ss.str());
  ASSERT_TRUE(suite) << suite.error().Message();
  int run = 0;
  for (const Value& c : suite->AsList()) {
    const value::Map& m = c.AsMap();
    const Value* disabled = m.Find("disabled");
    // Cases that are disabled or lack a document or patch are skipped and do not count towards
    // run.
    if ((disabled && disabled->AsBool()) || !m.Find("doc") || !m.Find("patch")) continue;
    const Value* comment = m.Find("comment");
    std::string name = comment ? std::string(comment->AsString()) : Text(*m.Find("patch"));
    Value doc = *m.Find("doc");
    core::Result<Value> got = ApplyPatch(doc, *m.Find("patch"));
    ++run;
    // A case with neither "expected" nor "error" only has its input checked for changes.
    if (const Value* expected = m.Find("expected")) {
      ASSERT_TRUE(got) << name << ": " << got.error().Message();
      EXPECT_TRUE(value::Equal(*got, *expected)) << name << ": got " << Text(*got);
    } else if (m.Find("error")) {
      EXPECT_FALSE(got) << name << ": got " << Text(*got);
    }
    EXPECT_EQ(Text(doc), Text(*m.Find("doc"))) << name << ": the input must not change";
  }
  // Without a lower bound, a suite that was nearly empty or mostly skipped would pass while
  // checking next to nothing.
  EXPECT_GT(run, 80);
}

TEST(PatchTest, ErrorsNameTheOperationAndPath) {
  Value doc = J(R"({"a":[1,2],"b":{"c":1}})");
  struct Case {
    std::string patch, error;
  };
  // Errors found before the operation's name is known carry just its index; later ones add the
  // name in brackets, and those from following a pointer also quote the path. In the case with two
  // operations the first one succeeds, so the error carries index 1.
  std::vector<Case> cases = {
      {R"({})", "json patch: the patch must be an array of operations"},
      {R"([1])", "json patch: operation 0 is not an object"},
      {R"([{"path":"/a"}])", "json patch: operation 0: missing \"op\""},
      {R"([{"op":"test","path":"/a/0","value":1},{"op":"remove","path":"/a/5"}])",
       "json patch: operation 1 (remove): path \"/a/5\": index 5 out of range (length 2)"},
      {R"([{"op":"add","path":"/a/01","value":1}])",
       "json patch: operation 0 (add): path \"/a/01\": bad array index \"01\""},
      {R"([{"op":"replace","path":"/x/y","value":1}])",
       "json patch: operation 0 (replace): path \"/x/y\": member \"x\" not found"},
      {R"([{"op":"add","path":"a","value":1}])",
       "json patch: operation 0 (add): invalid JSON pointer \"a\": it must start with \"/\""},
      {R"([{"op":"add","path":"/~2","value":1}])",
       "json patch: operation 0 (add): invalid JSON pointer \"/~2\": '~' must be followed by 0 or 1"},
      {R"([{"op":"move","from":"/b","path":"/b/c/d"}])",
       "json patch: operation 0 (move): path \"/b/c/d\": cannot move a value into itself"},
      {R"([{"op":"test","path":"/b/c","value":"1"}])",
       "json patch: operation 0 (test): path \"/b/c\": test failed: the value differs"},
      {R"([{"op":"copy","path":"/z"}])", "json patch: operation 0 (copy): missing \"from\""},
      {R"([{"op":"add","path":"/a/0/x","value":1}])",
       "json patch: operation 0 (add): path \"/a/0/x\": cannot add \"x\" to a json.Number"},
      {R"([{"op":"frob","path":""}])", "json patch: operation 0 (frob): unknown op \"frob\""},
  };
  for (const Case& c : cases) {
    core::Result<Value> got = ApplyPatch(doc, J(c.patch));
    ASSERT_FALSE(got) << c.patch;
    EXPECT_EQ(got.error().Message(), c.error);
  }
}

TEST(PatchTest, PointerEscapesAndAppend) {
  // The first operation goes through the keys "a/b" and "m~n" and appends to the list there. The
  // second copies from "/", which is the member with the empty key and not the whole document.
  Value doc = J(R"({"a/b":{"m~n":[1]},"":0})");
  core::Result<Value> got = ApplyPatch(doc, J(R"([{"op":"add","path":"/a~1b/m~0n/-","value":2},
                            {"op":"copy","from":"/","path":"/empty"}])"));
  ASSERT_TRUE(got) << got.error().Message();
  // The writer sorts the keys, which puts the empty one first although it came second in the
  // input.
  EXPECT_EQ(Text(*got), R"({"":0,"a/b":{"m~n":[1,2]},"empty":0})");
  EXPECT_EQ(Text(*Lookup(*got, "/a~1b/m~0n/1")), "2");
  // Each slash starts a token, so doubled and trailing slashes give empty ones.
  EXPECT_EQ(*ParsePointer("/a//b/"), (std::vector<std::string>{"a", "", "b", ""}));
}

TEST(MergePatchTest, FollowsTheRfcExamples) {
  // RFC 7386, appendix A.
  struct Case {
    std::string doc, patch, want;
  };
  // Only nulls in the patch remove members: the target's own {"e":null} survives. Lists are
  // replaced whole and never merged by element.
  std::vector<Case> cases = {
      {R"({"a":"b"})", R"({"a":"c"})", R"({"a":"c"})"},
      {R"({"a":"b"})", R"({"b":"c"})", R"({"a":"b","b":"c"})"},
      {R"({"a":"b"})", R"({"a":null})", R"({})"},
      {R"({"a":"b","b":"c"})", R"({"a":null})", R"({"b":"c"})"},
      {R"({"a":["b"]})", R"({"a":"c"})", R"({"a":"c"})"},
      {R"({"a":"c"})", R"({"a":["b"]})", R"({"a":["b"]})"},
      {R"({"a":{"b":"c"}})", R"({"a":{"b":"d","c":null}})", R"({"a":{"b":"d"}})"},
      {R"({"a":[{"b":"c"}]})", R"({"a":[1]})", R"({"a":[1]})"},
      {R"(["a","b"])", R"(["c","d"])", R"(["c","d"])"},
      {R"({"a":"b"})", R"(["c"])", R"(["c"])"},
      {R"({"a":"foo"})", R"(null)", R"(null)"},
      {R"({"a":"foo"})", R"("bar")", R"("bar")"},
      {R"({"e":null})", R"({"a":1})", R"({"a":1,"e":null})"},
      {R"([1,2])", R"({"a":"b","c":null})", R"({"a":"b"})"},
      {R"({})", R"({"a":{"bb":{"ccc":null}}})", R"({"a":{"bb":{}}})"},
  };
  for (const Case& c : cases) {
    Value doc = J(c.doc);
    EXPECT_EQ(Text(MergePatch(doc, J(c.patch))), c.want) << c.doc << " + " << c.patch;
    EXPECT_EQ(Text(doc), Text(J(c.doc)));
  }
  // Deep patches are merged without deep recursion.
  std::string deep;
  // Builds 5000 nested objects around a 1. The patch holds no nulls, so the merged text must equal
  // the patch itself.
  for (int i = 0; i < 5000; ++i) deep += R"({"k":)";
  deep += "1" + std::string(5000, '}');
  EXPECT_EQ(Text(MergePatch(Value(), J(deep))), deep);
}

// Runs the built conformance driver; returns its exit status and output.
int RunDriver(const std::string& doc, const std::string& patch, std::string& out, std::string& err) {
  // The file names are fixed, so each call overwrites the files of the one before, and calls
  // sharing a directory must not overlap.
  std::string dir = testing::TempDir();
  std::string doc_path = dir + "/doc.json", patch_path = dir + "/patch.json";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the child is started.
  std::ofstream(doc_path) << doc;
  std::ofstream(patch_path) << patch;
  std::string out_path = dir + "/out.txt", err_path = dir + "/err.txt";
  pid_t pid = fork();
  if (pid == 0) {
    // The child points its output streams at the files before execl, and the driver inherits them.
    FILE* o = std::freopen(out_path.c_str(), "w", stdout);
    FILE* e = std::freopen(err_path.c_str(), "w", stderr);
    (void)o;
    (void)e;
    std::string bin = std::string(VELTRANE_BINARY_DIR) + "/bin/json-patch";
    execl(bin.c_str(), bin.c_str(), doc_path.c_str(), patch_path.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit ends the child at once, without flushing buffers copied
    // from the test process or running its exit handlers; 127 is the shell's status for a command
    // that was not found.
    _exit(127);
  }
  int status = 0;
  // The output files are complete only once the child has ended, so this wait must come before
  // reading them.
  waitpid(pid, &status, 0);
  std::stringstream o, e;
  // An empty file inserts nothing and sets the stream's fail bit, but str() still returns the
  // empty string the caller expects.
  o << std::ifstream(out_path).rdbuf();
  e << std::ifstream(err_path).rdbuf();
  out = o.str();
  err = e.str();
  // A child ended by a signal has no exit status and is reported as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PatchDriverTest, PrintsThePatchedDocumentOrTheError) {
  if (access((std::string(VELTRANE_BINARY_DIR) + "/bin/json-patch").c_str(), X_OK) != 0)
    GTEST_SKIP() << "json-patch is not built";
  std::string out, err;
  EXPECT_EQ(RunDriver(R"({"foo": 1.50, "baz": [{"qux": "hello"}]})",
                      R"([{"op": "add", "path": "/baz/0/foo", "value": "world"}])", out, err),
            0);
  // The number comes back as 1.50, so its digits are kept as written and not reformatted; the keys
  // are sorted.
  EXPECT_EQ(out, "{\"baz\":[{\"foo\":\"world\",\"qux\":\"hello\"}],\"foo\":1.50}\n");
  // A failed patch must give status 1, leave standard output empty and put the message on standard
  // error after the program's name.
  EXPECT_EQ(RunDriver(R"({"foo": 1})", R"([{"op": "remove", "path": "/bar"}])", out, err), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "json-patch: json patch: operation 0 (remove): path \"/bar\": member \"bar\" not found\n");
}

}  // namespace
}  // namespace platform::json
