/*
 * Runs TabWriter against a table of recorded cases and then pins what such a table does not show:
 * when output leaves the writer, how its errors come back, and that very long lines work.
 */
#include "platform/text/tabwriter.h"

#include <gtest/gtest.h>

#include "platform/testutil/fixture.h"

namespace platform::text {
namespace {

using testutil::ListField;
using testutil::ReadFixture;

TEST(TabWriterTest, AlignsLikeGo) {
  const auto cases = ReadFixture("platform/text", "tabwriter.tsv");
  // An empty or cut-off fixture would otherwise let the loop pass without testing much.
  ASSERT_GT(cases.size(), 30u);
  for (const auto& c : cases) {
    SCOPED_TRACE("flags " + c.at("flags") + " padchar '" + c.at("padchar") + "' input " + c.at("pieces"));
    std::string out;
    TabWriter w(ToString(&out), std::stoi(c.at("minwidth")), std::stoi(c.at("tabwidth")), std::stoi(c.at("padding")),
                c.at("padchar")[0], static_cast<unsigned>(std::stoul(c.at("flags"))));
    // Each piece is a Write of its own, so cells may continue from one call to the next.
    for (const std::string& piece : ListField(c.at("pieces"))) ASSERT_FALSE(w.Write(piece));
    ASSERT_FALSE(w.Flush());
    EXPECT_EQ(out, c.at("output"));
  }
}

TEST(TabWriterTest, WritesEachBlockWhenItEnds) {
  std::string out;
  // The column is as wide as "ccc" plus one of padding, 4, so "a" gets three dots and "ccc" one.
  TabWriter w(ToString(&out), 0, 8, 1, '.', 0);
  ASSERT_FALSE(w.Write("a\tb\n"));
  ASSERT_FALSE(w.Write("ccc\td\n"));
  // The block may still grow, so nothing is written yet.
  EXPECT_EQ(out, "");
  ASSERT_FALSE(w.Write("end of block\n"));
  EXPECT_EQ(out, "a...b\nccc.d\nend of block\n");
  ASSERT_FALSE(w.Write("x\ty\n"));
  EXPECT_EQ(out, "a...b\nccc.d\nend of block\n");
  ASSERT_FALSE(w.Flush());
  EXPECT_EQ(out, "a...b\nccc.d\nend of block\nx.y\n");
}

TEST(TabWriterTest, PassesOutputErrorsBack) {
  const core::Error broken = core::New("closed pipe");
  TabWriter w([&](std::string_view) { return broken; }, 0, 8, 1, ' ', 0);
  EXPECT_TRUE(core::Is(w.Write("a\tb\nline\n"), broken));
  // This succeeds because the block stays open and the output function is not called; the error
  // comes with the Flush.
  ASSERT_FALSE(w.Write("c\td\n"));
  EXPECT_TRUE(core::Is(w.Flush(), broken));
}

TEST(TabWriterTest, NegativeSizesCountAsZero) {
  std::string out;
  // With all sizes at 0 the column is just as wide as "ab", so "ab" touches "c" and "d" gets one
  // dot.
  TabWriter w(ToString(&out), -5, -8, -1, '.', 0);
  ASSERT_FALSE(w.Write("ab\tc\nd\te\n"));
  ASSERT_FALSE(w.Flush());
  EXPECT_EQ(out, "abc\nd.e\n");
}

TEST(TabWriterTest, ManyCellsInOneLine) {
  // One column per cell: deep enough to overflow a recursive formatter.
  constexpr size_t kCells = 200000;
  std::string line;
  for (size_t i = 0; i < kCells; ++i) line += "x\t";
  line += "end\n";
  std::string out;
  TabWriter w(ToString(&out), 0, 8, 1, '.', 0);
  // Two equal lines make every column a block of two lines, each 1 + 1 wide, hence "x." per cell.
  ASSERT_FALSE(w.Write(line + line));
  ASSERT_FALSE(w.Flush());
  std::string want;
  for (size_t i = 0; i < kCells; ++i) want += "x.";
  want += "end\n";
  EXPECT_EQ(out, want + want);
}

}  // namespace
}  // namespace platform::text
