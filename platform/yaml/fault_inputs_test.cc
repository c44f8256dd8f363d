// Small hostile inputs that once hung, crashed or changed data: each reads
// to the right data or to a clear error, and what is written reads back.
// Many broke the tree parser the reader once ran beside libyaml.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/json/writer.h"
#include "platform/testutil/fixture.h"
#include "platform/testutil/paths.h"
#include "platform/yaml/convert.h"
#include "platform/yaml/events.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/testing.h"
#include "platform/yaml/writer.h"

namespace platform::yaml {
namespace {

std::string FaultInput(const std::string& name) { return platform::testutil::FixtureText("", "fault-inputs/" + name); }

// The compact JSON of every document, or "error: MESSAGE".
std::string Outcome(std::string_view text) {
  auto docs = DecodeAll(text);
  if (!docs) return "error: " + docs.error().Message();
  std::string out;
  for (const auto& d : *docs) {
    if (auto err = json::Append(out, d, {.escape_html = false})) return "json error: " + err.Message();
  }
  return out;
}

// The text reads to want, and what is written of it reads to want again.
void ExpectOutcomeAndRoundTrip(std::string_view text, const std::string& want) {
  EXPECT_EQ(Outcome(text), want) << text;
  if (want.starts_with("error")) return;
  auto docs = ReadAll(text);
  ASSERT_TRUE(docs.has_value()) << text;
  EXPECT_EQ(Outcome(WriteAll(*docs)), want) << WriteAll(*docs);
}

// The fault input reads, and what is written of it reads the same.
void ExpectFaultInputReadsBackTheSame(const std::string& name) {
  std::string text = FaultInput(name);
  auto docs = ReadAll(text);
  ASSERT_TRUE(docs.has_value()) << name << ": " << docs.error().Message();
  EXPECT_EQ(Outcome(WriteAll(*docs)), Outcome(text)) << name;
}

TEST(FaultInputs, ReadToDataOrToAClearError) {
  struct Case {
    std::string file, want;
  } cases[] = {
      // the tree parser looped for ever inside its directive scanner.
      {"yaml-directive-hang.yaml", "error: yaml: line 1: invalid leading UTF-8 octet"},
      // the tree parser freed its memory twice while giving up on a tab.
      {"yaml-parser-segv.yaml", "error: yaml: mapping values are not allowed in this context"},
      {"config-latin1-comment-wiped.yaml", "error: yaml: line 1: invalid trailing UTF-8 octet"},
      {"config-nul-truncated.yaml", "error: yaml: line 2: control characters are not allowed"},
      {"yaml-keyless-int-overflow-fuzz.yaml", "error: yaml: line 1: control characters are not allowed"},
      {"yaml-empty-block-scalar-nul.yaml", R"({"a":""})"},
      {"yaml-empty-block-in-seq-changes-data.yaml", R"(["","b"])"},
      {"config-empty-block-scalar-corrupts.yaml",
       R"({"credential":{"token":"secret-token"},"notes":"","server":"https://api.veltrane.example/"})"},
      {"yaml-keyless-int-overflow.yaml", R"({"x1":2,"x22222222222222222222":1})"},
      // the tree parser crashed while wording its refusal of these, and misread
      // and leaked on the last two: libyaml refuses them first.
      {"yaml-parser-segv-tag-handle.yaml", "error: yaml: found unknown directive name"},
      {"yaml-parser-segv-flow-colon.yaml", "error: yaml: found unexpected ':'"},
      {"yaml-parser-leak-tab-line.yaml", "error: yaml: line 3: could not find expected directive name"},
      {"yaml-parser-leak-tab-line-min.yaml",
       "error: yaml: line 4: found a tab character where an indentation space is expected"},
  };
  for (const auto& c : cases) {
    std::string text = FaultInput(c.file);
    ASSERT_FALSE(text.empty()) << c.file;
    EXPECT_EQ(Outcome(text), c.want) << c.file;
    // The event printer goes through the same guard.
    auto events = EventLines(text);
    EXPECT_EQ(events.has_value(), !c.want.starts_with("error")) << c.file;
  }
}

TEST(FaultInputs, EncodingFaultsAreRefusedWherePutInTheText) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"a: 1\n# \xC3\n", "yaml: line 2: invalid trailing UTF-8 octet"},
      {"a: \xE2\x82", "yaml: line 1: incomplete UTF-8 octet sequence"},
      {"a: 1\nb: \x01\n", "yaml: line 2: control characters are not allowed"},
      // C1 controls and non-characters are outside YAML's printable set.
      {"a: \xC2\x80\n", "yaml: line 1: control characters are not allowed"},
      {"a: \xEF\xBF\xBE\n", "yaml: line 1: control characters are not allowed"},
      {std::string("\xFF\xFE"
                   "a\0:\0 \0"
                   "1\0",
                   10),
       "yaml: UTF-16 text is not supported, only UTF-8"},
      {std::string("a: 1\n\0b: 2\n", 11), "yaml: line 2: control characters are not allowed"},
  };
  for (const auto& c : cases) {
    auto docs = ReadAll(c.text);
    ASSERT_FALSE(docs.has_value()) << c.want;
    EXPECT_EQ(docs.error().Message(), c.want);
  }
  // What YAML allows stays readable: a byte-order mark, tabs, characters
  // beyond the Basic Multilingual Plane.
  EXPECT_EQ(Outcome("\xEF\xBB\xBF"
                    "a:\t\"caf\xC3\xA9 \xF0\x9F\x98\x80\"\n"),
            "{\"a\":\"caf\xC3\xA9 \xF0\x9F\x98\x80\"}");
}

TEST(FaultInputs, TabsOnExplicitKeyLinesReachTheParserOnlyWhenWellFormed) {
  // The shape that corrupted the tree parser's memory, in several spellings.
  for (std::string text : {"? a:\t: \n", "? -:\t-\n", "x:\n  ? a:\t- \n", "- ? JSON:\t: \n"}) {
    auto docs = ReadAll(text);
    EXPECT_FALSE(docs.has_value()) << text;
  }
  // The same line without the fault still reads.
  EXPECT_EQ(Outcome("? a\t# key\n: b\n"), R"({"a":"b"})");
  EXPECT_EQ(Outcome("? |\n  k\t\n: v\n"), R"({"k\t\n":"v"})");
}

TEST(FaultInputs, DeepNestingDecodesWithoutRecursion) {
  // Deep enough to overflow any stack if decoding recursed, inside the
  // reader's limit of 10000.
  const int depth = 9000;
  std::string text;
  for (int i = 0; i < depth; i++) text += "[";
  text += "1";
  for (int i = 0; i < depth; i++) text += "]";
  auto v = DecodeText(text);
  ASSERT_TRUE(v.has_value()) << v.error().Message();
  const value::Value* at = &*v;
  int levels = 0;
  while (at->IsList()) {
    at = &at->AsList()[0];
    levels++;
  }
  EXPECT_EQ(levels, depth);
  EXPECT_EQ(at->AsInt(), 1);
  EXPECT_EQ(Outcome(FaultInput("yaml-nested-1500-stack-overflow.yaml")).substr(0, 12), R"({"a":{"a":{")");
}

TEST(FaultInputs, MergesAndAliasesThatContainThemselvesAreRefused) {
  EXPECT_EQ(Outcome("a: &x {b: 1, <<: *x}\n"), "error: yaml: map merge of a mapping into itself");
  EXPECT_EQ(Outcome("a: &x [1, *x]\n"), "error: yaml: anchor 'x' value contains itself");
  // Ordinary merges keep their rules: own keys win, then the first merged.
  EXPECT_EQ(Outcome("b: &b {x: 1, y: 1}\nc: &c {y: 2, z: 2}\nd: {<<: [*b, *c], x: 3}\n"),
            R"({"b":{"x":1,"y":1},"c":{"y":2,"z":2},"d":{"x":3,"y":1,"z":2}})");
}

TEST(FaultInputs, KeyOrderCopesWithDigitRunsOfAnyLength) {
  EXPECT_TRUE(KeyLess("x1", "x22222222222222222222"));
  EXPECT_FALSE(KeyLess("x22222222222222222222", "x1"));
  EXPECT_TRUE(KeyLess("a99999999999999999999999", "a100000000000000000000000"));
  EXPECT_TRUE(KeyLess("a0000000000000000000000001", "a2"));
  EXPECT_FALSE(KeyLess("a2", "a0000000000000000000000001"));
  EXPECT_TRUE(KeyLess("a9", "a10"));
  EXPECT_TRUE(KeyLess("a1", "a01"));
  auto v = DecodeText(FaultInput("yaml-keyless-int-overflow.yaml"));
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(Marshal(*v), "x1: 2\nx22222222222222222222: 1\n");
}

