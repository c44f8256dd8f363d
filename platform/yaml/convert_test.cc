// Values from and to YAML, against what Go's yaml.v3 gives
// (testdata/scalars.out and keys.out come from it).
#include "platform/yaml/convert.h"

#include <gtest/gtest.h>

#include "platform/json/writer.h"
#include "platform/value/record.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/testing.h"

namespace platform::yaml {
namespace {

using testing::Fixture;
using testing::ReadRows;
using value::Value;

TEST(Decode, ScalarsAreTypedAsGoTypesThem) {
  auto rows = ReadRows(Fixture("scalars.out"));
  // Guards against a fixture that fails to load in full, which would let the loop pass having
  // checked little or nothing.
  ASSERT_GT(rows.size(), 40u);
  for (const auto& row : rows) {
    std::string want = row[1];
    // yaml.v3 gives time.Time here; Kubernetes tools (YAML read through
    // JSON) and this decoder keep timestamps as the text.
    if (want.starts_with("time.Time ")) want = "string " + row[0];
    // The scalar is read as a mapping value, so a row's text has to be valid in that position.
    auto v = DecodeText("k: " + row[0]);
    if (want.starts_with("error ")) {
      ASSERT_FALSE(v.has_value()) << row[0];
      // Skips the six characters of "error " to leave the bare message.
      EXPECT_EQ(v.error().Message(), want.substr(6)) << row[0];
      continue;
    }
    ASSERT_TRUE(v.has_value()) << row[0] << ": " << v.error().Message();
    const Value* k = v->AsMap().Find("k");
    ASSERT_NE(k, nullptr);
    // Builds the fixture's form, the Go type name, a space and the text, so that a value of the
    // right text but the wrong type still fails.
    std::string got = value::GoTypeName(*k) + " " + value::GoText(*k);
    EXPECT_EQ(got, want) << row[0];
  }
}

// A mapping's own entries are taken before its merges, wherever "<<" stands. In "one", b stays 20
// and only a comes from base; in "many", the first merged mapping sets a to 9, and base adds just
// b.
TEST(Decode, MergeKeysAliasesAndOrder) {
  auto v = DecodeText(
      "base: &base {a: 1, b: 2}\n"
      "more: &more {c: 3, a: 9}\n"
      "one:\n  <<: *base\n  b: 20\n  z: 0\n"
      "many:\n  <<: [*more, *base]\n"
      "copy: *base\n");
  ASSERT_TRUE(v.has_value()) << v.error().Message();
  auto json = json::Write(*v);
  ASSERT_TRUE(json.has_value());
  // The writer sorts keys; order within maps is checked below.
  EXPECT_EQ(*json, R"({"base":{"a":1,"b":2},"copy":{"a":1,"b":2},"many":{"a":9,"b":2,"c":3},)"
                   R"("more":{"a":9,"c":3},"one":{"a":1,"b":20,"z":0}})");
  std::vector<std::string> keys;
  for (const auto& [k, item] : v->AsMap().Find("one")->AsMap()) keys.push_back(k);
  // The merged key comes last although "<<" is written first, because merges are applied after the
  // mapping's own b and z.
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "z", "a"}));
  std::vector<std::string> top;
  for (const auto& [k, item] : v->AsMap()) top.push_back(k);
  EXPECT_EQ(top, (std::vector<std::string>{"base", "more", "one", "many", "copy"}));
}

TEST(Decode, ExponentialAliasesAreRefused) {
  // Nine items here, and each later line holds nine aliases to the line before, so the last one,
  // i, would expand to 9 to the 9th power, or 387,420,489 scalars. The decoder has to stop on its
  // running count, not after the expansion.
  std::string laughs = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (char c = 'b'; c <= 'i'; c++) {
    std::string prev(1, char(c - 1));
    laughs += std::string(1, c) + ": &" + c + " [*" + prev;
    for (int i = 0; i < 8; i++) laughs += ", *" + prev;
    laughs += "]\n";
  }
  auto v = DecodeText(laughs);
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().Message(), "yaml: document contains excessive aliasing");
  // Ordinary reuse of anchors is fine.
  EXPECT_TRUE(DecodeText("x: &x {a: 1}\ny: [*x, *x, *x]\n").has_value());
}

// Keys take the text of the resolved value, not of the source: "~" becomes "null" and 0x10 becomes
// "16". A collection has no such text and is refused as a key.
TEST(Decode, KeysOfOtherTypesBecomeText) {
  auto v = DecodeText("1: a\ntrue: b\n~: c\n1.5: d\n0x10: e\n");
  ASSERT_TRUE(v.has_value());
  std::vector<std::string> keys;
  for (const auto& [k, item] : v->AsMap()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"1", "true", "null", "1.5", "16"}));
  auto bad = DecodeText("? [a]\n: b\n");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().Message().starts_with("yaml: invalid map key"));
}

