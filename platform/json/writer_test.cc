/*
 * Checks the JSON writer's output byte for byte against three kinds of expectation: a table of
 * hex-coded cases read from disk, a slow one-character-at-a-time escaper, and texts spelled out in
 * the tests. The table and the slow escaper cover single scalars and strings, the spelled-out
 * texts cover key order, indentation, refused values, times and durations. The piecewise writer is
 * held to the text Append gives for the same value, so it relies on the other tests for that text
 * being right. The tests share no state and can run in any order.
 */
#include "platform/json/writer.h"
#include "platform/testutil/paths.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

#include "platform/core/quote.h"

namespace platform::json {
namespace {

using value::Value;

// Takes two hex digits at a time, so "c3a9" gives the two bytes c3 and a9. A last unpaired digit
// is dropped, and a pair that doesn't start with a hex digit makes std::stoi throw.
std::string Unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// Strings, floats and exact numbers as Go's encoding/json writes them.
TEST(WriterTest, MatchesGoOnStringsFloatsAndNumbers) {
  std::ifstream in(std::string(VELTRANE_SOURCE_DIR) + "/platform/json/testdata/encode.tsv");
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    // A line is kind, tab, input in hex, tab, expected text in hex. The hex lets an input hold
    // tabs and newlines without breaking the split.
    size_t a = line.find('\t'), b = line.find('\t', a + 1);
    std::string kind = line.substr(0, a);
    std::string input = Unhex(line.substr(a + 1, b - a - 1));
    std::string want = Unhex(line.substr(b + 1));
    ++count;
    Value v;
    WriteOptions options;
    if (kind == "str" || kind == "strnohtml") {
      v = Value(input);
      options.escape_html = kind == "str";
      std::string direct;
      AppendString(direct, input, options.escape_html);
      EXPECT_EQ(direct, want) << kind << " " << input;
    } else if (kind == "f64") {
      // Floats are given as the decimal value of their bit pattern, so 4607182418800017408
      // (0x3ff0000000000000) is 1.0. This reaches an exact double with no decimal parsing in
      // between.
      v = Value(std::bit_cast<double>(std::stoull(input)));
    } else if (kind == "f32") {
      // std::stoul may return 64 bits, and std::bit_cast needs equal sizes, hence the narrowing
      // first. The value stays a float because its shortest text can differ from that of the same
      // number as a double.
      v = Value(std::bit_cast<float>(static_cast<uint32_t>(std::stoul(input))));
    } else if (kind == "num") {
      v = Value::Number(input);
    }
    core::Result<std::string> got = Write(v, options);
    // An expected text starting with ERR: means the write must fail with the message after those
    // four characters.
    if (want.starts_with("ERR:")) {
      ASSERT_FALSE(got) << kind << " " << input;
      EXPECT_EQ(got.error().Message(), want.substr(4)) << kind << " " << input;
    } else {
      ASSERT_TRUE(got) << kind << " " << input << ": " << got.error().Message();
      EXPECT_EQ(*got, want) << kind << " " << input;
    }
  }
  // A file that can't be opened ends the loop before its first turn, and the test would then pass
  // having compared nothing.
  EXPECT_GT(count, 70);
}

// Go's escaping, a byte or a character at a time: the oracle for the
// writer's word-at-a-time checks.
std::string EscapedByRune(std::string_view s, bool escape_html) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      // Advances here because the continue below skips the advance at the loop's end.
      ++i;
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else if (c < 0x20 || (escape_html && (c == '<' || c == '>' || c == '&'))) {
        char buf[8];
        std::snprintf(buf, sizeof(buf), "\\u%04x", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
      continue;
    }
    core::DecodedRune r = core::DecodeRune(s.substr(i));
    // The width tells a bad byte from a real U+FFFD in the input, which decodes to the same rune
    // but is three bytes wide and is copied unchanged.
    if (r.rune == core::kRuneError && r.width == 1) {
      out += "\\ufffd";
    } else if (r.rune == 0x2028 || r.rune == 0x2029) {
      out += r.rune == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, static_cast<size_t>(r.width)));
    }
    i += static_cast<size_t>(r.width);
  }
  return out + "\"";
}

