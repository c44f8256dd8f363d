/*
 * Runs Decoder and Encoder over in-memory streams and compares the results as text. ReadAll drains
 * a stream through Next, while Elements walks one array through BeginArray, More, Next and
 * EndArray, turning errors into part of its result so that a table of cases can cover both
 * outcomes.
 */
#include "platform/json/stream.h"

#include <gtest/gtest.h>

#include <sstream>

namespace platform::json {
namespace {

using value::Value;

std::vector<std::string> ReadAll(const std::string& text, std::string* error = nullptr) {
  std::istringstream in(text);
  Decoder d(in);
  std::vector<std::string> out;
  while (true) {
    auto next = d.Next();
    if (!next) {
      // Values read before the error are still returned, and error is left untouched when the
      // stream ends normally.
      if (error) *error = next.error().Message();
      break;
    }
    if (!*next) break;
    out.push_back(*Write(**next));
  }
  return out;
}

TEST(DecoderTest, ReadsConcatenatedAndNewlineDelimitedValues) {
  EXPECT_EQ(ReadAll("{\"a\":1}\n{\"a\":2}\n"), (std::vector<std::string>{R"({"a":1})", R"({"a":2})"}));
  EXPECT_EQ(ReadAll(R"( 1 "two"[3]{"f":"}"}true null -4.5e1)"),
            (std::vector<std::string>{"1", "\"two\"", "[3]", R"({"f":"}"})", "true", "null", "-4.5e1"}));
  // The escaped quote does not close the string, so the ']' after it must not end the array.
  EXPECT_EQ(ReadAll(R"(["a\"]",{"b":["]"]}])"), (std::vector<std::string>{R"(["a\"]",{"b":["]"]}])"}));
  EXPECT_TRUE(ReadAll(" \n\t ").empty());
}

// The elements of an array read one at a time, then what follows it.
std::string Elements(const std::string& text) {
  std::istringstream in(text);
  Decoder d(in);
  std::string out;
  auto open = d.BeginArray();
  if (!open) return "error: " + open.error().Message();
  if (!*open) return "no array";
  while (true) {
    auto more = d.More();
    if (!more) return out + "error: " + more.error().Message();
    if (!*more) break;
    auto next = d.Next();
    if (!next) return out + "error: " + next.error().Message();
    out += *Write(**next) + ";";
  }
  if (auto err = d.EndArray()) return out + "error: " + err.Message();
  // Looks past the closed array: "[1] {}" gives "then more", while the stray ']' in "[1]]" counts
  // as the end.
  auto more = d.More();
  return out + (more && *more ? "then more" : "end");
}

TEST(DecoderTest, ArrayElementsOneAtATime) {
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {R"( [ 1 , "a,]" ,{"b":[2,3]}, [] ] )", R"(1;"a,]";{"b":[2,3]};[];end)"},
      {"[]", "end"},
      {"[1] {}", "1;then more"},
      {"[1]]", "1;end"},
      {R"({"a":1})", "no array"},
      {"[1 2]", "1;error: invalid character '2' after array element at offset 4"},
      {"[1,]", "1;error: invalid character ']' looking for beginning of value at offset 4"},
      {"[1,2", "1;2;error: unexpected EOF"},
      {"[1", "1;error: unexpected EOF"},
  };
  for (const Case& c : cases) EXPECT_EQ(Elements(c.text), c.want) << c.text;
  // A long array never sits whole in the buffer: elements come out while
  // the rest is still unread.
  std::string big = "[";
  for (int i = 0; i < 200000; ++i) big += (i ? "," : "") + std::to_string(i);
  big += "]";
  std::istringstream in(big);
  Decoder d(in);
  ASSERT_TRUE(*d.BeginArray());
  ASSERT_TRUE(*d.More());
  EXPECT_EQ(*Write(**d.Next()), "0");
  // Only '[' and '0' have been consumed here, so offset() is 2.
  EXPECT_LT(d.offset(), big.size() / 4);
}

TEST(DecoderTest, ValuesLargerThanOneReadAreWhole) {
  std::string big = "[";
  for (int i = 0; i < 50000; ++i) big += (i ? "," : "") + std::string("\"item-") + std::to_string(i) + "\"";
  big += "]";
  // Each array is about 639,000 bytes, some ten chunks, so a scan has to carry on across refills.
  // The second copy also makes Fill drop the first while a scan is under way.
  std::vector<std::string> got = ReadAll(big + "\n" + big);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], big);
}

TEST(DecoderTest, ErrorsCountOffsetsFromTheStreamStart) {
  std::string error;
  EXPECT_EQ(ReadAll("{\"a\":1}\n{\"a\" 2}", &error).size(), 1u);
  // The second value starts at offset 8, and '2' is its sixth byte, hence 14.
  EXPECT_EQ(error, "invalid character '2' after object key at offset 14");
  EXPECT_EQ(ReadAll("[1] [2", &error).size(), 1u);
  EXPECT_EQ(error, "unexpected EOF");
  EXPECT_EQ(ReadAll("1 ]", &error).size(), 1u);
  EXPECT_EQ(error, "invalid character ']' looking for beginning of value at offset 3");
}

TEST(EncoderTest, WritesOneValueALine) {
  std::ostringstream out;
  Encoder e(out);
  ASSERT_FALSE(e.Encode(Value::MakeMap({{"b", 1}, {"a", "<"}})));
  ASSERT_FALSE(e.Encode(Value::MakeList()));
  // A true status is an error: infinity is refused, and the output below shows no trace of it.
  EXPECT_TRUE(e.Encode(Value(std::numeric_limits<double>::infinity())));
  EXPECT_EQ(out.str(), "{\"a\":\"\\u003c\",\"b\":1}\n[]\n");
}

}  // namespace
}  // namespace platform::json