TEST(FaultInputs, QuotePairsInARowReadAsOneQuoteEach) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"'a''''b'", R"("a''b")"},
      {"'a''''''b'", R"("a'''b")"},
      {"['x'''' y', 'z']", R"(["x'' y","z"])"},
      {"k: 'a'''' \n  b\n\n  c  '", R"({"k":"a'' b\nc  "})"},
      {"k: 'a''''\r\n  b'", R"({"k":"a'' b"})"},
      {"'a''b'", R"("a'b")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.text), c.want) << c.text;
  EXPECT_NE(EventLines("'a''''b'\n").value_or("").find("=VAL 'a''b\n"), std::string::npos);
  // The string that showed it: written with doubled quotes, read back the same.
  std::string text = FaultInput("yaml-quote-pairs-changed.yaml");
  auto v = DecodeText(text);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(Outcome(Marshal(*v)), Outcome(text));
}

TEST(FaultInputs, EscapedBlanksBeforeALineBreakKeepTheirPlace) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"\"a\\ \n b\"", R"("a  b")"},
      {"\"a\\\t  \n b\"", "\"a\\t b\""},
      {"\"a\\ \n\n  b\"", R"("a \nb")"},
      {"\"a\\ \\\n  b\"", R"("a b")"},
      {"k: \"a\\ \r\n  \\x41\\u00e9\\xff\\t\\\"\\\\\"", "{\"k\":\"a  A\xC3\xA9\xC3\xBF\\t\\\"\\\\\"}"},
      // "\/" is YAML 1.2's, which Go does not read; "\\/" is a backslash
      // and a slash.
      {"k: \"a\\/b\"", "error: yaml: found unknown escape character"},
      {"k: 1\nj: \"a\n  \\/b\"", "error: yaml: line 2: found unknown escape character"},
      {"k: \"a\\\\/b\"", R"({"k":"a\\/b"})"},
      // An escaped line break, then empty lines: the tree parser dropped the rest.
      {"\"a\\\n\n\nb\"", R"("a\n\nb")"},
      {"\"\\\r\r\r\\\r\r\r]+b\"", R"("\n\n\n\n]+b")"},
      {"\"a\\\nb\"", R"("ab")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.text), c.want) << c.text;
  EXPECT_EQ(Outcome(FaultInput("yaml-escaped-break-overread.yaml")), R"("1(abcde r\n\n\n\nr\n\n] +b")");
  std::string text = FaultInput("yaml-escaped-blank-overread.yaml");
  EXPECT_EQ(Outcome(text), R"("1 lng  ttab")");
  std::string tabs = FaultInput("yaml-escaped-tab-overread.yaml");
  auto tv = DecodeText(tabs);
  ASSERT_TRUE(tv.has_value());
  EXPECT_TRUE(tv->AsString().ends_with("\to  r\tno(c-f nontent")) << tv->AsString();
  EXPECT_EQ(Outcome(Marshal(*tv)), Outcome(tabs));
  auto v = DecodeText(text);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(Outcome(Marshal(*v)), Outcome(text));
}

TEST(FaultInputs, TagsWithFlowIndicatorsAreRefusedUnlessVerbatim) {
  // Go takes a ',', '[' or ']' into a tag outside flow collections too;
  // libyaml ends the tag at a bracket and refuses what follows, so these
  // stay refused. A comma it reads as Go does.
  EXPECT_EQ(Outcome("!a, x\n"), R"("x")");
  for (const std::string& text : {std::string("!!a[ x\n"), std::string("!a} [1]\n"), std::string("!a] {k: v}\n"),
                                  FaultInput("yaml-tag-with-flow-indicator.yaml")}) {
    EXPECT_EQ(Outcome(text), "error: yaml: did not find expected whitespace or line break") << text;
  }
  EXPECT_EQ(Outcome("- !<tag:x,y[1]> x\n"), R"(["x"])");
  // Written back, "!" and flow indicators inside a local tag are escaped.
  for (const char* text : {"[!a,b x]\n", "%TAG !m! !my-\n--- !m!a!b c\n"}) {
    auto doc = Read(text);
    ASSERT_TRUE(doc.has_value()) << text;
    std::string written = Write(**doc);
    auto back = Read(written);
    ASSERT_TRUE(back.has_value()) << written;
    EXPECT_EQ(Write(**back), written);
    EXPECT_EQ(Outcome(written), Outcome(text)) << written;
  }
  EXPECT_EQ(Outcome("%TAG !e! tag:e.com,2000:\n--- !e!a x\n"), R"("x")");
}