// Every length up to a few words, with each byte that needs work at each
// place: the short texts are checked a word or two at a time, and a byte
// that needs work must be found wherever it stands. Written alone, as a
// record's member and as a map key.
TEST(WriterTest, EscapesEveryPlaceOfShortStrings) {
  // Not all of these are escaped: 0x7f, the two-byte and the four-byte character must come through
  // unchanged, while the last two entries are invalid UTF-8.
  const std::vector<std::string> odd = {"\"",   "\\",  "\n",   "\x01",     "\x1f",         "<",
                                        ">",    "&",   "\x7f", "\xc3\xa9", "\xe2\x80\xa8", "\xf0\x9f\x98\x80",
                                        "\xff", "\xc3"};
  for (size_t n = 0; n <= 40; ++n) {
    // The alphabet has 41 characters, so a larger bound on n would need a longer one, or substr
    // would stop growing the text.
    const std::string plain = std::string("abcdefghijklmnopqrstuvwxyz0123456789-._ ~").substr(0, n);
    std::vector<std::string> texts = {plain};
    // Runs to n inclusive so that the odd text also lands at the very end. For n = 2 that is 3
    // places times 14 texts, plus the plain one: 43.
    for (size_t at = 0; at <= n; ++at)
      for (const std::string& o : odd) texts.push_back(plain.substr(0, at) + o + plain.substr(at));
    for (const std::string& text : texts) {
      for (bool html : {true, false}) {
        const std::string want = EscapedByRune(text, html);
        std::string got;
        AppendString(got, text, html);
        ASSERT_EQ(got, want) << n << " " << text << " html " << html;
        WriteOptions options{.escape_html = html, .indent = "  "};
        // One entry with the same text as key and value, so want must appear twice.
        core::Result<std::string> member = Marshal(std::map<std::string, std::string>{{text, text}}, options);
        ASSERT_TRUE(member);
        ASSERT_EQ(*member, "{\n  " + want + ": " + want + "\n}") << text;
      }
    }
  }
}

// A text with no bytes behind it (an empty view, whose data is null) and
// one just past a piece's length are written without reaching past them.
TEST(WriterTest, WritesTextsWithNoBytesAndAroundAPiece) {
  // Starts non-empty to show that AppendString adds to out and doesn't replace it.
  std::string out = "x";
  AppendString(out, std::string_view());
  EXPECT_EQ(out, "x\"\"");
  for (size_t n : {size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{8193}}) {
    const std::string text(n, 'a');
    std::string got;
    AppendString(got, std::string_view(text.data(), n));
    EXPECT_EQ(got, "\"" + text + "\"") << n;
  }
}

TEST(WriterTest, SortsMapKeysAndIndentsLikeMarshalIndent) {
  Value v = Value::MakeMap({{"b", Value::MakeList({1, Value::MakeMap(), Value::MakeList()})},
                            {"a", Value::MakeMap({{"y", Value()}, {"x", "s"}})}});
  EXPECT_EQ(*Write(v), R"({"a":{"x":"s","y":null},"b":[1,{},[]]})");
  WriteOptions indented;
  indented.indent = "  ";
  // Empty maps and lists stay on one line even when indenting.
  EXPECT_EQ(*Write(v, indented),
            "{\n  \"a\": {\n    \"x\": \"s\",\n    \"y\": null\n  },\n"
            "  \"b\": [\n    1,\n    {},\n    []\n  ]\n}");
  // Maps nested in maps, sorted and unsorted, each resuming its own order
  // after a nested one is written.
  auto nested =
      Parse(R"({"c":{"z":1,"y":{"b":1,"a":2}},"a":{"m":[{"k":1,"j":2},{"a":1,"b":2}],"l":3},"b":{"p":1,"q":2}})");
  ASSERT_TRUE(nested);
  EXPECT_EQ(*Write(*nested),
            R"({"a":{"l":3,"m":[{"j":2,"k":1},{"a":1,"b":2}]},"b":{"p":1,"q":2},"c":{"y":{"a":2,"b":1},"z":1}})");
  WriteOptions lines;
  lines.trailing_newline = true;
  EXPECT_EQ(*Write(Value::MakeList({true}), lines), "[true]\n");
}

