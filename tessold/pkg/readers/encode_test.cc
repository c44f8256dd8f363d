#include "tessold/pkg/readers/encode.h"

#include <gtest/gtest.h>

#include "platform/kyaml/stream.h"

namespace tessold::readers {
namespace {

using platform::value::Value;

TEST(EncodeTest, ValuesAsDocuments) {
  Value secret = Value::MakeMap({{"kind", "Secret"}, {"data", Value::MakeMap({{"b", "Mg=="}, {"a", "MQ=="}})}});
  auto json = EncodeJSON({secret, Value::MakeList({1, "x"})})->Read();
  ASSERT_TRUE(json.has_value()) << json.error().Message();
  // JSON text is flow style; read back it prints in block style.
  EXPECT_EQ(kyaml::WriteStream(*json), "data:\n  a: MQ==\n  b: Mg==\nkind: Secret\n---\n- 1\n- x\n");
  auto yaml = Encode({secret})->Read();
  ASSERT_TRUE(yaml.has_value());
  EXPECT_EQ(kyaml::WriteStream(*yaml), "data:\n  a: MQ==\n  b: Mg==\nkind: Secret\n");
}

}  // namespace
}  // namespace tessold::readers