TEST(FaultInputs, CommasInTagsReadAsGoReadsThem) {
  // Go and the tree parser take a comma into a tag, libyaml ends the tag there:
  // its check reads a copy with the comma mended, whether or not inside a
  // flow collection, and brackets in comments, quoted or block scalars
  // leave that alone. Go's values for each.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"# [\n!a,b x\n", R"("x")"},
      {"a: \"[\"\nb: !a,b x\n", R"({"a":"[","b":"x"})"},
      {"a: '{'\nb: !a,b x\n", R"({"a":"{","b":"x"})"},
      {"a: |\n  [\nb: !a,b x\n", R"({"a":"[\n","b":"x"})"},
      {"a: x # [\nb: [!a,b c]\n", R"({"a":"x","b":["c"]})"},
      // The check once mended the comma in this text, and the value was libyaml's.
      {"a:\n  ! |\n   x !a,b\n", R"({"a":"x !a,b\n"})"},
      {"[!a,b x]\n", R"(["x"])"},
      {"{a: !x,y b}\n", R"({"a":"b"})"},
      {"[&a !b,c x]\n", R"(["x"])"},
      // Brackets in a block's plain scalar open nothing (the fuzzer's text
      // held "[[!, 3").
      {"x: a[[!, b\n", R"({"x":"a[[!, b"})"},
      {"- a {!, b\n", R"(["a {!, b"])"},
      // Go reads the comma into the tag and then refuses the anchor; libyaml
      // read an anchor "b" after a key "!x", so the tree parser's "b'" passed.
      {"{a: !x,y &b'}\n", "error: yaml: did not find expected alphabetic or numeric character"},
      // Inside a flow collection Go takes a "]" into a tag too and refuses
      // these, as libyaml does for the "]" right after its tag.
      {"[!a,b]\n", "error: yaml: did not find expected whitespace or line break"},
      {"[!a] x\n", "error: yaml: did not find expected whitespace or line break"},
      // A comma ending the tag is Go's and ends the tree parser's item: the two
      // read different items, so the text is refused.
      {"a: 1\nk: [!a, b]\n",
       "error: yaml: line 2: tag \"!a,\" in a flow collection is read differently by YAML "
       "readers: end it before the ','"},
      {"{22, x2B,\t2, !!intx2B, 222221t}\n",
       "error: yaml: line 1: tag \"!!intx2B,\" in a flow collection is read "
       "differently by YAML readers: end it before the ','"},
      // A quoted explicit key in a flow collection is no tag's place: the
      // fuzzer's written text held ", !" inside one.
      {"{1: null, ? \"x (:&2,!$!O2x, 22\" : null}\n", R"({"1":null,"x (:&2,!$!O2x, 22":null})"},
      // libyaml and Go take a '?' right before a node inside a flow
      // collection for an explicit key's, the tree parser for text.
      {"{1: null, ?\"x\" : null}\n",
       "error: yaml: line 1: an explicit key's '?' right before its key in a flow "
       "collection is read differently by YAML readers: put a blank after it"},
      {"a:\n  - [?x]\n",
       "error: yaml: line 2: an explicit key's '?' right before its key in a flow collection is "
       "read differently by YAML readers: put a blank after it"},
  };
  for (const auto& c : cases) ExpectOutcomeAndRoundTrip(c.text, c.want);
  // "[!,]" once read as a tag "!," on an empty scalar; Go refuses it.
  EXPECT_TRUE(Outcome(FaultInput("yaml-flow-tag-with-comma.yaml")).starts_with("error: "));
  // As the writer's fuzzing found them: a comment holding a bracket before a
  // tag with a comma, which was refused once written; and a tag with a comma
  // in a flow mapping before an anchor Go refuses.
  ExpectFaultInputReadsBackTheSame("yaml-tag-comma-after-bracket-in-comment-3.yaml");
  ExpectFaultInputReadsBackTheSame("yaml-flow-explicit-key-comma-tag-in-quotes.yaml");
  // The other two hold a byte-order mark at the start of a line after
  // "...", text to Go, which then refuses them; without the marks they read.
  for (auto [i, want] : {std::pair{1, "error: yaml: line 20: did not find expected <document start>"},
                         std::pair{2, "error: yaml: line 13: did not find expected <document start>"}}) {
    std::string text = FaultInput("yaml-tag-comma-after-bracket-in-comment-" + std::to_string(i) + ".yaml");
    EXPECT_EQ(Outcome(text), want) << i;
    for (size_t at; (at = text.find("\xEF\xBB\xBF")) != std::string::npos;) text.erase(at, 3);
    auto docs = ReadAll(text);
    ASSERT_TRUE(docs.has_value()) << i << ": " << docs.error().Message();
    EXPECT_EQ(Outcome(WriteAll(*docs)), Outcome(text)) << i;
  }
  for (int i = 1; i <= 4; i++) {
    std::string name = "yaml-flow-tag-comma-bad-anchor-" + std::to_string(i) + ".yaml";
    EXPECT_EQ(Outcome(FaultInput(name)), "error: yaml: did not find expected alphabetic or numeric character") << name;
  }
}

TEST(FaultInputs, QuestionMarksInFlowPlainScalarsAreRefusedAsGoRefusesThem) {
  // libyaml and the tree parser read a '?' in a plain scalar inside a flow
  // collection as text; Go ends the scalar there and refuses the '?' that
  // follows. Go's outcomes.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"[a?b]\n", "error: yaml: did not find expected ',' or ']'"},
      {"{url: http://h/?q=1}\n", "error: yaml: did not find expected ',' or '}'"},
      {"{a?: b}\n", "error: yaml: did not find expected ',' or '}'"},
      // A pair in a flow sequence is the sequence's to Go.
      {"[a: b?]\n", "error: yaml: did not find expected ',' or ']'"},
      {"[!t c: d?]\n", "error: yaml: did not find expected ',' or ']'"},
      {"[{a: b}, !t {c: d?}]\n", "error: yaml: did not find expected ',' or '}'"},
      {"x:\n  - [a,\n     b ?]\n", "error: yaml: line 1: did not find expected ',' or ']'"},
      // Quoted, in a block's plain scalar, or as an explicit key it reads.
      {"[\"a?b\", 'c?']\n", R"(["a?b","c?"])"},
      {"a?b: c?\n", R"({"a?b":"c?"})"},
      {"[ ? a : b ]\n", R"([{"a":"b"}])"},
      {"{? a: b}\n", R"({"a":"b"})"},
  };
  for (const auto& c : cases) ExpectOutcomeAndRoundTrip(c.text, c.want);
  // The same in a text long enough to be checked on a thread of its own.
  EXPECT_EQ(Outcome("k: " + std::string(70000, 'y') + "\nl: [a?b]\n"),
            "error: yaml: line 1: did not find expected ',' or ']'");
}

TEST(FaultInputs, NumbersPastAFloatsRangeStayText) {
  // Go's float parsing refuses them, so they are strings (a short commit
  // hash such as "4e444" decoded as +Inf, and as a key was "+Inf"), and
  // they are written plain, as Go writes them.
  ExpectOutcomeAndRoundTrip("4e444:\n", R"({"4e444":null})");
  ExpectOutcomeAndRoundTrip("[1e400, -1e400, .1e999, 1e-400]\n", R"(["1e400","-1e400",".1e999",0])");
  EXPECT_EQ(Marshal(value::Value("1e400")), "1e400\n");
}

TEST(FaultInputs, CommentsRightAfterAQuoteOrFlowIndicatorAreComments) {
  // libyaml and Go take a '#' right after a closing quote, a bracket or a
  // comma for a comment; the tree parser refused the text. Go's values, and the
  // text as Go writes it back.
  struct Case {
    std::string text, want, written;
  } cases[] = {
      {"a: \"x\"#c\nb: [1]# d\n", R"({"a":"x","b":[1]})", "a: \"x\" #c\nb: [1] # d\n"},
      {"- 'x'#c\n- {a: 1}#d\n", R"(["x",{"a":1}])", "- 'x' #c\n- {a: 1} #d\n"},
      {"[a,#c\n b]\n", R"(["a","b"])", "[a, #c\n  b]\n"},
      {"? \"k\"#c\n: v\n", R"({"k":"v"})", "\"k\": v #c\n"},
      // In a node's text it is text.
      {"a: \"x#\"#c\nb: [a\"#, \"]#\"]#d\n", R"({"a":"x#","b":["a\"#","]#"]})", "a: \"x#\" #c\nb: [a\"#, \"]#\"] #d\n"},
      {"k: |\n  \"#x\n  a]#\n", R"({"k":"\"#x\na]#\n"})", "k: |\n  \"#x\n  a]#\n"},
  };
  for (const auto& c : cases) {
    ExpectOutcomeAndRoundTrip(c.text, c.want);
    auto docs = ReadAll(c.text);
    ASSERT_TRUE(docs.has_value()) << c.text;
    EXPECT_EQ(WriteAll(*docs), c.written);
  }
  // The same in a text long enough to be checked on a thread of its own.
  EXPECT_EQ(Outcome("k: " + std::string(70000, 'y') + "\nl: [a]#c\n"),
            R"({"k":")" + std::string(70000, 'y') + R"(","l":["a"]})");
}

TEST(FaultInputs, TabsLeadingTheLinesOfAQuotedScalarAreNoIndentation) {
  // libyaml and Go drop the blanks that start a quoted scalar's later
  // lines, tabs too; the tree parser refused a tab there as indentation. Go's values.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"d: \"foo\n\tbar\"\n", R"({"d":"foo bar"})"},
      {"k:\n  d: 'foo\n\tbar'\n", R"({"k":{"d":"foo bar"}})"},
      {"- \"a\n \t b\n\t\n\tc\"\n", R"(["a b\nc"])"},
      // An escaped tab after them, or before the line break, is text.
      {"d: \"foo\n\t\\tbar\"\n", R"({"d":"foo \tbar"})"},
      {"k: \"a\\\t\n\tb\"\n", R"({"k":"a\t b"})"},
      {"k: !a'b 'x\n\ty'\n", R"({"k":"x y"})"},
      // In a plain scalar Go refuses it.
      {"d: foo\n\tbar\n", "error: yaml: line 2: found a tab character that violates indentation"},
  };
  for (const auto& c : cases) ExpectOutcomeAndRoundTrip(c.text, c.want);
  // The same in a text long enough to be checked on a thread of its own.
  EXPECT_EQ(Outcome("k: " + std::string(70000, 'y') + "\nl: \"a\n\tb\"\n"),
            R"({"k":")" + std::string(70000, 'y') + R"(","l":"a b"})");
}

TEST(FaultInputs, TheNonSpecificTagIsNoTag) {
  // Go reads "!" as no tag at all: a plain scalar under it resolves as any
  // other ("! 1" is an int, "!" alone null), and it is not written back.
  struct Case {
    std::string text, want, written;
  } cases[] = {
      {"! 1\n", "1", "1\n"},
      {"- !\n- ! true\n- ! \"2\"\n- ! [a]\n", R"([null,true,"2",["a"]])", "-\n- true\n- \"2\"\n- [a]\n"},
  };
  for (const auto& c : cases) {
    ExpectOutcomeAndRoundTrip(c.text, c.want);
    auto docs = ReadAll(c.text);
    ASSERT_TRUE(docs.has_value()) << c.text;
    EXPECT_EQ(WriteAll(*docs), c.written);
  }
}

TEST(FaultInputs, ByteOrderMarksAfterTheStartAreText) {
  // Go skips only the mark that starts the stream; one at the start of a
  // later line (files joined together) is text to it, where libyaml skipped
  // it. Go's outcomes.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"a: 1\n\xEF\xBB\xBF"
       "b: 2\n",
       "{\"a\":1,\"\xEF\xBB\xBF"
       "b\":2}"},
      {"a: 1\n---\n\xEF\xBB\xBF"
       "b: 2\n",
       "{\"a\":1}{\"\xEF\xBB\xBF"
       "b\":2}"},
      {"a: \"x\n\xEF\xBB\xBFy\"\n", "{\"a\":\"x \xEF\xBB\xBFy\"}"},
      // A document of its own for the tree parser, nothing for libyaml.
      {"a\n...\n\xEF\xBB\xBF", "error: yaml: line 2: did not find expected <document start>"},
      {"- a\n\xEF\xBB\xBF\n", "error: yaml: line 2: could not find expected ':'"},
  };
  for (const auto& c : cases) ExpectOutcomeAndRoundTrip(c.text, c.want);
}

TEST(FaultInputs, AnEscapedSingleQuoteInADoubleQuotedScalarIsAQuote) {
  // Go knows the escape "\\'", libyaml and the tree parser refused it. Go's values;
  // written back as Go writes them.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"k: \"don\\'t\"\n", R"({"k":"don't"})"},
      {"k: [\"x\\'y\", \"\\\\'\"]\n", R"({"k":["x'y","\\'"]})"},
      {"k: \"a\\'\n  b\\\\\t\n  c\"\n", R"({"k":"a' b\\ c"})"},
      // In a single-quoted scalar a backslash is text.
      {"k: 'a\\'\n", R"({"k":"a\\"})"},
  };
  for (const auto& c : cases) ExpectOutcomeAndRoundTrip(c.text, c.want);
  EXPECT_EQ(WriteAll(*ReadAll("k: \"don\\'t\"\n")), "k: \"don't\"\n");
  // The same in a text long enough to be checked on a thread of its own.
  EXPECT_EQ(Outcome("k: " + std::string(70000, 'y') + "\nl: \"a\\'b\"\n"),
            R"({"k":")" + std::string(70000, 'y') + R"(","l":"a'b"})");
}

TEST(FaultInputs, APlainDashBeforeAFlowIndicatorIsAScalar) {
  // libyaml and Go read "-" there ("[cat, -]", standard input for a
  // command), the tree parser refused it. Go's values; Go quotes it when writing.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"command: [cat, -]\n", R"({"command":["cat","-"]})"},
      {"{-: -, a: -}\n", R"({"-":"-","a":"-"})"},
      {"[!t -, &a -, *a, -a]\n", R"(["-","-","-","-a"])"},
      {"[- ]\n", "error: yaml: did not find expected node content"},
  };
  for (const auto& c : cases) ExpectOutcomeAndRoundTrip(c.text, c.want);
  EXPECT_EQ(WriteAll(*ReadAll("command: [cat, -]\n")), "command: [cat, '-']\n");
  // The same in a text long enough to be checked on a thread of its own.
  EXPECT_EQ(Outcome("k: " + std::string(70000, 'y') + "\nl: [-]\n"),
            R"({"k":")" + std::string(70000, 'y') + R"(","l":["-"]})");
}

TEST(FaultInputs, BlockScalarsOfOnlySpacesAreEmpty) {
  // A block scalar with no text, only lines of spaces, takes its
  // indentation from the longest of them, so all are empty lines; one with
  // its header alone on a line read them as text (" \n"). Go's values.
  struct Case {
    std::string text, want;
  } cases[] = {
      {">\n \n#\n", R"("")"},
      {">\n \r---\n", R"(""null)"},
      {"a:\n  >\n   \nb: 1\n", R"({"a":"","b":1})"},
      {"-\n >\n \n-\n", R"(["",null])"},
      {"a:\n  >-\n  \nb: 1\n", R"({"a":"","b":1})"},
      // A comment left of the longest of them ends the scalar; the tree parser
      // refused it. Right of it, it is text.
      {"a: |\n   \n #c\nb: 1\n", R"({"a":"","b":1})"},
      {"a:\n  b: |\n     \n   #c\n  d: 1\n", R"({"a":{"b":"","d":1}})"},
      {"- >\n   \n #c\n- b\n", R"(["","b"])"},
      {"a: |\n  \n   #c\n", R"({"a":"\n#c\n"})"},
  };
  for (const auto& c : cases) ExpectOutcomeAndRoundTrip(c.text, c.want);
  EXPECT_EQ(WriteAll(*ReadAll("a: |\n   \n #c\nb: 1\n")), "a: \"\"\n#c\nb: 1\n");
  // The same in a text long enough to be checked on a thread of its own.
  EXPECT_EQ(Outcome("k: " + std::string(70000, 'y') + "\nl: |\n   \n #c\n"),
            R"({"k":")" + std::string(70000, 'y') + R"(","l":""})");
}

TEST(FaultInputs, ACommentAtTheMarginEndsABlockScalarAtTheTop) {
  // The text of a document's block scalar is indented by a column at least
  // for libyaml and Go, so a comment at the margin right under its header
  // ends it; the tree parser took the comment for text ("#c\n"). Go's values.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"--- |\n#c\n", R"("")"},
      {"--- >\n \n#c\n---\nb\n", R"("""b")"},
      {"---\n|+\n\n#c\n", R"("\n")"},
      {"--- |\n  a\n#c\n", R"("a\n")"},
      {"--- |\n#c\n  x\n", "error: yaml: line 2: did not find expected <document start>"},
  };
  for (const auto& c : cases) ExpectOutcomeAndRoundTrip(c.text, c.want);
  EXPECT_EQ(WriteAll(*ReadAll("--- |\n#c\n")), "\"\"\n#c\n");
  // The same in a text long enough to be checked on a thread of its own.
  EXPECT_EQ(Outcome("k: " + std::string(70000, 'y') + "\n--- |\n#c\n"),
            R"({"k":")" + std::string(70000, 'y') + R"("}"")");
}

TEST(FaultInputs, NelLsAndPsEndLinesAsInGo) {
  // libyaml and Go end lines at NEL as YAML 1.1 does, in
  // comments, quoted and block scalars and between nodes; the tree parser took
  // them for text, so what followed one in a comment was lost ("1:1" read
  // as null). Go's values for each.
  struct Case {
    std::string text, want;
  } cases[] = {
      {" &a # c\xC2\x85"
       "1:1\n",
       R"("1:1")"},
      {"a: 1 # c\xC2\x85"
       "b: 2\n",
       R"({"a":1,"b":2})"},
      {"- 1 # x\xC2\x85"
       "- 2\n",
       "[1,2]"},
      {"a: 1\xC2\x85"
       "b: 2\n",
       R"({"a":1,"b":2})"},
      {"a: \"x\xC2\x85  y\"\n", R"({"a":"x y"})"},
      {"a: 'x\xC2\x85  y'\n", R"({"a":"x y"})"},
      {"a: |\n  x\xC2\x85  y\n", R"({"a":"x\ny\n"})"},
      {"a: >\n  x\n\n\xC2\x85   y\n  z\n", R"({"a":"x\n\n\n y\nz\n"})"},
      // An escaped blank right before one, and an escaped NEL.
      {"\"\\ \xC2\x85\"", R"("  ")"},
      {"\"a\\\xC2\x85  b\"", R"("ab")"},
      {"a: x\xC2\x85"
       "y\n",
       "error: yaml: line 2: could not find expected ':'"},
      {"a: |\n  x\xE2\x80\xA8"
       "y\n",
       "error: yaml: line 3: could not find expected ':'"},
      // LS and PS end lines for Go too, but the tree parser reads them as text, and
      // as YAML 1.1 misreads blanks before them: outside scalars they are
      // refused.
      {"a: 1 # c\xE2\x80\xA8"
       "b: 2\n",
       "error: yaml: line 1: a line or paragraph separator (U+2028, U+2029) "
       "outside a scalar is read differently by YAML readers"},
      {"a: 1\n# c\xE2\x80\xA9"
       "b: 1\n",
       "error: yaml: line 2: a line or paragraph separator (U+2028, U+2029) "
       "outside a scalar is read differently by YAML readers"},
      {"k: 'a\xE2\x80\xA8"
       "b'\n",
       R"({"k":"a\u2028b"})"},
      // Between an anchor or tag and its text, Go ends the name at one,
      // the tree parser took it into the name.
      {"{a: 1, &b\xE2\x80\xA8"
       "c: 2}\n",
       "error: yaml: line 1: a line or paragraph separator (U+2028, U+2029) "
       "outside a scalar is read differently by YAML readers"},
      {"k: &a \"x\xE2\x80\xA8y\"\n", R"({"k":"x\u2028y"})"},
      {"k: |\n  a\xE2\x80\xA9"
       "b\n",
       "error: yaml: line 3: could not find expected ':'"},
  };
  for (const auto& c : cases) ExpectOutcomeAndRoundTrip(c.text, c.want);
  EXPECT_EQ(
      Outcome(FaultInput("yaml-ls-after-anchor-in-flow.yaml")),
      "error: yaml: line 1: a line or paragraph separator (U+2028, U+2029) outside a scalar is read differently by "
      "YAML readers");
  // The comment ends at the NEL, as Go writes it back.
  EXPECT_EQ(WriteAll(*ReadAll("a: 1 # c\xC2\x85"
                              "b: 2\n")),
            "a: 1 # c\nb: 2\n");
  // Found by the fuzzer: documents after "---" and a NEL, with comments;
  // the tree parser's line numbers counted the NEL, the text's own do not, and
  // placing the comments read past the last line.
  std::string text = FaultInput("yaml-nel-line-numbers-crash.yaml");
  auto docs = ReadAll(text);
  ASSERT_TRUE(docs.has_value()) << docs.error().Message();
  EXPECT_EQ(
      Outcome(text),
      R"go("CCCCCCC0i.0a:Seo,ciascmy Sosa ?# ashere_ e`ch key is"{"hre reph >":null}"e with atoet ? hre reph >""iCCohhhhhh >ith ae""iCCohhhhhh >""iCCCCCCCCC0i.0a:S,ciascmy Sosa ?# ashere_ e`ch key is"{"hre reph >":null}"e with atoet ? hre reph >""iCCohhhhhh >ith ae""iCCohhhhhh >""iCCCCCCCCC0i.0a:Seo,ci asso1iaa:so1iat%d w\\t[ivh :. r")go");
  EXPECT_EQ(Outcome(WriteAll(*docs)), Outcome(text));
  // Found by the fuzzer too: NELs in folded and double-quoted scalars,
  // read into values whose written form was no UTF-8. Go's values.
  EXPECT_EQ(
      Outcome(FaultInput("yaml-nel-in-folded-block-unwritable.yaml")),
      R"({"a":" more ind]nted\nreg\n\n\n mod]nt:ed\nreg\n\n\n more indeng\n\nrere indeng\nregular\n mod]nt:ed\nreg\n\n\n more indeng\n\n reg\n\n\n mod]nt:ed\nreg\n\n\n more indeng\n\nrere indengrere indeng\n"})");
  ExpectFaultInputReadsBackTheSame("yaml-nel-in-folded-block-unwritable.yaml");
  EXPECT_EQ(Outcome(FaultInput("yaml-nel-before-uneven-folded-lines.yaml")), R"("n\n\n i\ni\n\n e")");
  for (const char* name : {"yaml-nel-before-uneven-folded-lines.yaml", "yaml-nel-before-uneven-folded-lines-2.yaml",
                           "yaml-nel-after-escaped-blank.yaml", "yaml-nel-after-escaped-blank-2.yaml",
                           "yaml-nel-after-escaped-blank-3.yaml"})
    ExpectFaultInputReadsBackTheSame(name);
}

