/*
 * Checks values on their way into nodes and back, and the merging of chart values. Nodes are
 * mostly compared as the YAML text WriteStream prints, which covers key order and style as well as
 * content.
 */
#include "tessold/pkg/pipes/values.h"

#include <gtest/gtest.h>

#include "platform/kyaml/stream.h"
#include "tessold/pkg/pipes/helm_values.h"

namespace tessold::pipes {
namespace {

using platform::value::Value;

// Index annotations are off, so the nodes hold only what the text says. Malformed text makes
// value() throw.
kyaml::Nodes Parse(std::string_view text) { return kyaml::ReadStream(text, {.index_annotations = false}).value(); }

TEST(ValuesTest, ValuesAsDocuments) {
  // The keys are given out of order (kind before data, b before a), so the expected text also
  // proves the sorting.
  Value secret = Value::MakeMap({{"kind", "Secret"}, {"data", Value::MakeMap({{"b", "Mg=="}, {"a", "MQ=="}})}});
  auto json = EncodeJSON({secret, Value::MakeList({1, "x"})})->Read();
  ASSERT_TRUE(json.has_value()) << json.error().Message();
  // JSON text is flow style; read back it prints in block style.
  EXPECT_EQ(kyaml::WriteStream(*json), "data:\n  a: MQ==\n  b: Mg==\nkind: Secret\n---\n- 1\n- x\n");
  auto yaml = Encode({secret})->Read();
  ASSERT_TRUE(yaml.has_value());
  EXPECT_EQ(kyaml::WriteStream(*yaml), "data:\n  a: MQ==\n  b: Mg==\nkind: Secret\n");
}

TEST(ValuesTest, DocumentsIntoValues) {
  kyaml::Nodes three = Parse("a: 1\n---\nb: 2\n---\nc: 3\n");
  Value first, second;
  // Both writers refer to the same two targets. The count is checked before any decoding, so both
  // targets are still null afterwards.
  for (auto writer : {Decode(first, second), DecodeJSON(first, second)}) {
    core::Status err = writer->Write(three);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "document count mismatch, expected 2, got 3");
    EXPECT_TRUE(first.IsNull()) << "nothing is filled";
  }
  kyaml::Nodes two(three.begin(), three.begin() + 2);
  ASSERT_FALSE(Decode(first, second)->Write(two));
  EXPECT_EQ(first.AsMap().Find("a")->AsInt(), 1);
  EXPECT_EQ(second.AsMap().Find("b")->AsInt(), 2);
  Value third;
  ASSERT_FALSE(DecodeJSON(third)->Write({three[2]}));
  EXPECT_TRUE(third.AsMap().Contains("c"));
}

TEST(HelmValuesTest, MergeAndFlatten) {
  // One pair covers each merge rule: x is kept, z goes from 2 to 3, b is added, and null replaces
  // the list under keep.
  kyaml::Nodes docs = Parse("a: {x: 1, z: 2}\nkeep: [1]\n---\na: {z: 3}\nb: 4\nkeep: null\n");
  auto flat = HelmValues::Flatten()->Filter(docs);
  ASSERT_TRUE(flat.has_value()) << flat.error().Message();
  ASSERT_EQ(flat->size(), 1u);
  EXPECT_EQ(kyaml::WriteStream(*flat), "a:\n  x: 1\n  z: 3\nb: 4\nkeep: null\n");

  Value a = Value::MakeMap({{"m", Value::MakeMap({{"k", 1}})}});
  Value b = Value::MakeMap({{"m", Value::MakeMap({{"j", 2}})}, {"s", "t"}});
  Value merged = HelmValues::MergeMaps(a, b);
  // The map under m holds k from a and j from b.
  EXPECT_EQ(merged.AsMap().Find("m")->AsMap().size(), 2u);
  EXPECT_EQ(a.AsMap().Find("m")->AsMap().size(), 1u) << "the inputs are not changed";
  EXPECT_FALSE(a.AsMap().Contains("s"));

  // A list at the top of a document is refused.
  auto bad = HelmValues::Flatten()->Filter(Parse("- a\n"));
  ASSERT_FALSE(bad.has_value());
}

}  // namespace
}  // namespace tessold::pipes