TEST(Decode, RepeatedKeysAreRefusedAsGoRefusesThemAndKeptInNodes) {
  // Go's messages, mapping by mapping from the top; a mapping with repeated
  // keys is not looked into.
  struct Case {
    // The text is both the input and the expected output of Write, so a new case must be laid out
    // exactly as the writer prints it.
    std::string text, want;
  } cases[] = {
      {"a: 1\nb: 2\na: 3\nnested:\n  x: 1\n  x: 2\n",
       "yaml: unmarshal errors:\n  line 3: mapping key \"a\" already defined at line 1"},
      {"p:\n  x: 1\n  x: 2\nq:\n  y: 1\n  y: 2\n",
       "yaml: unmarshal errors:\n  line 3: mapping key \"x\" already defined at line 2\n"
       "  line 6: mapping key \"y\" already defined at line 5"},
      {"a: 1\na: 2\na: 3\n",
       "yaml: unmarshal errors:\n  line 2: mapping key \"a\" already defined at line 1\n"
       "  line 3: mapping key \"a\" already defined at line 1\n  line 3: mapping key \"a\" already defined at line 2"},
      {"1: a\n'1': b\n", "yaml: unmarshal errors:\n  line 2: mapping key \"1\" already defined at line 1"},
      // Keys are quoted as Go's %#v quotes them (its own output).
      {"\"a\\ab\": 1\n\"a\\ab\": 2\n",
       "yaml: unmarshal errors:\n  line 2: mapping key \"a\\ab\" already defined at line 1"},
      {"\"\\e[31m\\L\\x7F\": 1\n\"\\e[31m\\L\\x7F\": 2\n",
       "yaml: unmarshal errors:\n  line 2: mapping key \"\\x1b[31m\\u2028\\x7f\" already defined at line 1"},
  };
  for (const auto& c : cases) {
    auto v = DecodeText(c.text);
    ASSERT_FALSE(v.has_value()) << c.text;
    EXPECT_EQ(v.error().Message(), c.want);
    // DecodeAll reads the rest of the stream before it reports a decoding error; with sound syntax
    // after it, the message must equal that of DecodeText.
    auto all = DecodeAll(c.text);
    ASSERT_FALSE(all.has_value());
    EXPECT_EQ(all.error().Message(), c.want);
    // The node tree keeps every key.
    auto doc = Read(c.text);
    ASSERT_TRUE(doc.has_value()) << doc.error().Message();
    EXPECT_EQ(Write(**doc), c.text);
  }
  // The option still refuses them while reading.
  EXPECT_FALSE(Read("a: 1\na: 2\n", {.reject_duplicate_keys = true}).has_value());
}

TEST(Encode, MapKeysSortAsGoSortsThem) {
  auto in = ReadRows(Fixture("keys.out"));
  ASSERT_EQ(in.size(), 1u);
  std::vector<std::string> want = in[0];
  // Inserting in reverse makes the test depend on the sort; keys already in order would pass
  // without it.
  std::vector<std::string> shuffled(want.rbegin(), want.rend());
  Value m = Value::MakeMap();
  for (const auto& k : shuffled) m.MutableMap().Set(k, 0);
  NodePtr n = Encode(m);
  std::vector<std::string> got;
  // Keys and values alternate in a mapping's content, so the even places hold the keys.
  for (size_t i = 0; i < n->content.size(); i += 2) got.push_back(n->content[i]->value);
  EXPECT_EQ(got, want);
  EncodeOptions keep;
  keep.sort_keys = false;
  NodePtr kept = Encode(m, keep);
  // Without sorting, the first key inserted, which is the last in sorted order, must stay in
  // front.
  EXPECT_EQ(kept->content[0]->value, shuffled[0]);
}