TEST(FaultInputs, QuotedScalarsEndingInLineBreaksWithCrsRead) {
  // the tree parser refused these, saying nothing, and lost memory: more than four
  // line breaks, some a CR and line feed, right before the closing quote.
  // Go's values.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"'\r\n\r\n\r\n\r\n\r\n'", R"("\n\n\n\n")"},
      {"a: 'x\n\r\n\r\n\r\n\r\n  '\r\n", R"({"a":"x\n\n\n\n"})"},
      {"[\"x\r\n\r\n\r\n\r\n\r\n\"]", R"(["x\n\n\n\n"])"},
      // An escaped line break first, and an escaped backslash before them.
      {"\"x\\\r\n\r\n\r\n\r\n\r\n\"", R"("x\n\n\n\n")"},
      {"\"x\\\\\r\n\r\n\r\n\r\n\r\n\"", R"("x\\\n\n\n\n")"},
  };
  for (const auto& c : cases) ExpectOutcomeAndRoundTrip(c.text, c.want);
  EXPECT_EQ(Outcome(FaultInput("yaml-quoted-crlf-breaks-leak.yaml")), R"("\n\n\n\n\n\n\n")");
  // In a long text too.
  std::string first = "k: " + std::string(70000, 'y') + "\r\n";
  EXPECT_EQ(Outcome(first + "j: 'x\r\n\r\n\r\n\r\n\r\n  '\r\n"),
            R"({"j":"x\n\n\n\n","k":")" + std::string(70000, 'y') + R"("})");
}

