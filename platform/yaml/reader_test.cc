// The node reader: kinds, styles, tags, anchors and positions as Go's
// yaml.v3 reports them, and its errors (testdata/errors.out comes from Go).
#include <gtest/gtest.h>

#include "platform/yaml/convert.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/testing.h"
#include "platform/yaml/writer.h"

namespace platform::yaml {
namespace {

using testing::Fixture;
using testing::ReadRows;

TEST(Reader, KindsStylesTagsAndPositions) {
  auto doc = Read(
      "plain: text\n"
      "single: 'q'\n"
      "double: \"d\"\n"
      "literal: |\n  l\n"
      "folded: >\n  f\n"
      "flow: {a: [1]}\n"
      "tagged: !!int \"7\"\n"
      "local: !mine x\n"
      "anchored: &an value\n"
      "alias: *an\n");
  ASSERT_TRUE(doc.has_value()) << doc.error().Message();
  const Node& map = *(*doc)->content[0];
  ASSERT_EQ(map.content.size(), 20u);
  struct Want {
    const char* value;
    uint8_t style;
    const char* tag;
    int line, column;
  };
  const Want want[] = {
      {"text", 0, "!!str", 1, 8},
      {"q", kSingleQuotedStyle, "!!str", 2, 9},
      {"d", kDoubleQuotedStyle, "!!str", 3, 9},
      {"l\n", kLiteralStyle, "!!str", 4, 10},
      {"f\n", kFoldedStyle, "!!str", 6, 9},
      {"", kFlowStyle, "!!map", 8, 7},
      {"7", kDoubleQuotedStyle | kTaggedStyle, "!!int", 9, 9},
      {"x", kTaggedStyle, "!mine", 10, 8},
      {"value", 0, "!!str", 11, 11},
      {"an", 0, "", 12, 8},
  };
  for (size_t i = 0; i < std::size(want); i++) {
    const Node& v = *map.content[2 * i + 1];
    SCOPED_TRACE(map.content[2 * i]->value);
    EXPECT_EQ(v.value, want[i].value);
    EXPECT_EQ(v.style, want[i].style);
    EXPECT_EQ(v.tag, want[i].tag);
    EXPECT_EQ(v.line, want[i].line);
    EXPECT_EQ(v.column, want[i].column);
  }
  const Node& alias = *map.content[19];
  EXPECT_EQ(alias.kind, Kind::kAlias);
  EXPECT_EQ(alias.alias, map.content[17].get());
  EXPECT_EQ(map.content[17]->anchor, "an");
  EXPECT_EQ(map.content[0]->line, 1);
  EXPECT_EQ(map.content[0]->column, 1);
}

TEST(Reader, BlockScalarsWhosePropertiesLeadTheirLine) {
  // A tag or anchor alone at the start of the line below the key or item,
  // then the block scalar's header, the text left of the indicator: Go's
  // values, styles and places for each.
  struct Case {
    std::string text;
    size_t at;  // index of the node among the parent's content
    const char* value;
    uint8_t style;
    const char* tag;
    const char* anchor;
    int line, column;
  } cases[] = {
      {"a:\n ! |\n  h: x", 1, "h: x", kLiteralStyle, "!!str", "", 2, 2},
      {"a:\n &x >\n  h: x\n  y\nb: *x", 1, "h: x y\n", kFoldedStyle, "!!str", "x", 2, 2},
      {"a:\n  b:\n    !!str |-\n   h: x\n", 1, "h: x", kLiteralStyle | kTaggedStyle, "!!str", "", 3, 5},
      {"-\n  !t |\n x\n", 0, "x\n", kLiteralStyle | kTaggedStyle, "!t", "", 2, 3},
      {"?\n &k |\n key\n: v", 0, "key\n", kLiteralStyle, "!!str", "k", 2, 2},
  };
  for (const auto& c : cases) {
    auto doc = Read(c.text);
    ASSERT_TRUE(doc.has_value()) << c.text << ": " << doc.error().Message();
    const Node* parent = (*doc)->content[0].get();
    if (parent->content[0]->kind == Kind::kMapping) parent = parent->content[0].get();
    if (parent->content.size() > 1 && parent->content[1]->kind == Kind::kMapping) parent = parent->content[1].get();
    ASSERT_GT(parent->content.size(), c.at) << c.text;
    const Node& n = *parent->content[c.at];
    EXPECT_EQ(n.value, c.value) << c.text;
    EXPECT_EQ(n.style, c.style) << c.text;
    EXPECT_EQ(n.tag, c.tag) << c.text;
    EXPECT_EQ(n.anchor, c.anchor) << c.text;
    EXPECT_EQ(n.line, c.line) << c.text;
    EXPECT_EQ(n.column, c.column) << c.text;
  }
  // The alias after one reads its value.
  auto v = DecodeText("a:\n &x >\n  h: x\n  y\nb: *x");
  ASSERT_TRUE(v.has_value());
  const value::Value* b = v->AsMap().Find("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->AsString(), "h: x y\n");
  // Errors after such a scalar keep their line.
  auto bad = Read("a:\n ! |\n  x\n  y\nb: [\n");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().Message().find("line 5"), std::string::npos) << bad.error().Message();
}

TEST(Reader, StreamsDocumentByDocument) {
  Reader r("a: 1\n---\n- x\n--- scalar\n...\n");
  std::vector<Kind> kinds;
  for (;;) {
    auto d = r.Next();
    ASSERT_TRUE(d.has_value()) << d.error().Message();
    if (!*d) break;
    ASSERT_EQ((*d)->kind, Kind::kDocument);
    kinds.push_back((*d)->content[0]->kind);
  }
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::kMapping, Kind::kSequence, Kind::kScalar}));
  auto empty = ReadAll("");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

