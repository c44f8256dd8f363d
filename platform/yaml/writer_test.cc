// The writer's choices of scalar style and layout, against what Go's yaml.v3
// writes (testdata/strings.out comes from it).
#include <map>

#include <gtest/gtest.h>

#include "platform/yaml/convert.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/testing.h"
#include "platform/yaml/writer.h"

namespace platform::yaml {
namespace {

using testing::Fixture;
using testing::ReadRows;

// Where Go's output does not read back as the string it was given, we
// write what does:
const std::map<std::string, std::string> kDifferences = {
    // Go escapes the characters after a byte-order mark wrongly (\x61).
    {"\xEF\xBB\xBF"
     "a",
     "k: \"\\uFEFFa\"\n"},
    // Go breaks the line at U+2028 inside single quotes; YAML 1.2 readers
    // keep the break and the indentation as text.
    {"a\xE2\x80\xA8"
     "b",
     "k: \"a\\Lb\"\n"},
    // Go drops the only line of a text that is one line break.
    {"\n", "k: |2+\n\n"},
};

TEST(Writer, ScalarStylesMatchGo) {
  auto rows = ReadRows(Fixture("strings.out"));
  ASSERT_GT(rows.size(), 80u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    const std::string& s = row[0];
    // A string node under a key, as yaml.v3 writes a !!str node.
    NodePtr map = MakeMapping();
    map->content.push_back(MakeScalar("k"));
    map->content.push_back(MakeScalar(s, std::string(kStrTag)));
    auto diff = kDifferences.find(s);
    EXPECT_EQ(Write(*map), diff != kDifferences.end() ? diff->second : row[1]) << s;
    // A string value, as yaml.v3 marshals a Go string.
    EXPECT_EQ(Marshal(value::Value::MakeMap({{"k", value::Value(s)}})),
              diff != kDifferences.end() ? diff->second : row[2])
        << s;
    // Whatever the style, the text reads back as the same string.
    auto back = DecodeText(Write(*map));
    ASSERT_TRUE(back.has_value()) << s;
    EXPECT_EQ(back->AsMap().Find("k")->AsString(), s);
  }
}

TEST(Writer, SequencesUnderKeysIndentedOrCompact) {
  auto doc = Read("a:\n- 1\n- b: 2\n  c:\n  - 3\n");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(Write(**doc), "a:\n  - 1\n  - b: 2\n    c:\n      - 3\n");
  WriteOptions compact;
  compact.indent_sequences = false;
  EXPECT_EQ(Write(**doc, compact), "a:\n- 1\n- b: 2\n  c:\n  - 3\n");
}

TEST(Writer, BuiltTreesAndStreams) {
  NodePtr root = MakeMapping();
  NodePtr flow = MakeSequence(kFlowStyle);
  flow->content = {MakeScalar("a"), MakeScalar("b c"), MakeScalar("d, e", std::string(kStrTag))};
  NodePtr empty_map = MakeMapping();
  NodePtr key = MakeScalar("list");
  key->head_comment = "first line\n# second line";
  key->line_comment = "after the key";
  root->content = {key, flow, MakeScalar("empty"), empty_map, MakeScalar("none"), MakeSequence()};
  EXPECT_EQ(Write(*root),
            "# first line\n"
            "# second line\n"
            "list: [a, b c, 'd, e'] # after the key\n"
            "empty: {}\n"
            "none: []\n");
  EXPECT_EQ(WriteAll({MakeDocument(MakeScalar("one")), MakeDocument(MakeScalar("two"))}), "one\n---\ntwo\n");
}

TEST(Writer, LongTextIsNeverFolded) {
  std::string words;
  for (int i = 0; i < 40; i++) words += "word ";
  words += "end";
  NodePtr map = MakeMapping();
  map->content = {MakeScalar("plain"), MakeScalar(words, std::string(kStrTag)), MakeScalar("quoted"),
                  MakeScalar(words + " #x", std::string(kStrTag))};
  EXPECT_EQ(Write(*map), "plain: " + words + "\nquoted: '" + words + " #x'\n");
}

}  // namespace
}  // namespace platform::yaml