TEST(FaultInputs, VersionDirectivesAsGoReadsThem) {
  // Go reads YAML 1.1 only, with version numbers of at most two digits;
  // libyaml reads 1.2 too. Go's outcomes.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"%YAML 1.2\n---\na: 1\n", "error: yaml: found incompatible YAML document"},
      {"%YAML 1.1\n--- a\n...\n%YAML 1.2\n--- b\n", "error: yaml: line 3: found incompatible YAML document"},
      {"%YAML 2.1\n--- a\n", "error: yaml: found incompatible YAML document"},
      {"%YAML 01.01 # c\n---\na: 1\n", R"({"a":1})"},
      {"%YAML 1.123\n--- b\n", "error: yaml: found extremely long version number"},
      {"%YAML 1.1\n--- a\n...\n%YAML 1.123\n--- b\n", "error: yaml: line 4: found extremely long version number"},
      {"%TAG !e! tag:e,1:\n%YAML 1.1\n--- !e!x b\n", R"("b")"},
      // A document that names YAML 1.1 reads as one that does not: here
      // the tree parser reading YAML 1.1 handed back bytes from beyond the
      // scalar. The LS ends a line, and the blank after it goes.
      {"%YAML 1.1\n---\na: \"x\xE2\x80\xA8 y\"\n", R"({"a":"x\u2028y"})"},
  };
  for (const auto& c : cases) ExpectOutcomeAndRoundTrip(c.text, c.want);
  // The same in a later document of a long text.
  std::string first = "k: " + std::string(70000, 'y') + "\n";
  EXPECT_EQ(Outcome(first + "...\n%YAML 1.1\n---\na: \"x\xE2\x80\xA8 y\"\n"),
            R"({"k":")" + std::string(70000, 'y') + R"("}{"a":"x\u2028y"})");
  EXPECT_EQ(Outcome(first + "...\n%YAML 1.2\n---\na: 1\n"), "error: yaml: line 2: found incompatible YAML document");
}

TEST(FaultInputs, TaggedOrAnchoredBlockScalarsAtTheTopLevelRead) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"!!str |-\n  ab\n", R"("ab")"},
      {"&a >\n  ab\n  cd\n", R"("ab cd\n")"},
      {"# note\n!!str | # kept\n  ab\n", R"("ab\n")"},
      {"a: 1\n---\n!!str |2\n   ab\n", R"({"a":1}" ab\n")"},
      // Inside a block scalar at the margin it is text, which Go refuses.
      {"--- |\n!x |\nfoo\n", "error: yaml: line 1: did not find expected <document start>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.text), c.want) << c.text;
  // Lines after the mended one keep their numbers.
  auto d = DecodeText("!!str |\n  ab\n---\n");
  ASSERT_TRUE(d.has_value());
  auto bad = ReadAll("&a |\n  ab\n---\nk: 1\nk: [\n");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().Message().find("line 5"), std::string::npos) << bad.error().Message();
  // What showed it: written as Go writes it, and read back the same.
  std::string text = FaultInput("yaml-tagged-root-block-unreadable.yaml");
  auto doc = Read(text);
  ASSERT_TRUE(doc.has_value());
  std::string written = Write(**doc);
  EXPECT_TRUE(written.starts_with("!!mp |-\n")) << written;
  EXPECT_EQ(Outcome(written), Outcome(text));
}

