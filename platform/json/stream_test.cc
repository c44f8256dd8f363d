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
  EXPECT_EQ(ReadAll(R"(["a\"]",{"b":["]"]}])"), (std::vector<std::string>{R"(["a\"]",{"b":["]"]}])"}));
  EXPECT_TRUE(ReadAll(" \n\t ").empty());
}

TEST(DecoderTest, ValuesLargerThanOneReadAreWhole) {
  std::string big = "[";
  for (int i = 0; i < 50000; ++i) big += (i ? "," : "") + std::string("\"item-") + std::to_string(i) + "\"";
  big += "]";
  std::vector<std::string> got = ReadAll(big + "\n" + big);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], big);
}

TEST(DecoderTest, ErrorsCountOffsetsFromTheStreamStart) {
  std::string error;
  EXPECT_EQ(ReadAll("{\"a\":1}\n{\"a\" 2}", &error).size(), 1u);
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
  EXPECT_TRUE(e.Encode(Value(std::numeric_limits<double>::infinity())));
  EXPECT_EQ(out.str(), "{\"a\":\"\\u003c\",\"b\":1}\n[]\n");
}

}  // namespace
}  // namespace platform::json
