// Reading and writing back commented configuration files and manifests
// keeps every comment, the key order and the styles, exactly as Go's
// yaml.v3 writes them (the expected outputs come from it; see
// testdata/gen).
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "platform/yaml/convert.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/testing.h"
#include "platform/yaml/writer.h"

namespace platform::yaml {
namespace {

namespace fs = std::filesystem;
using testing::Fixture;
using testing::ReadFile;

// Where we write what Go does not, and why.
const std::map<std::string, std::string> kDifferences = {
    // Go drops the comments on and after the "..." of the last document
    // when one stands right before it; they are the document's foot.
    {"document-end-last.yaml", "a: 1\n\n# foot a\n# on the marker\n# after\n"},
    // Go moves the first comments under the "---" of a document that holds
    // nothing into the document before it, and drops that document's foot
    // or the comments above a later "---" on the way; we write each empty
    // document with all its comments as its foot, as Go writes one alone.
    {"comment-documents.yaml",
     "\n\n# before\n# only\n"
     "---\n# head a\na: 1\n# foot a\n\n# foot doc a\n"
     "---\n\n\n# c1\n\n# c2\n"
     "---\n\n"
     "---\n\n\n# on marker\n"
     "---\n\n\n# last\n"},
    // Go writes a comment above an explicit key, or above the first entry
    // of a key or value that is a collection, after the "?" or ":" ("? #
    // c"), where it reads back as a line comment; we keep it above the "?"
    // or under the indicator.
    {"explicit-key-comments.yaml", "# above the key\n? x: 1\n  y: 2\n: z\n?\n  # above the first key\n  m: 1\n: n\n"},
    {"explicit-key-inner-comments.yaml",
     "? - a\n  # under a\n:\n  # above c\n  - c\n? - d\n  # under d\n: - e\n? - f\n  # under f\n: v\n"},
    // A comment on the line under a "---" that is not the first line,
    // set apart from the content by a blank line, is the foot of the
    // marker to Go, so it writes it below the first entry or at the end of
    // the document before; we keep it above the content, as Go does under
    // a "---" on the first line.
    {"document-start-comment-blank.yaml", "# Above the first marker\n# About a\na: 1\n---\n# About b\nb: 2\n"},
    // Go writes the foot of the last entry of a nested collection, under
    // its block value and over less indented content, with no blank line
    // after it, where it reads back as the foot of the value's last entry;
    // we keep the blank line.
    {"foot-apart.yaml",
     "containers:\n  - name: sidecar\n    args:\n      - -v\n    # after the args, under the item\n\n"
     "  - name: last\nsettings:\n  limits:\n    cpu: 1\n  # after the limits\n\n# about what follows\nnext: 1\n"},
    // Go drops the foot of an entry with an explicit key when a head
    // comment follows it.
    {"explicit-key-foot.yaml", "? [i]\n: j\n# foot of i\n\n# before k\n? [k]\n: l\n"},
    // Go writes a comma inside a tag in a flow collection as it is, where
    // libyaml and YAML 1.2 readers end the tag, and escapes the bytes of a
    // character beyond ASCII in a named tag, which some readers refuse; we
    // write "%2C" and the verbatim form. Go also writes an empty null as
    // '' (a string), where we write null.
    {"flow-tags.yaml",
     "# Tags in flow collections keep their commas and other characters\n"
     "{!!a%2Cb: 2: null, c: [!x%2Cy 1, !q%22r 2], !<tag:x,y> d: !s%7Bt e}\n"
     "---\noutside: !a,b x\nquoted: !q%22r%25 y\nwide: !<!a%E2%82%ACb> z\n"},
    // Go writes a blank line between a block scalar that keeps its final
    // line breaks and the comment after it, which reads back as one more
    // line break of the text; the scalar's own blank lines part them.
    {"keep-block-comment.yaml",
     "- >+\n  kept\n\n  lines\n\n\n# after the last item\n---\nnotes: |+\n  one\n\n# foot of notes\nnext: 1\n"},
    // Go writes an empty key as '', a string; we write it as an explicit
    // key with nothing after the "?", which reads back as the same null
    // ("null" would read as a repeat of the key "null" beside it).
    {"empty-key.yaml", "null: a\n?\n: b # empty key\n---\n{null: c, ? : d}\n---\nnull: e\n? &k\n: f\n"},
};

// What the text we write for a fixture above writes when read again, where
// it differs: the comments of a first document that holds only comments go
// to the next document's head, as Go's do.
const std::map<std::string, std::string> kWrittenAgain = {
    {"comment-documents.yaml",
     "# before\n# only\n# head a\na: 1\n# foot a\n\n# foot doc a\n"
     "---\n\n\n# c1\n\n# c2\n"
     "---\n\n"
     "---\n\n\n# on marker\n"
     "---\n\n\n# last\n"},
};

TEST(RoundTrip, MatchesGoForEveryFixture) {
  int seen = 0;
  for (const auto& e : fs::directory_iterator(Fixture("roundtrip"))) {
    if (e.path().extension() != ".yaml") continue;
    auto diff = kDifferences.find(e.path().filename());
    fs::path expected = e.path();
    expected.replace_extension(".out");
    std::string in = ReadFile(e.path());
    auto docs = ReadAll(in);
    ASSERT_TRUE(docs.has_value()) << e.path() << ": " << docs.error().Message();
    std::string out = WriteAll(*docs);
    EXPECT_EQ(out, diff != kDifferences.end() ? diff->second : ReadFile(expected)) << e.path().filename();
    // What we write reads back to the same text, or, where Go's own text
    // does not either (NAME.again), to what Go's does.
    auto again = ReadAll(out);
    ASSERT_TRUE(again.has_value()) << e.path().filename();
    std::string twice = WriteAll(*again);
    fs::path go_again = e.path();
    go_again.replace_extension(".again");
    auto other = kWrittenAgain.find(e.path().filename());
    if (other != kWrittenAgain.end())
      EXPECT_EQ(twice, other->second) << e.path().filename();
    else if (twice != out && diff == kDifferences.end() && fs::exists(go_again))
      EXPECT_EQ(twice, ReadFile(go_again)) << e.path().filename();
    else
      EXPECT_EQ(twice, out) << e.path().filename();
    seen++;
  }
  EXPECT_GT(seen, 50);
}

// Texts the fuzzer found (and shorter forms of them) whose written form did
// not read back, or read back with other values; each now reads back with
// the same values and writes the same text again.
TEST(RoundTrip, WrittenTextReadsBackWithTheSameValues) {
  const std::string_view kTexts[] = {
      // A tag holding a flow indicator inside a flow collection.
      "{!!a,b: 2, x: 1}",
      "[!!x,y 1, !q%5Bz 2, !<tag:x,y> 3]",
      "{22, 0:1t, 0:2 1, x2B,\t\t\t\t\t\t\t\t\t\t2, !!intx2B,222222222: 2, !!intx2B 222221t}\n",
      "{22:222262B, 22222: 1, !!!!!!!!!!!!!!x,2.2: 1;#, 60~4 :&20}\n",
      // A tag holding a character a tag can only hold escaped.
      "!%22:\te",
      "!222222222:2%2222\t\t0\t\t\t\t\t222222222...t/p1etdeop7y3: 77etdeop77\n",
      "- !<!a%E2%82%ACb> z\n",
      // A block scalar that keeps its final line breaks, then a comment
      // after a blank line.
      "- >+\n a\n\n b\n\n\n# c\n",
      "-   ! >+\n (  tr3mm[\n\n \n  tmd\n\n\n#0%%0i.0a:%ad# %Seocias%",
      "k: |+\n  a\n\n# foot of k\n\nnext: 1\n",
      // A comment holding a character libyaml breaks lines at (NEL).
      " &de2 # "
      "commenoamee\t\tiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiIiiiiiii\t\t1111"
      "\xC2\x85"
      "1:1&222 1, x2Bn...\n",
      // An empty key beside a key "null".
      "null: a\n?\n: b\n",
      "{null: c, ? : d}",
      "- null: a\n  ? # k\n  : b\n",
      "null: a\n&c : b\n",
      "{null: c, &x : d}",
  };
  for (std::string_view text : kTexts) {
    auto docs = ReadAll(text);
    ASSERT_TRUE(docs.has_value()) << text << ": " << docs.error().Message();
    std::string once = WriteAll(*docs);
    auto again = ReadAll(once);
    ASSERT_TRUE(again.has_value()) << once << ": " << again.error().Message();
    ASSERT_EQ(again->size(), docs->size()) << once;
    for (size_t i = 0; i < docs->size(); i++) {
      // A document with no values (a key repeated) only has to read back.
      auto want = Decode(*(*docs)[i]);
      if (!want) continue;
      auto got = Decode(*(*again)[i]);
      ASSERT_TRUE(got.has_value()) << once << ": " << got.error().Message();
      EXPECT_EQ(Marshal(*got), Marshal(*want)) << once;
    }
    EXPECT_EQ(WriteAll(*again), once) << text;
  }
}

// A stream of nothing but comments holds no document, as Go reads it, so
// the comments have nothing to belong to.
TEST(RoundTrip, OnlyCommentsHoldNoDocument) {
  for (const char* text : {"# only a comment\n\n# and another\n", "# no line break", "\n  # indented\n"}) {
    auto docs = ReadAll(text);
    ASSERT_TRUE(docs.has_value()) << text;
    EXPECT_TRUE(docs->empty()) << text;
    EXPECT_EQ(WriteAll(*docs), "");
  }
}

TEST(RoundTrip, CommentsLandOnTheNodesTheyDescribe) {
  auto doc = Read(
      "# about the file\n"
      "\n"
      "# about name\n"
      "name: web # the name\n"
      "ports: # the ports\n"
      "  - 80 # http\n"
      "  # after 80\n"
      "\n"
      "  - 443\n"
      "# after ports\n"
      "\n"
      "# end\n");
  ASSERT_TRUE(doc.has_value()) << doc.error().Message();
  const Node& d = **doc;
  EXPECT_EQ(d.head_comment, "# about the file");
  EXPECT_EQ(d.foot_comment, "# end");
  const Node& map = *d.content[0];
  EXPECT_EQ(map.content[0]->head_comment, "# about name");
  EXPECT_EQ(map.content[1]->line_comment, "# the name");
  EXPECT_EQ(map.content[2]->line_comment, "# the ports");
  EXPECT_EQ(map.content[2]->foot_comment, "# after ports");
  const Node& seq = *map.content[3];
  EXPECT_EQ(seq.content[0]->line_comment, "# http");
  EXPECT_EQ(seq.content[0]->foot_comment, "# after 80");
  EXPECT_TRUE(seq.content[1]->head_comment.empty());
}

// Editors on Windows start files with a byte-order mark; it is dropped, and
// the rest reads and writes back exactly as without it, whatever the first
// line holds.
TEST(RoundTrip, LeadingByteOrderMarkIsDropped) {
  const std::string bom = "\xEF\xBB\xBF";
  std::string manifests = ReadFile(Fixture("roundtrip/manifests.yaml"));
  // The fixture opens with a comment; the same documents without it open
  // with "---", and without that with a key.
  std::string from_marker = manifests.substr(manifests.find("---"));
  std::string from_key = from_marker.substr(4);
  for (const std::string& text :
       {manifests, from_marker, from_key, std::string("a: 1\n# after a\nb:\n  - x # x\n---\nc: 2\n")}) {
    auto plain = ReadAll(text);
    ASSERT_TRUE(plain.has_value()) << plain.error().Message();
    auto marked = ReadAll(bom + text);
    ASSERT_TRUE(marked.has_value()) << text.substr(0, 20) << ": " << marked.error().Message();
    ASSERT_EQ(marked->size(), plain->size());
    EXPECT_EQ(WriteAll(*marked), WriteAll(*plain)) << text.substr(0, 20);
    // Positions are those of the text itself: the mark takes no column.
    const Node& first = *(*marked)[0]->content[0];
    EXPECT_EQ(first.line, (*plain)[0]->content[0]->line);
    EXPECT_EQ(first.content[0]->column, 1);
  }
  EXPECT_EQ(WriteAll(*ReadAll(bom + manifests)), ReadFile(Fixture("roundtrip/manifests.out")));
  // Two bytes that open UTF-16 text are still refused.
  EXPECT_FALSE(ReadAll("\xFF\xFE" + manifests).has_value());
}

TEST(RoundTrip, HashInsideScalarsIsNoComment) {
  const char* in =
      "a: 'x # y'\n"
      "b: \"x # y\"\n"
      "c: x#y\n"
      "d: |\n"
      "  # not a comment\n"
      "e: [a#b, 'c # d']\n";
  auto doc = Read(in);
  ASSERT_TRUE(doc.has_value());
  for (const auto& n : (*doc)->content[0]->content) {
    EXPECT_TRUE(n->line_comment.empty()) << n->value;
    EXPECT_TRUE(n->head_comment.empty()) << n->value;
    EXPECT_TRUE(n->foot_comment.empty()) << n->value;
  }
  EXPECT_EQ((*doc)->content[0]->content[7]->value, "# not a comment\n");
}

}  // namespace
}  // namespace platform::yaml

namespace platform::yaml {
namespace {

// Cut-off and damaged files give an error or a tree, never a crash (the
// comment pass works on positions the parser reported for text that may end
// anywhere).
TEST(RoundTrip, TruncatedAndDamagedInputIsHandled) {
  for (const char* name : {"roundtrip/manifests.yaml", "roundtrip/config.yaml", "roundtrip/values.yaml"}) {
    std::string text = ReadFile(Fixture(name));
    for (size_t cut = 0; cut < text.size(); cut += 3) {
      std::string part = text.substr(0, cut);
      auto docs = ReadAll(part);
      if (docs) WriteAll(*docs);
      std::string damaged = text;
      damaged[cut] = "#:-[{\"'|\t\n"[cut % 10];
      auto d2 = ReadAll(damaged);
      if (d2) WriteAll(*d2);
    }
  }
}

}  // namespace
}  // namespace platform::yaml
