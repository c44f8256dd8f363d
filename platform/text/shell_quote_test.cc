/*
 * Checks the quoting twice over: against literal expected texts, and by letting installed shells
 * read the quoted values back. The round trip puts each value of kHostile into an assignment, has
 * the shell print the variable and compares the output byte for byte. Name checking and the choice
 * of syntax from a shell name have tables of their own.
 */
#include "platform/text/shell_quote.h"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "platform/core/context.h"
#include "platform/proc/command.h"
#include "platform/proc/look_path.h"

namespace platform::text {
namespace {

// Values that would run a command, expand a variable or end the quoting
// early if they were not quoted correctly.
const std::string kHostile[] = {
    "",
    "plain",
    "it's",
    "''",
    "a'; echo PWNED; echo '",
    "$(echo PWNED)",
    "`echo PWNED`",
    "${HOME} $HOME",
    "back\\slash\\",
    "\\'",
    "double \" quote",
    "semi; colon | pipe & amp > redir",
    "line\nbreak",
    "tab\there",
    "unicode ünïcødé",
    "*?[glob]",
    "~",
    "!!",
};

TEST(ShellQuoteTest, QuotesForEachSyntax) {
  struct Case {
    std::string_view value;
    std::string_view posix;
    std::string_view fish;
  };
  // The value \' shows both rules at once. POSIX keeps the backslash and replaces the quote by
  // '\'' while fish puts a backslash before each of the two characters.
  const Case cases[] = {
      {"", "''", "''"},
      {"abc", "'abc'", "'abc'"},
      {"it's", "'it'\\''s'", "'it\\'s'"},
      {"a\\b", "'a\\b'", "'a\\\\b'"},
      {"\\'", "'\\'\\'''", "'\\\\\\''"},
      {"$(x) `y` $z", "'$(x) `y` $z'", "'$(x) `y` $z'"},
      {"a\nb", "'a\nb'", "'a\nb'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShellQuote(c.value, ShellSyntax::kPosix), c.posix) << c.value;
    EXPECT_EQ(ShellQuote(c.value, ShellSyntax::kFish), c.fish) << c.value;
  }
}

TEST(ShellQuoteTest, ChecksVariableNames) {
  struct Case {
    std::string_view name;
    bool ok;
  };
  // Letters outside ASCII are refused too: the bytes of "Ä" are neither ASCII letters, digits nor
  // underscores.
  const Case cases[] = {
      {"A", true},     {"_", true},     {"VELTRANE_TOKEN", true}, {"a1_B2", true}, {"", false},
      {"1A", false},   {"A-B", false},  {"A.B", false},           {"A B", false},  {"A=B", false},
      {"A;rm", false}, {"$(x)", false}, {"A\nB", false},          {"Ä", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsShellVariableName(c.name), c.ok) << c.name;
    const auto status = CheckShellVariableName(c.name);
    // A status converts to true when it holds an error, hence the negation.
    EXPECT_EQ(static_cast<bool>(status), !c.ok) << c.name;
  }
  EXPECT_EQ(CheckShellVariableName("A-B").Message(), "invalid environment variable name \"A-B\"");
}

TEST(ShellQuoteTest, PicksTheSyntaxFromTheShellName) {
  EXPECT_EQ(ShellSyntaxFor("fish"), ShellSyntax::kFish);
  EXPECT_EQ(ShellSyntaxFor("/usr/local/bin/fish"), ShellSyntax::kFish);
  EXPECT_EQ(ShellSyntaxFor("FISH"), ShellSyntax::kFish);
  EXPECT_EQ(ShellSyntaxFor("bash"), ShellSyntax::kPosix);
  EXPECT_EQ(ShellSyntaxFor("/bin/zsh"), ShellSyntax::kPosix);
  EXPECT_EQ(ShellSyntaxFor("fishy"), ShellSyntax::kPosix);
  EXPECT_EQ(ShellSyntaxFor(""), ShellSyntax::kPosix);
}

// The quoted text, evaluated by a real shell, gives back exactly the value
// and runs nothing.
void ExpectRoundTrip(std::string_view shell, ShellSyntax syntax, std::string_view set_format) {
  auto path = proc::LookPath(shell);
  // The skip returns from this helper only, so a caller that tries several shells still goes on to
  // the next one.
  if (!path) GTEST_SKIP() << shell << " is not installed";
  for (const auto& value : kHostile) {
    // The format string is a parameter and not a compile-time constant, so fmt needs it wrapped in
    // runtime().
    std::string script = fmt::format(fmt::runtime(set_format), ShellQuote(value, syntax));
    // The double quotes keep the shell from splitting or globbing the value, and '%s' adds no line
    // break, so the output can be compared exactly.
    script += "\nprintf '%s' \"$V\"\n";
    proc::Command cmd{.program = *path, .args = {"-c", script}};
    const auto r = proc::Run(core::Background(), cmd);
    ASSERT_FALSE(r.err) << shell << ": " << r.err.Message() << r.error_output;
    EXPECT_EQ(r.output, value) << shell << " with " << value;
    // Catches a piece of the value that was taken for a command and failed with a message, even if
    // the output happens to match.
    EXPECT_EQ(r.error_output, "") << shell << " with " << value;
  }
}

TEST(ShellQuoteTest, RoundTripsThroughPosixShells) {
  ExpectRoundTrip("bash", ShellSyntax::kPosix, "export V={}");
  ExpectRoundTrip("dash", ShellSyntax::kPosix, "export V={}");
}

// Fish assigns with set instead of NAME=value; -g makes the variable global and -x exports it.
TEST(ShellQuoteTest, RoundTripsThroughFish) { ExpectRoundTrip("fish", ShellSyntax::kFish, "set -gx V {};"); }

}  // namespace
}  // namespace platform::text