// One reader over several texts in turn reads each as a reader of its own
// does, whatever the text before it was, its failure included; so do
// readers made one after another on one thread, which share buffers.
TEST(Reader, ResetReadsEachTextAsAFreshReader) {
  const std::vector<std::string> texts = {
      "a: 1 # one\nb: [x, y]\n---\n- &k v\n- *k\n",
      "k: [\n",  // fails
      "# head\n\nz: |\n  text\n...\n--- 2\n",
      "a: *nowhere\n",  // fails
      "\xC3\xA9: \"\xE2\x82\xAC\" # comment\n",
  };
  auto all = [](Reader& r) -> std::string {
    std::vector<NodePtr> docs;
    for (;;) {
      auto d = r.Next();
      if (!d) return "error: " + d.error().Message();
      if (!*d) return WriteAll(docs);
      docs.push_back(*d);
    }
  };
  Reader shared;
  for (int round = 0; round < 2; round++) {
    for (const auto& text : texts) {
      std::string want;
      {
        Reader fresh(text);
        want = all(fresh);
      }
      shared.Reset(text);
      EXPECT_EQ(all(shared), want) << text;
      auto once = ReadAll(text);
      EXPECT_EQ(once ? WriteAll(*once) : "error: " + once.error().Message(), want) << text;
    }
  }
}

// A fault of the text comes before what a document holds, wherever it
// stands, as when the whole text is checked first.
TEST(Reader, FaultsOfTheTextComeFirst) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"a: *x\n---\nb: [\n", "yaml: line 3: did not find expected node content"},
      {"a: 1\na: 2\n---\n\"\n", "yaml: line 4: found unexpected end of stream"},
  };
  for (const auto& c : cases) {
    auto docs = ReadAll(c.text, {.reject_duplicate_keys = true});
    ASSERT_FALSE(docs.has_value()) << c.text;
    EXPECT_EQ(docs.error().Message(), c.want) << c.text;
    auto first = Read(c.text);
    ASSERT_FALSE(first.has_value()) << c.text;
    EXPECT_EQ(first.error().Message(), c.want) << c.text;
    auto values = DecodeAll(c.text);
    ASSERT_FALSE(values.has_value()) << c.text;
    EXPECT_EQ(values.error().Message(), c.want) << c.text;
  }
}

TEST(Reader, ErrorsReadAsGoWordsThem) {
  auto rows = ReadRows(Fixture("errors.out"));
  ASSERT_GT(rows.size(), 10u);
  for (const auto& row : rows) {
    auto v = DecodeText(row[0]);
    ASSERT_FALSE(v.has_value()) << row[0];
    EXPECT_EQ(v.error().Message(), row[1]) << row[0];
  }
}

TEST(Reader, DeepNestingIsRefusedNotACrash) {
  std::string deep(200000, '[');
  auto d = Read(deep);
  EXPECT_FALSE(d.has_value());
  std::string nested;
  for (int i = 0; i < 10500; i++) nested += "- ";
  nested += "x\n";
  auto n = Read(std::string(20000, '[') + std::string(20000, ']'));
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(n.error().Message(), "yaml: exceeded max depth of 10000");
}

TEST(Reader, DuplicateKeysMayBeAllowed) {
  ReadOptions lenient;
  lenient.reject_duplicate_keys = false;
  auto d = Read("a: 1\na: 2\n", lenient);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ((*d)->content[0]->content.size(), 4u);
  // Keys of different types are different keys.
  EXPECT_TRUE(Read("1: a\n'1': b\n").has_value());
}

}  // namespace
}  // namespace platform::yaml
