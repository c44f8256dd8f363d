/*
 * Feeds EscapeControls text with and without controls, and checks that a stream with its own
 * buffer is no terminal.
 */
#include "platform/text/terminal.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/core/quote.h"

namespace platform::text {
namespace {

TEST(EscapeControlsTest, ControlsAreShownAndTheRestStands) {
  // The C1 row splits its literal because \x takes every hex digit after it and would swallow
  // "31".
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain text, tab\tand\nline", "plain text, tab\tand\nline"},
      {"\x1b]0;TITLE\a\x1b[2J", "\\x1b]0;TITLE\\a\\x1b[2J"},
      {"a\bb\fc\rd\ve\x7f\x01", "a\\bb\\fc\\rd\\ve\\x7f\\x01"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // non-ASCII letters stand
      {"\xc2\x9b"
       "31m",
       "\\u009b31m"},  // a C1 control (CSI)
      {"bad \xff byte", "bad \\xff byte"},
      {"back\\slash", "back\\slash"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.in), c.want) << core::Quote(c.in);
}

TEST(IsTerminalTest, OnlyTheProcessStreams) {
  // Holds even when the test itself runs in a terminal.
  std::ostringstream s;
  EXPECT_FALSE(IsTerminal(s));
}

}  // namespace
}  // namespace platform::text
