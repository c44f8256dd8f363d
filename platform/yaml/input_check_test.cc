// What the reader checks before libfyaml reads a text: tabs between a ":"
// and a block scalar's indicator, on which libfyaml freed a record twice
// inside an explicit key and crashed, read as the spaces they mean, and only
// where they separate the two.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/yaml/events.h"
#include "platform/yaml/input_check.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/testing.h"
#include "platform/yaml/writer.h"

namespace platform::yaml {
namespace {

std::string FaultInput(const std::string& name) {
  return testing::ReadFile(std::string(VELTRANE_SOURCE_DIR) + "/testdata/fault-inputs/" + name);
}

TEST(InputCheck, TabsBeforeABlockIndicatorReadAsSpaces) {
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

TEST(InputCheck, OnlySeparatingTabsAreReported) {
  struct Case {
    std::string text;
    std::vector<size_t> tabs;
  } cases[] = {
      {"? h:\t|\n", {4}},
      {"? h: \t \t>\n", {5, 7}},
      {"a: \"b:\t|\"\n", {}},
      {"# a:\t|\n", {}},
      {"a: |\n  b:\t|\n", {}},
      // A multi-byte character before the indicator: libyaml counts
      // characters, the offsets are bytes.
      {"\xC3\xA9\xC3\xA9:\t|\n", {5}},
      {"\xC3\xA9: x\n\xC3\xA9:\t>\n", {9}},
  };
  for (const auto& c : cases) {
    std::vector<size_t> tabs;
    EXPECT_FALSE(internal::CheckInput(c.text, &tabs)) << c.text;
    EXPECT_EQ(tabs, c.tabs) << c.text;
  }
}

TEST(InputCheck, KeptCrashInputsReadAndWriteBack) {
  for (const char* name : {"yaml-libfyaml-double-free-tab-block.yaml", "yaml-libfyaml-double-free-tab-block-fuzz.yaml"}) {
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

// The documents of a stream read one at a time, written back, or the error.
std::string Outcome(const core::Result<std::vector<NodePtr>>& docs) {
  return docs ? WriteAll(*docs) : "error: " + docs.error().Message();
}

core::Result<std::vector<NodePtr>> ReadOneByOne(std::string_view text) {
  Reader r(text);
  std::vector<NodePtr> docs;
  for (;;) {
    auto d = r.Next();
    if (!d) return core::Fail(d.error());
    if (!*d) return docs;
    docs.push_back(std::move(*d));
  }
}

// A long text has libyaml's check run beside the reading: valid or not,
// hostile or not, it reads as it does when checked first.
TEST(InputCheck, LongTextsReadAsWhenCheckedFirst) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(fs::path(VELTRANE_SOURCE_DIR) / "testdata" / "yaml-test-suite"))
    if (fs::exists(e.path() / "in.yaml")) files.push_back(e.path() / "in.yaml");
  for (const auto& e : fs::directory_iterator(fs::path(VELTRANE_SOURCE_DIR) / "testdata" / "fault-inputs"))
    if (e.path().extension() == ".yaml") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 150u);
  // Comment lines change no document; they only make the text long.
  std::string pad;
  while (pad.size() < internal::kBackgroundCheckBytes) pad += "# a comment line that makes the text long enough\n";
  for (const auto& file : files) {
    std::string text = testing::ReadFile(file);
    if (text.starts_with("\xEF\xBB\xBF") || text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE")) continue;
    std::string padded = pad + text;
    EXPECT_EQ(Outcome(ReadAll(padded)), Outcome(ReadOneByOne(padded))) << file;
  }
}

}  // namespace
}  // namespace platform::yaml
