/*
 * Checks the encoder's exact output for values that go through their JSON form and for a record
 * with a MarshalYAML method. The test records describe themselves through DescribeRecord, and
 * their fields and flags are chosen so that a wrong order, a lost style or the wrong form shows up
 * in the text.
 */
#include "ambrell/pkg/formatting/plain_yaml_encoder.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/json/writer.h"
#include "platform/value/record.h"
#include "platform/yaml/node.h"

namespace ambrell::formatting {
namespace {

using platform::value::Value;

// The fields are declared out of alphabetical order, so sorted keys in the output would be
// noticed.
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
  // The strings "true" and "12" would read back as a boolean and a number, so they are quoted,
  // while the integer 3 stays bare. The text with line breaks becomes a literal block, and the
  // empty string is dropped by omitempty.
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
  // The stream still holds the first document, hence a search and not a comparison. The match
  // includes the "---" that the second Encode puts in front.
  EXPECT_NE(out.str().find("---\na:\n  k: true\nb: 1\n"), std::string::npos) << out.str();
}

// A record whose YAML form differs from its JSON form.
struct Own {
  bool fail = false;
  bool node = false;
};
const platform::value::RecordType& DescribeRecord(const Own*) {
  static const platform::value::RecordType type =
      platform::value::RecordBuilder<Own>("formatting.Own")
          .Marshal([](const Own&) -> platform::core::Result<Value> {
            // Shares no key with the YAML forms below, so the output tells which of the two
            // methods was used.
            return Value::MakeMap({{"json", true}});
          })
          .Method("MarshalYAML", 0,
                  [](const Own& o, std::span<const Value>) -> platform::core::Result<Value> {
                    if (o.fail) return platform::core::Fail("no yaml form");
                    if (o.node) {
                      auto map = platform::yaml::MakeMapping();
                      map->content.push_back(platform::yaml::MakeScalar("k"));
                      // Plain v needs no quotes, so seeing them in the output proves that the
                      // node's style was kept.
                      map->content.push_back(platform::yaml::MakeScalar("v", "", platform::yaml::kSingleQuotedStyle));
                      map->content.back()->line_comment = "# kept";
                      return NodeValue(map);
                    }
                    // A plain map is written with sorted keys, as any map is.
                    return Value::MakeMap({{"z", 1}, {"a", 2}});
                  })
          .Build();
  return type;
}

TEST(PlainYAMLEncoderTest, RecordsWithTheirOwnYamlForm) {
  struct Case {
    Own own;
    std::string want;  // "" for an error
  };
  const Case cases[] = {
      {{}, "a: 2\nz: 1\n"},
      // A node is written as it stands: style and comment kept.
      {{.node = true}, "k: 'v' # kept\n"},
      {{.fail = true}, ""},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    // A new encoder for each case starts with its first document, so no "---" gets into the
    // expected text.
    PlainYAMLEncoder enc(out);
    platform::core::Status err = enc.Encode(platform::value::Ref(c.own));
    if (c.want.empty()) {
      EXPECT_EQ(err.Message(), "no yaml form");
    } else {
      EXPECT_FALSE(err) << err.Message();
      EXPECT_EQ(out.str(), c.want);
    }
  }
  // As data the record is its JSON form, and so is a node value.
  EXPECT_EQ(platform::json::Write(platform::value::Ref(Own{})), R"({"json":true})");
  // The holder's Marshal decodes the node, so JSON sees the plain string x and nothing of the node
  // around it.
  EXPECT_EQ(platform::json::Write(NodeValue(platform::yaml::MakeScalar("x"))), R"("x")");
}

}  // namespace
}  // namespace ambrell::formatting
