#include "ambrell/pkg/formatting/plain_yaml_encoder.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/value/record.h"

namespace ambrell::formatting {
namespace {

using platform::value::Value;

struct Row {
  std::string zeta;
  std::vector<std::string> alpha;
  std::string text;
  int n = 0;
  std::string empty;
};
const platform::value::RecordType& DescribeRecord(const Row*) {
  static const platform::value::RecordType type = platform::value::RecordBuilder<Row>("formatting.Row")
                                                      .Field("Zeta", &Row::zeta, R"(json:"zeta")")
                                                      .Field("Alpha", &Row::alpha, R"(json:"alpha")")
                                                      .Field("Text", &Row::text, R"(json:"text")")
                                                      .Field("N", &Row::n, R"(json:"n")")
                                                      .Field("Empty", &Row::empty, R"(json:"empty,omitempty")")
                                                      .Build();
  return type;
}

TEST(PlainYAMLEncoderTest, KeepsRecordOrderAndQuotesOtherTypes) {
  Row row{"true", {"a", "12"}, "line one\nline two\n", 3, ""};
  std::ostringstream out;
  PlainYAMLEncoder enc(out);
  ASSERT_FALSE(enc.Encode(platform::value::Ref(row)));
  EXPECT_EQ(out.str(),
            "zeta: \"true\"\n"
            "alpha:\n"
            "- a\n"
            "- \"12\"\n"
            "text: |\n"
            "  line one\n"
            "  line two\n"
            "n: 3\n");
  // Maps are written with sorted keys, as their JSON form has them.
  ASSERT_FALSE(enc.Encode(Value::MakeMap({{"b", 1}, {"a", Value::MakeMap({{"k", true}})}})));
  EXPECT_NE(out.str().find("---\na:\n  k: true\nb: 1\n"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace ambrell::formatting