TEST(WriterTest, RefusesWhatGoRefuses) {
  struct Case {
    Value v;
    std::string error;
  };
  // The NaN and the infinity sit inside a container, yet the message carries no path to them.
  std::vector<Case> cases = {
      {Value::MakeList({Value(std::nan(""))}), "json: unsupported value: NaN"},
      {Value::MakeMap({{"k", Value(-INFINITY)}}), "json: unsupported value: -Inf"},
      {Value::Number("1.2.3"), "json: invalid number literal \"1.2.3\""},
      {Value(value::TimeValue{253402300800, 0, 0, "UTC"}),  // 10000-01-01
       "json: error calling MarshalJSON for type time.Time: Time.MarshalJSON: year outside of range [0,9999]"},
  };
  for (const Case& c : cases) {
    core::Result<std::string> got = Write(c.v);
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error().Message(), c.error);
  }
}

TEST(WriterTest, DurationsAndTimes) {
  // 1700000000 is 22:13:20 UTC, and the 3600 second offset moves it to 23:13:20+01:00. The 5000
  // nanoseconds print as .000005, without trailing zeros.
  value::TimeValue t{1700000000, 5000, 3600, ""};
  Value v = Value::MakeList({Value(std::chrono::milliseconds(1500)), Value(t)});
  EXPECT_EQ(*Write(v), R"([1500000000,"2023-11-14T23:13:20.000005+01:00"])");
}

// Written in pieces, the text is the one Append gives, handed on a piece
// at a time; a failing write ends the writing with its error.
TEST(WriterTest, WritePiecesHandsOnTheTextInPieces) {
  value::List items;
  for (int i = 0; i < 5000; ++i)
    items.push_back(Value::MakeMap({{"name", "item <" + std::to_string(i) + ">"}, {"n", i}, {"ok", i % 2 == 0}}));
  Value doc = Value::MakeMap({{"items", Value::MakeList(std::move(items))}, {"long", std::string(200000, 'z')}});
  for (const WriteOptions& options : {WriteOptions{.trailing_newline = true}, WriteOptions{.indent = "  "}}) {
    std::string want;
    // A Status is true when it holds an error, so ASSERT_FALSE here means success.
    ASSERT_FALSE(Append(want, doc, options));
    std::string got;
    size_t pieces = 0;
    core::Status s = WritePieces(
        doc,
        [&](std::string_view piece) -> core::Status {
          ++pieces;
          EXPECT_FALSE(piece.empty());
          got += piece;
          return {};
        },
        options);
    ASSERT_FALSE(s);
    EXPECT_EQ(got, want);
    // A loose lower bound, since the 200000-byte string may go out as one large piece. The compact
    // text is about 460000 bytes, and 460000 / 131072 is 3, so at least 4 pieces are needed.
    EXPECT_GT(pieces, want.size() / (2 * kPieceBytes));
  }
  size_t calls = 0;
  core::Status s = WritePieces(doc, [&](std::string_view) -> core::Status {
    ++calls;
    return core::New("write: no space left on device");
  });
  ASSERT_TRUE(s);
  EXPECT_EQ(s.Message(), "write: no space left on device");
  // The document fills several pieces, so a writer that ignored the error would call again.
  EXPECT_EQ(calls, 1u);
  // Here write succeeds, so the error comes from the value itself.
  EXPECT_EQ(WritePieces(Value(std::nan("")), [](std::string_view) -> core::Status { return {}; }).Message(),
            "json: unsupported value: NaN");
}

}  // namespace
}  // namespace platform::json
