/*
 * Checks that JSON text becomes the right Values, or the right error at the right byte offset. One
 * test replays fixture rows through the two helpers at the top, parses each input and compares
 * either the text written back or the error; the others build their documents in place. Those
 * cover number modes, the nesting limit, string scanning, reading a value at the start of a longer
 * text, and reading a large text whose pages are released on the way. The tests share no state, so
 * they can run in any order.
 */
#include "platform/json/reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/core/quote.h"
#include "platform/json/writer.h"
#include "platform/testutil/paths.h"

namespace platform::json {
namespace {

using value::Kind;
using value::Value;

// Two hex digits make one byte, so "7b7d" gives "{}". This lets a fixture line carry tabs,
// newlines and invalid UTF-8 without upsetting its columns. The bound i + 1 < size drops an odd
// last digit.
std::string Unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// A kind of "exact" selects kExact and anything else kFloat64. A want that starts with "ERR:"
// holds an error, otherwise the text expected from Write.
struct FixtureCase {
  std::string kind, input, want;
};

std::vector<FixtureCase> ReadFixture(const std::string& name) {
  std::ifstream in((std::string(VELTRANE_SOURCE_DIR) + "/platform/json/testdata/") + name);
  std::vector<FixtureCase> out;
  std::string line;
  while (std::getline(in, line)) {
    // A row needs both tabs, as the substr bounds are taken from them. For "exact", tab, "31",
    // tab, "31", a is 5 and b is 8, so the input is the two digits from index 6, which decode to
    // "1".
    size_t a = line.find('\t'), b = line.find('\t', a + 1);
    out.push_back({line.substr(0, a), Unhex(line.substr(a + 1, b - a - 1)), Unhex(line.substr(b + 1))});
  }
  return out;
}

// Every document Go decodes (or refuses) is decoded the same way: the same
// text when written back, or the same error message and offset.
TEST(ReaderTest, MatchesGoOnDocumentsAndErrors) {
  std::vector<FixtureCase> cases = ReadFixture("decode.tsv");
  // A fixture that cannot be opened yields no rows, and the loop below would then pass without
  // checking anything.
  ASSERT_GT(cases.size(), 50u);
  for (const FixtureCase& c : cases) {
    ReadOptions options;
    options.numbers = c.kind == "exact" ? NumberMode::kExact : NumberMode::kFloat64;
    core::Result<Value> v = Parse(c.input, options);
    if (c.want.starts_with("ERR:")) {
      ASSERT_FALSE(v) << c.input;
      std::string want = c.want.substr(4);
      // Only a SyntaxError has an offset, so its expected text is the message, a tab and the
      // offset. Other errors, such as a number out of range, are compared by message alone.
      if (const auto* se = core::As<SyntaxError>(v.error())) {
        size_t tab = want.find('\t');
        ASSERT_NE(tab, std::string::npos) << c.input << ": " << se->text();
        EXPECT_EQ(se->text(), want.substr(0, tab)) << c.input;
        EXPECT_EQ(std::to_string(se->offset()), want.substr(tab + 1)) << c.input;
      } else {
        EXPECT_EQ(v.error().Message(), want) << c.input;
      }
      continue;
    }
    ASSERT_TRUE(v) << c.input << ": " << v.error().Message();
    core::Result<std::string> text = Write(*v);
    ASSERT_TRUE(text) << c.input;
    EXPECT_EQ(*text, c.want) << c.kind << " " << c.input;
  }
}

TEST(ReaderTest, KeepsExactNumberText) {
  core::Result<Value> v = Parse(R"({"a": 1.50, "b": 12345678901234567890, "c": -0.0e+0})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->AsMap().Find("a")->AsNumberText(), "1.50");
  // This number is above the int64 maximum but fits uint64, and a float64 would round it, so it
  // comes back whole only if its text was kept.
  EXPECT_EQ(v->AsMap().Find("b")->ToUint64(), 12345678901234567890ull);
  EXPECT_EQ(v->AsMap().Find("c")->AsNumberText(), "-0.0e+0");
  std::vector<std::string> keys;
  for (const auto& [k, item] : v->AsMap()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));  // document order kept
}

TEST(ReaderTest, NumberModes) {
  struct Case {
    std::string text;
    NumberMode mode;
    Kind kind;
    std::string type;
  };
  // The two long integers sit on either side of the int64 range: the lowest int64 stays an
  // integer, while one past the highest becomes a float64. "3.0" and "1e2" are whole numbers, yet
  // their point or exponent makes them float64.
  std::vector<Case> cases = {
      {"3", NumberMode::kKubernetes, Kind::kInt, "int64"},
      {"-9223372036854775808", NumberMode::kKubernetes, Kind::kInt, "int64"},
      {"9223372036854775808", NumberMode::kKubernetes, Kind::kFloat, "float64"},
      {"3.0", NumberMode::kKubernetes, Kind::kFloat, "float64"},
      {"1e2", NumberMode::kKubernetes, Kind::kFloat, "float64"},
      {"3", NumberMode::kFloat64, Kind::kFloat, "float64"},
      {"3", NumberMode::kExact, Kind::kNumber, "json.Number"},
  };
  for (const Case& c : cases) {
    ReadOptions options;
    options.numbers = c.mode;
    core::Result<Value> v = Parse(c.text, options);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->kind(), c.kind) << c.text;
    EXPECT_EQ(value::GoTypeName(*v), c.type) << c.text;
  }
  ReadOptions k8s;
  k8s.numbers = NumberMode::kKubernetes;
  // 1e400 is beyond the largest float64. The grammar accepts it and the conversion fails, so the
  // message has no offset.
  EXPECT_EQ(Parse("[1e400]", k8s).error().Message(),
            "json: cannot unmarshal number 1e400 into Go value of type float64");
}

TEST(ReaderTest, DepthIsLimited) {
  ReadOptions options;
  options.max_depth = 64;
  // Depth equal to max_depth is still accepted; the 65th bracket is the first one refused, and the
  // offset 65 counts it.
  std::string ok = std::string(64, '[') + std::string(64, ']');
  EXPECT_TRUE(Parse(ok, options));
  std::string deep = std::string(65, '[') + std::string(65, ']');
  core::Result<Value> v = Parse(deep, options);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().Message(), "invalid character '[' exceeded max depth at offset 65");