TEST(FaultInputs, FoldedScalarsWithMoreIndentedLinesKeepTheirLineFeeds) {
  // Go's values for each.
  struct Case {
    std::string text, want;
  } cases[] = {
      {">\n r\n\n  x\n d\n", R"("r\n\n x\nd\n")"},
      {"a: >2\n   x\n\n    y\n  z\n", R"({"a":" x\n\n  y\nz\n"})"},
      {"k:\n  - >-\n   r\n\n    x\n   d\n\n\n", R"({"k":["r\n\n x\nd"]})"},
      {"--- >+\n r\n\n  x\n d\n\n\n", R"("r\n\n x\nd\n\n\n")"},
      {"a: >\n r\n\n\n  x\n\n d\n e\n", R"({"a":"r\n\n\n x\n\nd e\n"})"},
      {"- >\n  r\n   x\n  d\n", R"(["r\n x\nd\n"])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(c.text), c.want) << c.text;
    // Written folded again, each reads back the same.
    auto doc = Read(c.text);
    ASSERT_TRUE(doc.has_value());
    std::string written = Write(**doc);
    EXPECT_EQ(Outcome(written), c.want) << written;
  }
  std::string explicit_indent = FaultInput("yaml-folded-explicit-indent-misread.yaml");
  EXPECT_TRUE(Outcome(explicit_indent).starts_with(R"({"a":" more indented\nreg\n\n\n more indented\nregular)"))
      << Outcome(explicit_indent);
  std::string text = FaultInput("yaml-folded-more-indented-misread.yaml");
  EXPECT_EQ(Outcome(text), R"(["r\n\n more indented\nd\n","next"])");
  auto doc = Read(text);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(Outcome(Write(**doc)), Outcome(text));
  // No blank line before a more indented line that follows at once.
  auto more = Read("- >\n  r,\n   >\n  dete x\n\n  y\n");
  ASSERT_TRUE(more.has_value());
  EXPECT_TRUE(Write(**more).starts_with("- >\n  r,\n   >\n  dete x\n\n  y\n")) << Write(**more);
}

TEST(FaultInputs, TopLevelBlockTextAtTheMarginIsRefusedAsGoRefusesIt) {
  struct Case {
    std::string text, want;
  } cases[] = {
      // A more indented line after text at the margin: refused as libyaml
      // refuses it, where the tree parser lost the end of the text.
      {"--- |\nx\n  ab\n", "error: yaml: line 1: did not find expected <document start>"},
      {"--- >\nx\ny\n  a b\n", "error: yaml: line 1: did not find expected <document start>"},
      {"--- |\n%!PS\nx\n  a b\n", "error: yaml: line 2: could not find expected directive name"},
      // Text at the margin throughout too; indented text reads whole.
      {"--- |\n%!PS-Adobe-2.0\n...\n", "error: yaml: line 2: could not find expected directive name"},
      {"--- |\nx\nab\n", "error: yaml: line 1: did not find expected <document start>"},
      {"--- |\n x\n  a b\n", R"("x\n a b\n")"},
      {"a: |\n  x\n   ab\n", R"({"a":"x\n ab\n"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.text), c.want) << c.text;
  std::string found = FaultInput("yaml-top-level-block-cut-short.yaml");
  EXPECT_TRUE(Outcome(found).starts_with("error: yaml: ")) << Outcome(found);
  EXPECT_FALSE(EventLines(found).has_value());
}

TEST(FaultInputs, BlockScalarsStartingWithATabGetAnIndentationIndicator) {
  for (std::string text : {"- |\n  \tx\n  y\n", "a: >\n  \tx\n"}) {
    auto doc = Read(text);
    ASSERT_FALSE(doc.has_value()) << text;  // refused as Go refuses it
  }
  for (std::string text : {"- |2\n  \tx\n  y\n", "a: >2\n  \tx\n"}) {
    auto doc = Read(text);
    ASSERT_TRUE(doc.has_value()) << text;
    std::string written = Write(**doc);
    EXPECT_NE(written.find("2\n"), std::string::npos) << written;
    EXPECT_EQ(Outcome(written), Outcome(text)) << written;
  }
}

TEST(FaultInputs, EmptyBlockScalarsAreWrittenSoTheyReadBack) {
  for (std::string name : {"config-empty-block-scalar-corrupts.yaml", "yaml-empty-block-in-seq-changes-data.yaml",
                           "yaml-empty-block-scalar-nul.yaml"}) {
    std::string text = FaultInput(name);
    auto doc = Read(text);
    ASSERT_TRUE(doc.has_value()) << name;
    std::string written = Write(**doc, WriteOptions{.indent = 2});
    EXPECT_EQ(Outcome(written), Outcome(text)) << name << "\n" << written;
  }
  auto doc = Read("notes: |\nnext: 1\n");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(Write(**doc, WriteOptions{.indent = 2}), "notes: \"\"\nnext: 1\n");
}

TEST(FaultInputs, AnchorsRunningIntoAnIndicatorAreRefused) {
  // Go ends the name before the ':' or '?' (an anchored empty key, or a
  // value starting with ':'); the tree parser took them into the name, and wrote
  // back text that did not read.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"a:\n  &k2: two\n",
       "error: yaml: line 2: anchor \"&k2:\" is read differently by YAML readers: end its name before the ':'"},
      {"{&6t:x2}\n",
       "error: yaml: line 1: anchor \"&6t:x2\" is read differently by YAML readers: end its name before the ':'"},
      {"[&a?b]\n",
       "error: yaml: line 1: anchor \"&a?b\" is read differently by YAML readers: end its name before the '?'"},
      {"- !t &a:\n  x\n",
       "error: yaml: line 1: anchor \"&a:\" is read differently by YAML readers: end its name before the ':'"},
      {"key: &an:chor value\n",
       "error: yaml: line 1: anchor \"&an:chor\" is read differently by YAML readers: end its name before the ':'"},
      {"k: &a?(b c\n",
       "error: yaml: line 1: anchor \"&a?(b\" is read differently by YAML readers: end its name before the '?'"},
      // Go writes an alias key so, and reads it back as the alias "a" and a
      // value indicator.
      {"&a k: v\n*a: w\n", R"({"k":"w"})"},
      {"- &a x\n- {*a: 1}\n", R"(["x",{"x":1}])"},
      {"- &a x\n- {*a:}\n", R"(["x",{"x":null}])"},
      {"- &a x\n- *a:\n    - 1\n", R"(["x",{"x":[1]}])"},
      // Text right after the ':' would be part of the name by YAML's rules.
      {"- &a x\n- {*a:b}\n",
       "error: yaml: line 2: alias \"*a:b\" is read differently by YAML readers: end its name before the ':'"},
      {"- &a x\n- *a?: 1\n",
       "error: yaml: line 2: alias \"*a?:\" is read differently by YAML readers: end its name before the '?'"},
      // With a space, or without the indicator, it reads.
      {"&a k: v\n*a : w\n", R"({"k":"w"})"},
      {"- &a x\n- {*a : 1}\n", R"(["x",{"x":1}])"},
      {"a: &x!y 1\n", "error: yaml: did not find expected alphabetic or numeric character"},
      {"- !a&b x\n", R"(["x"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.text), c.want) << c.text;
  EXPECT_TRUE(
      Outcome(FaultInput("yaml-anchor-colon-misread.yaml")).starts_with("error: yaml: line 5: anchor \"&ame:\""));
}

TEST(FaultInputs, BlockScalarsReadAsGoReadsThemWhereTheTreeParserMiscounted) {
  // Go's values for each.
  struct Case {
    std::string text, want;
  } cases[] = {
      // The indicator of the document's block scalar indented: the tree parser
      // lost the end of the text or read past it, or refused it.
      {" >\n a\n  b\n  c\n  de", R"("a\n b\n c\n de")"},
      {" &a >\n a\n  bcd\n", R"("a\n bcd\n")"},
      {"# c\n  |\n a\n  bcd\n", R"("a\n bcd\n")"},
      // A lone CR ends a line.
      {">\n a\r\r  b\n", R"("a\n\n b\n")"},
      {"k: >\r  a\r\r   b\r  c\r", R"({"k":"a\n\n b\nc\n"})"},
      // No line break after the last line: none in the value either.
      {"|\n a\n  b", R"("a\n b")"},
      {"- |\n  a\n- |\n  b", R"(["a\n","b"])"},
      {"k: |+ # x\n  a", R"({"k":"a"})"},
      {"k: | # x|+\n  a", R"({"k":"a"})"},
      {"- >-\n  a\n   b", R"(["a\n b"])"},
      {"k: |\n  a\n  b\nj: 1", R"({"j":1,"k":"a\nb\n"})"},
      {"|\n a\n ", R"("a\n")"},
      // The indicator alone on its line, the text no more indented.
      {"1:\n >-\n 2\n  p\n  th", R"({"1":"2\n p\n th"})"},
      {"1:\n |\n 2\n  p\n  th\n", R"({"1":"2\n p\n th\n"})"},
      {"a:\n -\n  |+\n  2\n\n   p\n   th\n\n\n", R"({"a":["2\n\n p\n th\n\n\n"]})"},
      {"a:\n -\n  >\n  2\n  3\n\n   p\n  th\n  ", R"({"a":["2 3\n\n p\nth\n"]})"},
      {"- \n >\n 2\n  p\n  th\n", R"(["2\n p\n th\n"])"},
      {"1:\n  |\n  2\n  p\n  th\n", R"({"1":"2\np\nth\n"})"},
      // A ">" in the header's comment is no indicator.
      {"> #>'\n -\n\n  -\n [\n\n  p", R"("-\n\n -\n[\n\n p")"},
      {"k: > # a > b\n  x\n\n   y\n", R"({"k":"x\n\n y\n"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(c.text), c.want) << c.text;
    auto doc = Read(c.text);
    ASSERT_TRUE(doc.has_value()) << c.text;
    EXPECT_EQ(Outcome(Write(**doc)), c.want) << Write(**doc);
  }
  // Lines after the mended one keep their numbers.
  EXPECT_EQ(Outcome(" |\n a\n  b\n---\nk: [\n"), "error: yaml: line 5: did not find expected node content");
  // What showed it: bytes from beyond the text at the end of the value.
  std::string found = FaultInput("yaml-indented-root-block-overread.yaml");
  EXPECT_EQ(Outcome(found), R"("(  tr(> (  \n tr( tr6m\n tmd\n J *,trimdJ trim")");
  auto doc = Read(FaultInput("yaml-own-line-block-overread.yaml"));
  ASSERT_TRUE(doc.has_value());
  std::string written = Write(**doc);
  auto back = Read(written);
  ASSERT_TRUE(back.has_value()) << written;
  EXPECT_EQ(Write(**back), written);
}

TEST(FaultInputs, EmptyBlockScalarsDoNotTakeTheLinesAfterThem) {
  // Lines no more indented than the node holding the scalar end it, empty;
  // the tree parser took them for its text, and the keys or items they held were
  // lost. Go's values for each.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"a:\n  k: |\n  c: 1\n", R"({"a":{"c":1,"k":""}})"},
      {"- k: |\n  x: 1\n", R"([{"k":"","x":1}])"},
      {"- - |\n  - 1\n", R"([["",1]])"},
      {"a:\n  k: >-\n\n  c: 1\n", R"({"a":{"c":1,"k":""}})"},
      {"a:\n  k: |+\n\n  c: 1\n", R"({"a":{"c":1,"k":"\n"}})"},
      {"a:\n  k: &x | # c\n  c: *x\n", R"({"a":{"c":"","k":""}})"},
      {"a:\n  ? |\n  : 1\n", R"({"a":{"":1}})"},
      {"a:\n  k: |\n  # c\n  c: 1\n", R"({"a":{"c":1,"k":""}})"},
      {" k:\t|\n c:\n  \n  \n  n(", R"({"c":"n(","k":""})"},
      // Text more indented than the holder is the scalar's.
      {"a:\n  k: |\n   x\n  c: 1\n", R"({"a":{"c":1,"k":"x\n"}})"},
      {"a:\n  - |\n   x\n  - 1\n", R"({"a":["x\n",1]})"},
      {"k:\n  |\n  x\n", R"({"k":"x\n"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(c.text), c.want) << c.text;
    auto doc = Read(c.text);
    ASSERT_TRUE(doc.has_value()) << c.text;
    EXPECT_EQ(Outcome(Write(**doc)), c.want) << Write(**doc);
  }
  // The block's style stays, and a comment after it its line comment.
  EXPECT_EQ(Write(**Read("a:\n  k: | # c\n  c: 1\n")), "a:\n  k: \"\" # c\n  c: 1\n");
  auto doc = Read("a:\n  k: >\n  c: 1\n");
  ASSERT_TRUE(doc.has_value());
  const Node& k = *(*doc)->content[0]->content[1]->content[1];
  EXPECT_EQ(k.style, kFoldedStyle);
  EXPECT_EQ(k.tag, "!!str");
  std::string found = FaultInput("yaml-empty-block-takes-next-lines.yaml");
  EXPECT_NE(Outcome(found).find(R"("mainhhhhhhhhhhhhhhlock":"")"), std::string::npos) << Outcome(found);
}

TEST(FaultInputs, BlockHeadersRightOfTheirTextReadAsGoReadsThem) {
  // A "|" or ">" alone on its line, further right than the text under it:
  // the tree parser refused it, and with a tab after a ':' in that text inside an
  // explicit key it corrupted its memory and crashed. Go's values for each.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"?\n  >\n k:\t|", R"({"k:\t|":null})"},
      {"a:\n    >\n  j: 1\n", R"({"a":"j: 1\n"})"},
      {"- \n    |\n  x\n   y\n", R"(["x\n y\n"])"},
      {"a:\n    >-\n  j\n   k\n", R"({"a":"j\n k"})"},
      {"a:\n    >2\n   j\n  k\n", R"({"a":" j\nk\n"})"},
      {"    >\n  x\n   y\n", R"("x\n y\n")"},
      // Inside a block scalar's text, such a line is text.
      {"k: |\n  a\n    >\n  b\n", R"({"k":"a\n  >\nb\n"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(c.text), c.want) << c.text;
    auto doc = Read(c.text);
    ASSERT_TRUE(doc.has_value()) << c.text;
    EXPECT_EQ(Outcome(Write(**doc)), c.want) << Write(**doc);
  }
  for (std::string name :
       {"yaml-parser-segv-header-right-of-text.yaml", "yaml-parser-segv-header-right-of-text-min.yaml"}) {
    std::string text = FaultInput(name);
    EXPECT_FALSE(Outcome(text).starts_with("error")) << name << ": " << Outcome(text);
    EXPECT_TRUE(EventLines(text).has_value()) << name;
  }
}

TEST(FaultInputs, TabsBeforeAValueStartingWithAnIndicatorInAnExplicitKey) {
  // the tree parser freed a record twice on the tab and crashed; Go reads a key
  // that is a mapping whose value starts with the indicator.
  struct Case {
    std::string text, value;
  } cases[] = {
      {"? a:\t:M", ":M"},
      {"? a: \t?M", "?M"},
      {"x:\n  ? a:\t:b\n", ":b"},
      {FaultInput("yaml-parser-segv-tab-before-colon.yaml"), ":M"},
  };
  for (const auto& c : cases) {
    auto doc = Read(c.text);
    ASSERT_TRUE(doc.has_value()) << c.text << ": " << doc.error().Message();
    const Node* map = (*doc)->content[0].get();
    if (map->content[0]->kind != Kind::kMapping) map = map->content[1].get();
    const Node& key = *map->content[0];
    ASSERT_EQ(key.kind, Kind::kMapping) << c.text;
    EXPECT_EQ(key.content[1]->value, c.value) << c.text;
    EXPECT_TRUE(EventLines(c.text).has_value()) << c.text;
  }
}

TEST(FaultInputs, TabsOnTheFirstLineOfATaggedBlockScalarUnderAnExplicitKey) {
  // the tree parser freed a record twice on the tab and crashed when its parser
  // was destroyed. Such a scalar, its properties leading their line, is
  // read with libyaml's value, where the tree parser never sees its text. Go's
  // values for each.
  struct Case {
    std::string text, want;
  } cases[] = {
      {FaultInput("yaml-parser-segv-tagged-block-tab.yaml"), R"({"h:\t|\n":null})"},
      {"?\n ! |\n\n  h:\t|\n: v\n", R"({"\nh:\t|\n":"v"})"},
      {"? # key\n\n &a >\n  h: \t:\n", R"({"h: \t:\n":null})"},
      {"?\r\n !t |\r\n  h:\t?\r\n", R"({"h:\t?\n":null})"},
      {"?\n |\n  h:\t|\n: v\n", R"({"h:\t|\n":"v"})"},
      {"? ! |\n  h:\t|\n: v\n", R"({"h:\t|\n":"v"})"},
      {"a:\n ! |\n  h:\t|\n", R"({"a":"h:\t|\n"})"},
      {"-\n ! |\n  h:\t|\n", R"(["h:\t|\n"])"},
      {"?\n ! |\n  x\n  h:\t|\n: v\n", R"({"x\nh:\t|\n":"v"})"},
      // Properties on the "?" line: a ':' in the tag is no key, and the
      // text under it no more indented is still the scalar's.
      {"e:\n? !: | #\n k:\t|", R"({"e":null,"k:\t|":null})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(c.text), c.want) << c.text;
    EXPECT_TRUE(EventLines(c.text).has_value()) << c.text;
    auto doc = Read(c.text);
    ASSERT_TRUE(doc.has_value()) << c.text;
    EXPECT_EQ(Outcome(Write(**doc)), c.want) << Write(**doc);
  }
  // As the fuzzer found it: the key's tag holds ':', '&' and a tab too.
  std::string found = FaultInput("yaml-parser-segv-tagged-block-tab-fuzz.yaml");
  EXPECT_TRUE(Outcome(found).starts_with(R"({"a":"dhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh&hhhhlock:\t| )"))
      << Outcome(found);
  EXPECT_TRUE(Outcome(found).ends_with(R"({"(abcdeabcde\n":null,"Time":"3082-11-23 1+lala d"})")) << Outcome(found);
  auto docs = ReadAll(found);
  ASSERT_TRUE(docs.has_value());
  EXPECT_EQ(docs->size(), 14u);
  // Written back, it reads the same (the written keys once crashed it).
  EXPECT_EQ(Outcome(WriteAll(*docs)), Outcome(found));
}

TEST(FaultInputs, TaggedBlockHeadersAloneOnALineBelowTheirProperties) {
  // The indicator alone on a line below the tag or anchor, text left of
  // it: the tree parser refused it, and past a tab after a ':' in that text under
  // an explicit key it corrupted its memory and crashed when its parser was
  // destroyed. Go's values for each.
  struct Case {
    std::string text, want;
  } cases[] = {
      {FaultInput("yaml-parser-segv-tagged-header-right-of-text-min.yaml"), R"({"(:\t|":null,"e":null})"},
      {"? !\n  >\n (:\t|", R"({"(:\t|":null})"},
      {"a: !t\n   |\n  x\n", R"({"a":"x\n"})"},
      {"a: !t # c\n   |\n  x\n", R"({"a":"x\n"})"},
      {"a: &x\n\n   >-\n  x\n  y\nb: *x", R"({"a":"x y","b":"x y"})"},
      {"- !t\n   |\n  x\n", R"(["x\n"])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(c.text), c.want) << c.text;
    EXPECT_TRUE(EventLines(c.text).has_value()) << c.text;
    auto doc = Read(c.text);
    ASSERT_TRUE(doc.has_value()) << c.text;
    EXPECT_EQ(Outcome(Write(**doc)), c.want) << Write(**doc);
  }
  // As the fuzzer found them: Go's number of documents, and how they start
  // or end.
  struct Found {
    std::string file;
    size_t docs;
    std::string start, end;
  } found[] = {
      {"yaml-parser-segv-tagged-header-right-of-text.yaml", 5, "", R"({"Time":"2001-11 \t\""}"bhh)))))mdeabcde")"},
      {"yaml-parser-segv-tagged-header-right-of-text-2.yaml", 4,
       R"({"...a":"dhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh&hhhhlock:\t| )", ""},
      {"yaml-parser-segv-tagged-header-right-of-text-3.yaml", 3,
       R"({"2223:22222\t\t\t\thhrhhlock":"!vaiohhhhhhhhhhing:\n)", ""},
  };
  for (const auto& f : found) {
    std::string text = FaultInput(f.file);
    auto docs = ReadAll(text);
    ASSERT_TRUE(docs.has_value()) << f.file << ": " << docs.error().Message();
    EXPECT_EQ(docs->size(), f.docs) << f.file;
    EXPECT_TRUE(Outcome(text).starts_with(f.start)) << f.file << ": " << Outcome(text);
    EXPECT_TRUE(Outcome(text).ends_with(f.end)) << f.file << ": " << Outcome(text);
  }
}

TEST(FaultInputs, CommentsRightAfterTheHeaderOfABlockScalarReadInItsPlace) {
  // libyaml and Go take "#" right after a header for a comment, the tree parser
  // refused it. A block scalar the tree parser does not read itself stood in as a
  // plain scalar with that comment for its text, where a ':' and a tab made
  // a mapping that crashed the tree parser when its parser was destroyed. Go's
  // values for each.
  struct Case {
    std::string text, want;
  } cases[] = {
      {FaultInput("yaml-parser-segv-header-comment.yaml"), R"({"":null})"},
      {"? !\n >-#:\t|\n  x\n: v", R"({"x":"v"})"},
      {"? &a\n  |2#:\t|\n   x\n: *a", R"({" x\n":" x\n"})"},
      {"a:\n ! |#:\t|\n  x\n", R"({"a":"x\n"})"},
      // Block scalars the tree parser reads itself refused such a comment.
      {"? ! >#:\t|\n  x\n: v", R"({"x\n":"v"})"},
      {"a: >#c\n x", R"({"a":"x"})"},
      {"- |#c\n x", R"(["x"])"},
      {"! >#c\n x\n", R"("x\n")"},
      {"a: !<t> |2-#c\n   x", R"({"a":" x"})"},
      {"a: &b >+#c\n x\n\nc: *b", R"({"a":"x\n\n","c":"x\n\n"})"},
      {"a: |-#\n  x\n", R"({"a":"x"})"},
      // A '#' right after '>' elsewhere is text.
      {"a: b>#c", R"({"a":"b>#c"})"},
      {"a: |\n  x>#y\n", R"({"a":"x>#y\n"})"},
  };
  for (const auto& c : cases) {
    ExpectOutcomeAndRoundTrip(c.text, c.want);
    EXPECT_TRUE(EventLines(c.text).has_value()) << c.text;
  }
  // As the fuzzer found it: Go's number of documents.
  std::string found = FaultInput("yaml-parser-segv-header-comment-fuzz.yaml");
  auto docs = ReadAll(found, {.comments = false});
  ASSERT_TRUE(docs.has_value()) << docs.error().Message();
  EXPECT_EQ(docs->size(), 31u);
  auto again = ReadAll(WriteAll(*docs), {.comments = false});
  ASSERT_TRUE(again.has_value()) << again.error().Message();
  EXPECT_EQ(WriteAll(*again), WriteAll(*docs));
}

TEST(FaultInputs, TagsEndingInAColonBeforeABlockScalarAreNoKey) {
  // After "- " or "? ", a tag ending in ':' was taken for a key holding an
  // empty block scalar, which read as "" and changed the data through the
  // writer. Go's values for each.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"- !a: |\n  x\n", R"(["x\n"])"},
      {"- !a: |\n x\n", R"(["x\n"])"},
      {"? !a: |\n  x\n: v\n", R"({"x\n":"v"})"},
      {"- - !a: >\n    x\n", R"([["x\n"]])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(c.text), c.want) << c.text;
    auto doc = Read(c.text);
    ASSERT_TRUE(doc.has_value()) << c.text;
    EXPECT_EQ(Outcome(Write(**doc)), c.want) << Write(**doc);
  }
  // As the fuzzer found them: written back, each reads the same.
  for (int i = 1; i <= 4; i++)
    ExpectFaultInputReadsBackTheSame("yaml-tag-colon-before-block-" + std::to_string(i) + ".yaml");
  EXPECT_NE(Outcome(FaultInput("yaml-tag-colon-before-block-1.yaml")).find(R"(["!void mhhhhhh4\n",)"),
            std::string::npos);
}

TEST(FaultInputs, TagLikeTextInABlockScalarEncodesToTextThatDecodes) {
  // A value whose first line looks like a tag holding a '[' ("!va[os ..."):
  // encoded as a block scalar, its text was refused as a tag inside a flow
  // collection. The values read as Go reads them, and encode to text that
  // decodes to the same.
  std::string text = FaultInput("yaml-block-text-tag-bracket-unencodable.yaml");
  auto docs = DecodeAll(text);
  ASSERT_TRUE(docs.has_value()) << docs.error().Message();
  for (const auto& d : *docs) {
    std::string once = Marshal(d);
    auto back = DecodeText(once);
    ASSERT_TRUE(back.has_value()) << once << "\n" << back.error().Message();
    EXPECT_EQ(Marshal(*back), once);
  }
  EXPECT_NE(Outcome(text).find(R"("!vainhhhhhhhhhhing[os This is an error message\n for the log fil)"),
            std::string::npos)
      << Outcome(text);
}

TEST(FaultInputs, TabsAfterAnEscapedBackslashAtALineEndAreNoText) {
  // the tree parser took an escaped backslash and the tab after it for an escaped
  // tab: it kept the tab, lost as many characters at the scalar's end, and
  // with enough such lines leaked memory. Go's values for each.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"\"x\\\\\t\ny\"", R"("x\\ y")"},
      {"\"x\\\\\t \r\n y\"", R"("x\\ y")"},
      {"\"x\\\\\t\t\n\n y\"", R"("x\\\ny")"},
      {"- \"x\\\\\\\\\t\n  y\"", R"(["x\\\\ y"])"},
      {FaultInput("yaml-parser-leak-escaped-backslash-tab-min.yaml"), R"("\\ \\\n\n\n\n\n\n\n")"},
      // An escaped tab, a tab before the closing quote and a tab in a block
      // scalar are text.
      {"\"x\\\\\\\t\ny\"", R"("x\\\t y")"},
      {"\"x\\\\\t\"", R"("x\\\t")"},
      {"|\n  x\\\\\t\n  y\n", R"("x\\\\\t\ny\n")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(c.text), c.want) << c.text;
    EXPECT_TRUE(EventLines(c.text).has_value()) << c.text;
  }
  // In a long text too.
  std::string big;
  for (int i = 0; big.size() < 128 * 1024; i++) big += "k" + std::to_string(i) + ": v\n";
  auto doc = DecodeText(big + "x: \"a\\\\\t\n  b\"\n");
  ASSERT_TRUE(doc.has_value()) << doc.error().Message();
  const value::Value* x = doc->AsMap().Find("x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->AsString(), "a\\ b");
  // As the fuzzer found them: Go's values end so, with no tab in them.
  struct Found {
    std::string file, tail;
  } found[] = {
      {"yaml-parser-leak-escaped-backslash-tab.yaml", "!!}:adjacent ]\n\n# de\n# dei# -\n\n\n\n\n\n\n\n\n\n\n"},
      {"yaml-parser-leak-escaped-backslash-tab-2.yaml", ": &k3 [a: {a::{ a {a: {a: {a: {a: {ntent"},
      {"yaml-parser-leak-escaped-backslash-tab-3.yaml", ": &k3 [a: {a::{ a {a: {a: {a: {a: {ntent"},
  };
  for (const auto& f : found) {
    std::string text = FaultInput(f.file);
    auto v = DecodeText(text);
    ASSERT_TRUE(v.has_value()) << f.file << ": " << v.error().Message();
    EXPECT_TRUE(v->AsString().starts_with("folde Wqr ")) << f.file;
    EXPECT_TRUE(v->AsString().ends_with(f.tail)) << f.file << ": " << v->AsString();
    EXPECT_EQ(v->AsString().find('\t'), std::string::npos) << f.file;
    EXPECT_EQ(Outcome(Marshal(*v)), Outcome(text)) << f.file;
  }
}

TEST(FaultInputs, BinaryDataIsReadAndWrittenAsGoDoes) {
  // Base64 as Go takes it: line breaks skipped, nothing else outside the
  // alphabet, "=" only at the end of whole groups.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"!!binary AAEC", R"("\u0000\u0001\u0002")"},
      {"!!binary |\n  AAEC\n  AAEC\n", R"("\u0000\u0001\u0002\u0000\u0001\u0002")"},
      {"!!binary o itM", "error: yaml: !!binary value contains invalid base64 data"},
      {"!!binary AAE", "error: yaml: !!binary value contains invalid base64 data"},
      {"!!binary A=AA", "error: yaml: !!binary value contains invalid base64 data"},
      {FaultInput("yaml-binary-with-spaces-unwritable.yaml"),
       "error: yaml: !!binary value contains invalid base64 data"},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.text), c.want) << c.text;
  // Bytes that are no UTF-8 are written back as base64 under !!binary, as
  // Go writes them, where they were written as they are and did not read.
  auto v = DecodeText("!!binary AAEC/w==");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(Marshal(*v), "!!binary AAEC/w==\n");
  value::Value wide(std::string(60, '\xff'));
  std::string written = Marshal(wide);
  EXPECT_EQ(written, "!!binary |\n  " + std::string(70, '/') + "\n  " + std::string(10, '/') + "\n");
  auto back = DecodeText(written);
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  EXPECT_EQ(back->AsString(), std::string(60, '\xff'));
}

TEST(FaultInputs, NegativeZeroKeepsItsSignThroughTheEncoder) {
  for (std::string text : {"-.0", "-0.0", "!!float -0"}) {
    auto v = DecodeText(text);
    ASSERT_TRUE(v.has_value()) << text;
    ASSERT_TRUE(std::signbit(v->AsFloat())) << text;
    auto back = DecodeText(Marshal(*v));
    ASSERT_TRUE(back.has_value()) << Marshal(*v);
    EXPECT_TRUE(back->IsFloat() && std::signbit(back->AsFloat())) << Marshal(*v);
  }
  EXPECT_EQ(Outcome("!!float 0"), "0");
}

}  // namespace
}  // namespace platform::yaml
