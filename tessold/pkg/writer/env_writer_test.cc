/*
 * Checks the env output in two ways: against expected text for the dialects, selectors, patterns
 * and kinds of resource, and by reading it back as a shell would. Render parses YAML, runs the
 * writer and returns the captured text with the status. The hostile-value tests put one table of
 * awkward strings into a Secret, run the POSIX output through real shells and the fish output
 * through a small parser written here, and compare the bytes. Bash and dash must therefore be
 * installed.
 */
#include "tessold/pkg/writer/env_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>

#include <filesystem>
#include <fstream>

#include "platform/kyaml/stream.h"
#include "platform/proc/command.h"
#include "platform/testutil/env.h"
#include "platform/testutil/temp_dir.h"

namespace tessold::writer {
namespace {

namespace fs = std::filesystem;

// A parse failure is recorded without stopping the test, and the caller goes on with an empty
// list.
kyaml::Nodes Parse(std::string_view text) {
  auto nodes = kyaml::ReadStream(text);
  EXPECT_TRUE(nodes.has_value()) << nodes.error().Message();
  return nodes.value_or(kyaml::Nodes{});
}

struct Output {
  core::Status err;
  std::string text;
};

// Takes the writer by value because it replaces the output function with one that collects into
// out.text, which stays empty when nothing is written.
Output Render(EnvWriter w, std::string_view documents) {
  Output out;
  w.writer = text::ToString(&out.text);
  out.err = w.Write(Parse(documents));
  return out;
}

// The value of multi holds a line break, so it can be matched raw but not assigned. The entry blob
// sits in binaryData, which is read only with a pattern.
const char* kConfigMap =
    "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: cm, labels: {app: web}}\n"
    "data: {b: \"2\", a: one, multi: \"x\\ny\"}\nbinaryData: {blob: AAEC}\n";
// Mixes dotted names with ca, which has no dot: ca keeps its own spelling beside CA, while the
// dotted spellings are left out of assignments.
const char* kTLS =
    "apiVersion: v1\nkind: Secret\nmetadata: {name: tls}\ntype: kubernetes.io/tls\n"
    "data: {tls.crt: Q0VSVA==, tls.key: S0VZ, ca: Q0E=}\n";
// The key user is in both data and stringData, to show which one wins.
const char* kOpaque =
    "apiVersion: v1\nkind: Secret\nmetadata: {name: s}\ndata: {ca.crt: Q0EgUEVN, user: YWRtaW4=}\n"
    "stringData: {user: root}\n";
// X is set in both containers and REF has no literal value, so X from the second container and Y
// are what should come out.
const char* kDeployment =
    "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web}\nspec:\n  template:\n    spec:\n      containers:\n"
    "      - name: a\n        env:\n        - {name: X, value: first}\n        - {name: REF, valueFrom: {fieldRef: "
    "{fieldPath: metadata.name}}}\n        - {name: Y, value: why}\n      - name: b\n        env:\n"
    "        - {name: X, value: second}\n";

// Each case must succeed: a selector without a match, a malformed pattern or a node without
// metadata gives empty text, not an error. Expected lines follow name order, as the variables sit
// in a sorted map. For the pattern *l*, both blob and multi match, and their values run together
// with no separator.
TEST(EnvWriterTest, Assignments) {
  struct Case {
    std::string name;
    EnvWriter writer;
    const char* documents;
    std::string want;
  } cases[] = {
      {"posix shells export, names sorted, line breaks left out",
       {.shell = "bash"},
       kConfigMap,
       "export a='one'\nexport b='2'\n"},
      {"posix unset", {.unset = true, .shell = "zsh"}, kConfigMap, "unset a\nunset b\n"},
      {"fish", {.shell = "FISH"}, kConfigMap, "set -gx a 'one';\nset -gx b '2';\n"},
      {"fish unset", {.unset = true, .shell = "fish"}, kConfigMap, "set -e a;\nset -e b;\n"},
      {"no shell: plain assignments, still quoted", {.shell = "none"}, kConfigMap, "a='one'\nb='2'\n"},
      {"no shell unset", {.unset = true, .shell = "none"}, kConfigMap, "a=\nb=\n"},
      {"comments name the resource, for shells only",
       {.shell = "sh", .comments = true},
       kConfigMap,
       "# ConfigMap cm\nexport a='one'\nexport b='2'\n"},
      {"selector", {.shell = "sh", .selector = "app=db"}, kConfigMap, ""},
      {"a selector that does not parse chooses all",
       {.shell = "sh", .selector = "app in ("},
       kConfigMap,
       "export a='one'\nexport b='2'\n"},
      {"a TLS Secret exports upper-cased names with the base64 values",
       {.shell = "sh"},
       kTLS,
       "export CA='Q0E='\nexport TLS_CRT='Q0VSVA=='\nexport TLS_KEY='S0VZ'\nexport ca='Q0E='\n"},
      {"the literal value of the later container wins; references are left out",
       {.shell = "sh"},
       kDeployment,
       "export X='second'\nexport Y='why'\n"},
      {"a resource without metadata is skipped", {.shell = "sh"}, "data: {a: b}\n", ""},
      {"raw value of one entry, decoded, no line end", {.file_pattern = "ca.crt"}, kOpaque, "CA PEM"},
      {"stringData replaces data", {.file_pattern = "u*"}, kOpaque, "root"},
      {"raw values include binaryData as stored", {.file_pattern = "*l*"}, kConfigMap, "AAECx\ny"},
      {"a TLS Secret's raw values are decoded", {.file_pattern = "tls.crt"}, kTLS, "CERT"},
      {"a malformed pattern matches nothing", {.file_pattern = "[a"}, kConfigMap, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Output out = Render(c.writer, c.documents);
    ASSERT_FALSE(out.err) << out.err.Message();
    EXPECT_EQ(out.text, c.want);
  }
}

TEST(EnvWriterTest, ShellFromTheEnvironment) {
  EXPECT_EQ(Render({.environment = {{"SHELL", "/usr/local/bin/fish"}}}, kConfigMap).text,
            "set -gx a 'one';\nset -gx b '2';\n");
  // An empty SHELL and an absent one both give plain assignments.
  EXPECT_EQ(Render({.environment = {{"SHELL", ""}}}, kConfigMap).text, "a='one'\nb='2'\n");
  EXPECT_EQ(Render({}, kConfigMap).text, "a='one'\nb='2'\n");
}

// Entries a shell cannot take are skipped, one warning each naming the
// key; with secrets the first of them fails the output and nothing is
// written.
TEST(EnvWriterTest, EntriesAShellCannotTake) {
  // The first name breaks the rule on dots; the others have a leading digit or characters that a
  // variable name cannot hold. The entry ok shows that a good neighbour is still written, and nul
  // is refused for its value, as YAML turns the escape into a real NUL byte.
  for (const char* name : {"app.properties", "1st", "a-b", "$(id)", "a b"}) {
    SCOPED_TRACE(name);
    std::string doc = std::string("apiVersion: v1\nkind: ConfigMap\nmetadata: {name: cm}\ndata: {ok: fine, \"") + name +
                      "\": x, nul: \"a\\0b\"}\n";
    std::vector<std::string> warnings;
    Output out = Render({.shell = "bash", .warn = [&](std::string_view w) { warnings.emplace_back(w); }}, doc);
    ASSERT_FALSE(out.err) << out.err.Message();
    EXPECT_EQ(out.text, "export ok='fine'\n");
    std::string why =
        std::string_view(name).find('.') != std::string_view::npos ? "holds a \".\"" : "is not a shell variable name";
    std::vector<std::string> want = {std::string("ConfigMap cm: key \"") + name + "\" " + why + ": skipped",
                                     "ConfigMap cm: key \"nul\" has a value with a NUL character: skipped"};
    // Warnings arrive in key order. Comparing from the first quote orders the expected ones by
    // key, past the prefix they share.
    std::sort(want.begin(), want.end(), [&](const std::string& a, const std::string& b) {
      return a.substr(a.find('"')) < b.substr(b.find('"'));
    });
    EXPECT_EQ(warnings, want);

    // The same document with secrets set: even the good entry ok must be absent from the output.
    Output refused = Render({.shell = "bash", .secrets = true}, doc);
    ASSERT_TRUE(refused.err);
    EXPECT_NE(refused.err.Message().find(", so it cannot be written as a shell assignment"), std::string::npos);
    EXPECT_EQ(refused.text, "") << "nothing is written when a secret is refused";
  }
}

// Hostile values: whatever a resource holds, evaluating the output sets
// the variables to exactly those bytes and runs nothing.
class HostileValuesTest : public ::testing::Test {
 protected:
  // This file comes into being only if a value is run as a command, since several of the values
  // try to create it with touch.
  std::string Canary() const { return dir_ + "/ran"; }

  // Values that would run a command or change what is set, were they not quoted.
  std::vector<std::pair<std::string, std::string>> Values() const {
    // Each value aims at one kind of quoting slip, such as substitution, a quote that closes the
    // string early, a trailing backslash, fish's bare parentheses or globbing. VARS ends in a
    // backslash and the letter n, not in a line break, so it stays writable.
    std::string c = Canary();
    return {
        {"SUBST", "$(touch " + c + ")"},
        {"BACKTICK", "`touch " + c + "`"},
        {"QUOTE", "'; touch " + c + "; echo '"},
        {"DQUOTE", "\"; touch " + c + "; echo \""},
        {"BACKSLASH", "a\\'b\\\\c\\"},
        {"FISHSUBST", "(touch " + c + ")"},
        {"VARS", "$HOME ${HOME} %s \\n"},
        {"GLOB", "* ? [a] ~"},
        {"SEMI", "a; touch " + c},
        {"EMPTY", ""},
        {"UNICODE", "caf\xc3\xa9 \xe2\x80\xa8"},
    };
  }

  std::string Document() const {
    std::string doc = "apiVersion: v1\nkind: Secret\nmetadata: {name: hostile}\nstringData:\n";
    // Double-quoted with escapes: YAML readers take an LS or PS in a
    // scalar for a line break, and drop the blanks beside it.
    for (const auto& [k, v] : Values()) {
      std::string quoted = "\"";
      for (size_t i = 0; i < v.size(); i++) {
        // Each separator is three bytes long: i moves on by two here and the loop adds the third.
        // Near the end of v, compare sees a shorter piece, which cannot be equal.
        if (v.compare(i, 3, "\xe2\x80\xa8") == 0 || v.compare(i, 3, "\xe2\x80\xa9") == 0) {
          quoted += v[i + 2] == '\xa8' ? "\\L" : "\\P";
          i += 2;
        } else if (v[i] == '\\' || v[i] == '"') {
          quoted += '\\';
          quoted += v[i];
        } else {
          quoted += v[i];
        }
      }
      doc += "  " + k + ": " + quoted + "\"\n";
    }
    return doc;
  }

  platform::testutil::TempDir tmp_{"env-test"};
  // Must stay below tmp_, as members are initialised in the order of their declaration and this
  // one reads tmp_.
  const std::string dir_ = tmp_.path();
};

TEST_F(HostileValuesTest, BashReadsThemBackExactly) {
  Output out = Render({.shell = "bash"}, Document());
  ASSERT_FALSE(out.err) << out.err.Message();
  std::string script = dir_ + "/env.sh";
  std::ofstream(script) << out.text;
  for (const auto& [name, value] : Values()) {
    SCOPED_TRACE(name);
    // The form that starts with a dot runs in dash, the other two in bash.
    for (std::string how : {"eval \"$(cat \"$1\")\"", "source \"$1\"", ". \"$1\""}) {
      // The arguments after the script text become $0, here sh, and $1, the path of the file. With
      // %s, printf adds no line end and does not read the value as a format.
      platform::proc::Command cmd{.program = how.starts_with(".") ? "dash" : "bash",
                                  .args = {"-c", how + "; printf %s \"$" + name + "\"", "sh", script}};
      auto run = platform::proc::Run(platform::core::Background(), cmd);
      ASSERT_FALSE(run.err) << run.err.Message() << run.error_output;
      EXPECT_EQ(run.output, value) << how;
    }
  }
  // Needed besides the comparison, since a value could read back correctly and still have run
  // something on the way.
  EXPECT_FALSE(fs::exists(Canary())) << "a value ran a command";
}

// The fish dialect: inside single quotes fish reads \' and \\ as escapes and
// nothing else, so this is what fish makes of each line.
std::map<std::string, std::string> ParseFish(std::string_view script) {
  std::map<std::string, std::string> vars;
  while (!script.empty()) {
    size_t nl = script.find('\n');
    // Without a further line break nl is npos, and substr takes all that remains.
    std::string_view line = script.substr(0, nl);
    script = nl == std::string_view::npos ? std::string_view() : script.substr(nl + 1);
    const std::string_view prefix = "set -gx ";
    EXPECT_TRUE(line.starts_with(prefix)) << line;
    line.remove_prefix(prefix.size());
    size_t space = line.find(' ');
    std::string name(line.substr(0, space));
    std::string_view rest = line.substr(space + 1);
    EXPECT_TRUE(rest.starts_with('\'')) << line;
    std::string value;
    size_t i = 1;
    // Starts after the opening quote and stops at the first unescaped one. For 'a\'b'; the
    // backslash at 2 is skipped, the quote at 3 is kept, and the loop ends at 5 with the value
    // a'b. A backslash before another character is kept as it is.
    for (; i < rest.size() && rest[i] != '\''; i++) {
      if (rest[i] == '\\' && i + 1 < rest.size() && (rest[i + 1] == '\'' || rest[i + 1] == '\\')) i++;
      value += rest[i];
    }
    EXPECT_EQ(rest.substr(i), "';") << "nothing may follow the closing quote: " << line;
    vars[name] = value;
  }
  return vars;
}

// Relies on ParseFish, so no fish binary is needed.
TEST_F(HostileValuesTest, FishReadsThemBackExactly) {
  Output out = Render({.shell = "fish"}, Document());
  ASSERT_FALSE(out.err) << out.err.Message();
  auto vars = ParseFish(out.text);
  for (const auto& [name, value] : Values()) EXPECT_EQ(vars[name], value) << name;
}

}  // namespace
}  // namespace tessold::writer
