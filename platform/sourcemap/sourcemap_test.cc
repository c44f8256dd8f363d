/*
 * Tests parsing and lookup in three ways: against recorded answers of the reference consumer for a
 * real bundle, against a small map whose positions can be worked out by hand, and against texts
 * that must be refused. The first needs its two fixture files, the map and a file with one JSON
 * list per line.
 */
#include "platform/sourcemap/sourcemap.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/json/reader.h"
#include "platform/testutil/fixture.h"

namespace platform::sourcemap {
namespace {

// A file that cannot be opened reads as an empty string, with no error raised here.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every column of the bundle that esbuild made from a three-module case,
// looked up here and by the reference consumer (answers in the fixture).
TEST(SourceMapTest, AgreesWithReferenceConsumerOnEsbuildMap) {
  auto map = Parse(Slurp(testutil::FixturePath("platform/sourcemap", "bundle.js.map")));
  ASSERT_TRUE(map) << map.error().Message();
  std::ifstream answers(testutil::FixturePath("platform/sourcemap", "consumer_answers.jsonl"));
  std::string line;
  int checked = 0, found = 0, named = 0;
  while (std::getline(answers, line)) {
    auto row = json::Parse(line);
    // A row holds the generated line and column, then the expected source, original line, original
    // column and name.
    ASSERT_TRUE(row && row->IsList() && row->AsList().size() == 6) << line;
    const auto& f = row->AsList();
    auto pos = map->OriginalPositionFor(*f[0].ToInt64(), *f[1].ToInt64());
    ++checked;
    // A null source means that the consumer found no mapping at this point, so the lookup must
    // find none either.
    if (f[2].IsNull()) {
      EXPECT_FALSE(pos) << line;
      continue;
    }
    ASSERT_TRUE(pos) << line;
    ++found;
    EXPECT_EQ(pos->source, f[2].AsString()) << line;
    EXPECT_EQ(pos->line, *f[3].ToInt64()) << line;
    EXPECT_EQ(pos->column, *f[4].ToInt64()) << line;
    EXPECT_EQ(pos->name, f[5].IsNull() ? "" : f[5].AsString()) << line;
    if (!pos->name.empty()) ++named;
  }
  // Without these bounds a missing or empty answers file would pass, since the loop would never
  // run.
  EXPECT_GT(checked, 1000);
  EXPECT_GT(found, 500);
  EXPECT_GT(named, 0);
}

TEST(SourceMapTest, HandWrittenMappings) {
  // Line 1: "AAAA" maps column 0 to a.js 1:0; ",IAAE" column 4 to a.js 1:2;
  // ",EAAIA" column 6 to a.js 1:6 named n. Line 2: "A" a mapping without
  // a source at column 0. Line 3: "IACA" column 4 to a.js 2:0.
  auto map = Parse(R"({"version":3,"sources":["./x/../a.js"],"names":["n"],"mappings":"AAAA,IAAE,EAAIA;A;IACA"})");
  ASSERT_TRUE(map) << map.error().Message();
  EXPECT_EQ(map->sources().at(0), "a.js");
  struct Case {
    int64_t line, column;
    bool found;
    int64_t want_line, want_column;
    std::string name;
  } cases[] = {
      {1, 0, true, 1, 0, ""},   {1, 3, true, 1, 0, ""},  {1, 4, true, 1, 2, ""},
      {1, 99, true, 1, 6, "n"}, {2, 0, false, 0, 0, ""}, {3, 3, false, 0, 0, ""},
      {3, 4, true, 2, 6, ""},   {4, 0, false, 0, 0, ""}, {0, 0, false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    auto pos = map->OriginalPositionFor(c.line, c.column);
    ASSERT_EQ(pos.has_value(), c.found) << c.line << ":" << c.column;
    // The rows that expect no position have nothing further to compare.
    if (!pos) continue;
    EXPECT_EQ(pos->line, c.want_line) << c.line << ":" << c.column;
    EXPECT_EQ(pos->column, c.want_column) << c.line << ":" << c.column;
    EXPECT_EQ(pos->name, c.name) << c.line << ":" << c.column;
  }
}

TEST(SourceMapTest, RefusesMalformedMaps) {
  // Some rows differ by one detail: "AA" and "AAA" stop after two and three fields, "ACAA" names
  // source 1 when only 0 is listed, "AAAAC" names name 1 when there are none, and "g" promises
  // another digit that never comes.
  const char* bad[] = {
      "not json",
      "[]",
      R"({"version":2,"sources":[],"mappings":""})",
      R"({"version":3,"mappings":""})",
      R"({"version":3,"sources":["a"],"mappings":"A!AA"})",
      R"({"version":3,"sources":["a"],"mappings":"AA"})",
      R"({"version":3,"sources":["a"],"mappings":"AAA"})",
      R"({"version":3,"sources":["a"],"mappings":"ACAA"})",
      R"({"version":3,"sources":["a"],"mappings":"AAAAC"})",
      R"({"version":3,"sources":["a"],"mappings":"g"})",
      R"({"version":3,"sections":[]})",
  };
  for (const char* text : bad) EXPECT_FALSE(Parse(text)) << text;
}

}  // namespace
}  // namespace platform::sourcemap