// The entries go in unsorted and come out by KeyLess. "12", "yes" and the key "null" are quoted
// because plain they could be read as a number, a boolean or null. The duration of 90 billion
// nanoseconds is 90 seconds, printed as 1m30s.
TEST(Encode, ValuesPrintAsGoPrintsThem) {
  Value v = Value::MakeMap({
      {"null", Value()},
      {"bool", true},
      {"int", -3},
      {"float", 1e6},
      {"small", 0.5},
      {"inf", std::numeric_limits<double>::infinity()},
      {"str", "12"},
      {"old", "yes"},
      {"lines", "a\nb\n"},
      {"list", Value::MakeList({1, "x"})},
      {"empty", Value::MakeList()},
      {"dur", std::chrono::nanoseconds(90'000'000'000)},
  });
  EXPECT_EQ(Marshal(v),
            "bool: true\n"
            "dur: 1m30s\n"
            "empty: []\n"
            "float: 1e+06\n"
            "inf: .inf\n"
            "int: -3\n"
            "lines: |\n  a\n  b\n"
            "list:\n  - 1\n  - x\n"
            "\"null\": null\n"
            "old: \"yes\"\n"
            "small: 0.5\n"
            "str: \"12\"\n");
}

TEST(Encode, JsonKeepsNumbersAndSortsKeys) {
  auto n = EncodeJson(R"({"spec": {"replicas": 3, "ratio": 1.50}, "apiVersion": "v1", "s": "true"})");
  ASSERT_TRUE(n.has_value());
  // 1.50 keeps its final zero because the number travels as text, and "true" is quoted to remain a
  // string. Nested keys are sorted as well, so ratio comes before replicas.
  EXPECT_EQ(Write(**n), "apiVersion: v1\ns: \"true\"\nspec:\n  ratio: 1.50\n  replicas: 3\n");
  EXPECT_FALSE(EncodeJson("{").has_value());
}

struct Port {
  std::string name;
  int port = 0;
  std::string protocol;
};
// The pointer argument only selects the overload and is not read. The static type is built on the
// first call and lives on, so the returned reference stays valid.
const value::RecordType& DescribeRecord(const Port*) {
  static const value::RecordType type = value::RecordBuilder<Port>("v1.Port")
                                            .Field("Name", &Port::name, R"(json:"name")")
                                            .Field("Port", &Port::port, R"(json:"port")")
                                            .Field("Protocol", &Port::protocol, R"(json:"protocol,omitempty")")
                                            .Build();
  return type;
}

// A status tests true when it holds an error, hence ASSERT_FALSE for success. Protocol is left
// empty by the input and has omitempty, so it is missing from the printed text.
TEST(Records, BindAndPrintThroughTheirFields) {
  Port p;
  ASSERT_FALSE(Unmarshal("name: http # web\nport: 8080\n", p));
  EXPECT_EQ(p.name, "http");
  EXPECT_EQ(p.port, 8080);
  EXPECT_EQ(Marshal(value::Ref(p)), "name: http\nport: 8080\n");
  // Text that is no number cannot bind to the int member, and the error must carry the prefix that
  // WrapBindError adds.
  auto err = Unmarshal("port: eighty\n", p);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Message().starts_with("yaml: ")) << err.Message();
}

// omitempty is judged on the C++ member, as Go judges the Go field: a set
// optional holding 0 is a pointer to 0 and not empty, a plain 0 is empty.
// JSON text, plain data and YAML must agree.
struct Scale {
  std::optional<int> replicas;
  int count = 0;
  std::optional<std::string> note;
};

const value::RecordType& DescribeRecord(const Scale*) {
  static const value::RecordType type = value::RecordBuilder<Scale>("yaml.Scale")
                                            .Field("Replicas", &Scale::replicas, R"(json:"replicas,omitempty")")
                                            .Field("Count", &Scale::count, R"(json:"count,omitempty")")
                                            .Field("Note", &Scale::note, R"(json:"note,omitempty")")
                                            .Build();
  return type;
}

TEST(Records, OmitemptyAgreesAcrossJsonAndYaml) {
  struct Case {
    Scale in;
    std::string json;
    std::string yaml;
  };
  // In the first case replicas and note are set, to 0 and to empty text, and are printed, while
  // the plain count of 0 is dropped. In the second nothing is left, which gives an empty mapping
  // rather than null.
  const Case cases[] = {
      {{0, 0, ""}, R"({"replicas":0,"note":""})", "replicas: 0\nnote: \"\"\n"},
      {{std::nullopt, 0, std::nullopt}, "{}", "{}\n"},
      {{std::nullopt, 2, std::nullopt}, R"({"count":2})", "count: 2\n"},
  };
  for (const Case& c : cases) {
    Value v = value::Ref(c.in);
    auto json = json::Write(v);
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, c.json);
    EXPECT_EQ(Marshal(v), c.yaml) << c.json;
    auto data = json::ToData(v);
    ASSERT_TRUE(data);
    // As plain data the record is an ordinary map, which Marshal would sort by default, putting
    // note before replicas. Keeping the map's order lets the expected text match the record's
    // field order.
    EXPECT_EQ(Marshal(*data, {.sort_keys = false}), c.yaml) << c.json;
  }
}

}  // namespace
}  // namespace platform::yaml