namespace platform::yaml {
namespace {

// How deep the first entries of n nest, and the scalar at the bottom.
std::pair<int, std::string> Depth(const Node& n) {
  const Node* at = &n;
  int levels = 0;
  while (at->kind == Kind::kDocument || at->kind == Kind::kSequence || at->kind == Kind::kMapping) {
    if (at->kind != Kind::kDocument) levels++;
    at = at->content[at->kind == Kind::kMapping ? 1 : 0].get();
  }
  return {levels, at->value};
}

// The reader takes collections nested 10000 deep, and what it takes is
// written back, in either style, without running out of stack on the way;
// one level more is refused with an error.
TEST(Writer, NestingAsDeepAsTheReaderTakes) {
  struct Shape {
    const char* name;
    std::string (*text)(int depth);
  } shapes[] = {
      {"flow sequences", [](int d) { return std::string(d, '[') + "1" + std::string(d, ']') + "\n"; }},
      {"flow mappings",
       [](int d) {
         std::string t;
         for (int i = 0; i < d; i++) t += "{a: ";
         return t + "1" + std::string(d, '}') + "\n";
       }},
      {"block sequences",
       [](int d) {
         std::string t;
         for (int i = 0; i < d; i++) t += "- ";
         return t + "1\n";
       }},
      {"block mappings",
       [](int d) {
         std::string t;
         for (int i = 0; i < d; i++) t += std::string(size_t(2 * i), ' ') + "a:\n";
         return t + std::string(size_t(2 * d), ' ') + "1\n";
       }},
      // Flow inside block and block keys inside block: each style hands over
      // to the other.
      {"flow in block",
       [](int d) {
         std::string t;
         for (int i = 0; i < d / 2; i++) t += "- ";
         return t + std::string(size_t(d - d / 2), '[') + "1" + std::string(size_t(d - d / 2), ']') + "\n";
       }},
      {"a block key",
       [](int d) {
         std::string t = "? ";
         for (int i = 0; i < d - 1; i++) t += "- ";
         return t + "1\n: v\n";
       }},
  };
  constexpr int kLimit = 10000;
  for (const Shape& s : shapes) {
    auto doc = Read(s.text(kLimit));
    ASSERT_TRUE(doc.has_value()) << s.name << ": " << doc.error().Message();
    bool key = std::string_view(s.name) == "a block key";
    if (!key) {
      EXPECT_EQ(Depth(**doc), std::make_pair(kLimit, std::string("1"))) << s.name;
    }
    std::string out = Write(**doc);
    auto again = Read(out);
    ASSERT_TRUE(again.has_value()) << s.name << ": " << again.error().Message();
    // Compared as a flag: a failure printing two texts of megabytes helps no one.
    EXPECT_TRUE(Write(**again) == out) << s.name;
    if (!key) {
      EXPECT_EQ(Depth(**again), Depth(**doc)) << s.name;
    }

    auto deeper = Read(s.text(kLimit + 1));
    ASSERT_FALSE(deeper.has_value()) << s.name;
    EXPECT_EQ(deeper.error().Message(), "yaml: exceeded max depth of 10000") << s.name;
  }
}

// A long stream is written in parts at once: the text is that of writing
// the documents one after another, whichever entries are missing.
TEST(Writer, LongStreamsAsWrittenOneByOne) {
  std::string text;
  for (int i = 0; i < 1000; i++) {
    text += "# doc " + std::to_string(i) + "\nname: app-" + std::to_string(i) +
            "\nitems:\n- a # note\n- {b: " + std::to_string(i % 7) + "}\nscript: |\n  run " + std::to_string(i) +
            "\n---\n";
  }
  auto read = ReadAll(text);
  ASSERT_TRUE(read.has_value()) << read.error().Message();
  struct Case {
    const char* name;
    size_t count;
    bool (*missing)(size_t);
  } cases[] = {
      {"all of them", 1000, [](size_t) { return false; }},
      {"none before the third part", 1000, [](size_t i) { return i < 600; }},
      {"every seventh missing", 1000, [](size_t i) { return i % 7 == 0; }},
      {"only the last", 1000, [](size_t i) { return i != 999; }},
      {"one part", 127, [](size_t) { return false; }},
      {"two parts", 128, [](size_t i) { return i == 64; }},
  };
  for (const auto& c : cases) {
    std::vector<NodePtr> docs(read->begin(), read->begin() + std::ptrdiff_t(c.count));
    for (size_t i = 0; i < docs.size(); i++)
      if (c.missing(i)) docs[i] = nullptr;
    Writer one_by_one;
    for (const auto& d : docs)
      if (d) one_by_one.Add(*d);
    // Compared as a flag: two texts of a hundred kilobytes help no one.
    EXPECT_TRUE(WriteAll(docs) == one_by_one.Text()) << c.name;
  }
}

}  // namespace
}  // namespace platform::yaml