  // Go's default limit holds without exhausting the stack, reading,
  // writing, comparing and freeing.
  std::string go_deep = std::string(10000, '[') + std::string(10000, ']');
  core::Result<Value> deepest = Parse(go_deep);
  ASSERT_TRUE(deepest);
  EXPECT_EQ(*Write(*deepest), go_deep);
  EXPECT_TRUE(value::Equal(*deepest, *deepest));
  EXPECT_FALSE(Parse("[" + go_deep + "]"));
}

TEST(ReaderTest, ErrorMessagesCarryTheOffset) {
  core::Result<Value> v = Parse("{\"a\": x}");
  ASSERT_FALSE(v);
  // The x is at index 6; the offset counts the bytes read including it, hence 7.
  EXPECT_EQ(v.error().Message(), "invalid character 'x' looking for beginning of value at offset 7");
  // SyntaxError::Message leaves the offset off for this one text.
  EXPECT_EQ(Parse("[1,").error().Message(), "unexpected end of JSON input");
  EXPECT_EQ(Parse("").error().Message(), "unexpected end of JSON input");
}

// A string's plain runs are passed over many bytes at a time: whatever
// stands at any place of strings up to 40 bytes long (an escape, a byte
// that needs checking, a control character) is found where it stands, in
// a value and in a key alike. A control character is reported, as Go
// reports it, at the offset after it.
TEST(ReaderTest, FindsWhatEndsAPlainRunAtEveryPlace) {
  struct Special {
    std::string text;     // as it stands in the document
    std::string decoded;  // the string read; empty with an error
  };
  // An empty decoded marks the control characters, which must be refused. 0x7f is not among those
  // JSON bars and passes unchanged, while the invalid byte 0xff reads as the three bytes of
  // U+FFFD.
  const std::vector<Special> specials = {
      {"\\\"", "\""},
      {"\\\\", "\\"},
      {"\\n", "\n"},
      {"\\u00e9", "\xc3\xa9"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"\x7f", "\x7f"},
      {"\xff", "\xef\xbf\xbd"},
      {"\x01", ""},
      {"\x1f", ""},
  };
  // n counts the plain letters and at those before the special: n = 3 and at = 1 with the \n
  // escape gives a\nbb between the quotes.
  for (size_t n = 0; n <= 40; ++n) {
    for (size_t at = 0; at <= n; ++at) {
      for (const Special& sp : specials) {
        std::string inner = std::string(at, 'a') + sp.text + std::string(n - at, 'b');
        std::string want = std::string(at, 'a') + sp.decoded + std::string(n - at, 'b');
        std::string trace = std::to_string(n) + "/" + std::to_string(at) + "/" + core::Quote(sp.text);
        core::Result<Value> v = Parse("\"" + inner + "\"");
        core::Result<Value> m = Parse("{\"" + inner + "\":1}");
        if (sp.decoded.empty()) {
          ASSERT_FALSE(v) << trace;
          ASSERT_FALSE(m) << trace;
          // The opening quote, the at letters and the control character itself make at + 2. In the
          // key the brace before the quote adds one more.
          EXPECT_NE(v.error().Message().find("in string literal at offset " + std::to_string(at + 2)),
                    std::string::npos)
              << trace << ": " << v.error().Message();
          EXPECT_NE(m.error().Message().find("in string literal at offset " + std::to_string(at + 3)),
                    std::string::npos)
              << trace << ": " << m.error().Message();
          continue;
        }
        ASSERT_TRUE(v) << trace << ": " << v.error().Message();
        ASSERT_TRUE(m) << trace << ": " << m.error().Message();
        EXPECT_EQ(v->AsString(), want) << trace;
        std::vector<std::string> keys;
        for (const auto& [key, item] : m->AsMap()) keys.push_back(std::string(key));
        EXPECT_EQ(keys, std::vector<std::string>{want}) << trace;
      }
    }
  }
}

