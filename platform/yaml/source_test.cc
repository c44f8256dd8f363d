// Texts that crashed an earlier parser behind the reader: tabs between a
// ":" and a block scalar's indicator read as the spaces they mean, and only
// where they separate the two.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testutil/fixture.h"
#include "platform/testutil/paths.h"
#include "platform/yaml/events.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/testing.h"
#include "platform/yaml/writer.h"

namespace platform::yaml {
namespace {

std::string FaultInput(const std::string& name) { return platform::testutil::FixtureText("", "fault-inputs/" + name); }

TEST(ReaderSource, TabsBeforeABlockIndicatorReadAsSpaces) {
  struct Case {
    std::string tabbed, spaced;
  } cases[] = {
      {"k:\n? h:\t|\n", "k:\n? h: |\n"},
      {"? a:\t>\n    x\n", "? a: >\n    x\n"},
      {"- ? a: \t\t|-\n      x\n", "- ? a:    |-\n      x\n"},
      {"? [a, b]:\t|\n", "? [a, b]: |\n"},
      {"h:\t|\n  x\n", "h: |\n  x\n"},
      // The same bytes inside a quoted scalar, a comment or a block
      // scalar's body are text and stay as they are.
      {"k: \"x:\t|\"\n? h:\t|\n", "k: \"x:\t|\"\n? h: |\n"},
      {"# a:\t|\n? h:\t|\n", "# a:\t|\n? h: |\n"},
      {"? h:\t|\n    x:\t|\n", "? h: |\n    x:\t|\n"},
      {"k: 'a:\t>'\n", "k: 'a:\t>'\n"},
  };
  for (const auto& c : cases) {
    auto tabbed = EventLines(c.tabbed);
    auto spaced = EventLines(c.spaced);
    ASSERT_TRUE(spaced.has_value()) << c.spaced << ": " << spaced.error().Message();
    ASSERT_TRUE(tabbed.has_value()) << c.tabbed << ": " << tabbed.error().Message();
    EXPECT_EQ(*tabbed, *spaced) << c.tabbed;
    auto docs = ReadAll(c.tabbed);
    ASSERT_TRUE(docs.has_value()) << c.tabbed << ": " << docs.error().Message();
    // Comments come from the text itself, tabs and all.
    if (c.tabbed.starts_with("#")) {
      EXPECT_TRUE(WriteAll(*docs).starts_with("# a:\t|\n")) << WriteAll(*docs);
    }
  }
}

TEST(ReaderSource, KeptCrashInputsReadAndWriteBack) {
  for (const char* name : {"yaml-parser-double-free-tab-block.yaml", "yaml-parser-double-free-tab-block-fuzz.yaml"}) {
    std::string text = FaultInput(name);
    ASSERT_FALSE(text.empty()) << name;
    auto docs = ReadAll(text);
    if (!docs) {
      // Refused is fine; crashing is not.
      SUCCEED() << docs.error().Message();
      continue;
    }
    std::string out = WriteAll(*docs);
    auto again = ReadAll(out);
    ASSERT_TRUE(again.has_value()) << name << ": " << again.error().Message() << "\n" << out;
    EXPECT_EQ(WriteAll(*again), out) << name;
  }
}

// A fault of the encoding names its line as libyaml counts lines, where a
// NEL ends one too.
TEST(ReaderSource, EncodingFaultsNameTheirLine) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"a: x\nc: \x01\n", "yaml: line 2: control characters are not allowed"},
      {"a: x\xC2\x85"
       "b: y\nc: \x01\n",
       "yaml: line 3: control characters are not allowed"},
      {"a: x\n\n\xFF\n", "yaml: line 3: invalid leading UTF-8 octet"},
  };
  for (const auto& c : cases) {
    auto docs = ReadAll(c.text);
    ASSERT_FALSE(docs.has_value()) << c.text;
    EXPECT_EQ(docs.error().Message(), c.want) << c.text;
  }
}

}  // namespace
}  // namespace platform::yaml