TEST(ReaderTest, ParsePrefixStopsAfterOneValue) {
  size_t consumed = 0;
  core::Result<Value> v = ParsePrefix(R"( {"a":1}  [2])", consumed);
  ASSERT_TRUE(v);
  // One leading space and the seven bytes of the object; the two spaces after it are not counted.
  EXPECT_EQ(consumed, 8u);
  EXPECT_TRUE(v->IsMap());
}

// A large document handed over whole reads as Parse reads it, with the
// pages it has passed let go: strings, escaped keys, numbers and errors
// past the first pages are whole.
TEST(ReaderTest, ParseTakingReadsLargeTextsAsParse) {
  std::string doc = "[";
  for (int i = 0; i < 40000; ++i) {
    if (i) doc += ',';
    doc += R"({"name":"workload-)" + std::to_string(i) + R"(-with-a-long-name","creationTimestamp":)" +
           std::to_string(i) + R"(.50,"esc\u00e9ped key":"caf\u00e9 )" + std::to_string(i) + R"("})";
  }
  doc += "]";
  // ParseTaking releases pages only from 1 MiB up, in steps of about 256 KiB, so this size makes
  // it do so repeatedly.
  ASSERT_GT(doc.size(), size_t{3} << 20);
  core::Result<Value> want = Parse(doc);
  ASSERT_TRUE(want);
  // The text is passed by value, so the pages let go belong to a copy and doc stays usable below.
  core::Result<Value> got = ParseTaking(doc);
  ASSERT_TRUE(got);
  EXPECT_TRUE(value::Equal(*got, *want));
  const value::Map& last = got->AsList().back().AsMap();
  EXPECT_EQ(last.Find("name")->AsString(), "workload-39999-with-a-long-name");
  EXPECT_EQ(last.Find("creationTimestamp")->AsNumberText(), "39999.50");
  EXPECT_EQ(last.Find("esc\xC3\xA9ped key")->AsString(), "caf\xC3\xA9 39999");
  EXPECT_EQ(*Write(*got), *Write(*want));

  std::string bad = doc;
  bad[bad.size() - 10] = 'x';
  EXPECT_EQ(ParseTaking(bad).error().Message(), Parse(bad).error().Message());
  EXPECT_EQ(ParseTaking(doc.substr(0, doc.size() - 1)).error().Message(), "unexpected end of JSON input");
}

}  // namespace
}  // namespace platform::json
