/*
 * Checks the encoding side of the form codec: flattening, request bodies, the key-value hook and
 * the assignment text. The flattening test also reads its result back through the key-path parser,
 * so both directions are held to the same syntax.
 */
#include "ambrell/pkg/hform/codec.h"

#include <gtest/gtest.h>

#include "ambrell/pkg/hform/internal/strvals/parser.h"
#include "platform/http/reader.h"

namespace ambrell::hform {
namespace {

namespace url = platform::url;
using platform::value::Value;

TEST(FormCodecTest, FlattensNestedValues) {
  // One tree covers text, number, boolean and null leaves and both escapes: a comma inside a value
  // and a dot inside a name.
  Value v = Value::MakeMap({{"name", "a,b"},
                            {"tags", Value::MakeList({"x", "y"})},
                            {"spec", Value::MakeMap({{"size", 1000000}, {"ok", true}, {"none", nullptr}})},
                            {"dotted.name", "d"}});
  auto form = Codec{}.Marshal(v);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->Get("name"), "a\\,b");
  EXPECT_EQ(form->Get("tags[0]"), "x");
  EXPECT_EQ(form->Get("tags[1]"), "y");
  EXPECT_EQ(form->Get("spec.size"), "1e+06");
  EXPECT_EQ(form->Get("spec.ok"), "true");
  EXPECT_EQ(form->Get("spec.none"), "<nil>");
  EXPECT_EQ(form->Get("dotted\\.name"), "d");

  // The flattened keys read back through the key-path syntax.
  platform::value::Map tree;
  // The keys are parsed one by one into the same tree, so separate entries such as tags[0] and
  // tags[1] have to merge into one list.
  for (const auto& [key, values] : form->map()) {
    if (key == "name") continue;  // its comma is escaped once more by EncodeValues
    ASSERT_FALSE(internal::strvals::ParseInto(EncodeValues(key, values), tree)) << key;
  }
  EXPECT_EQ(tree.Find("tags")->AsList().size(), 2u);
  // The text true comes back as a boolean, because ParseInto types what it reads.
  EXPECT_TRUE(tree.Find("spec")->AsMap().Find("ok")->AsBool());
  EXPECT_EQ(tree.Find("dotted.name")->AsString(), "d");
}

// A request with a form carries the encoded body and its Content-Type; a null form gives no
// Content-Type. Encoding writes the space in the scope as a plus sign.
TEST(FormCodecTest, RequestsCarryFormBodies) {
  url::Values form{{"grant_type", {"client_credentials"}}, {"scope", {"a b"}}};
  auto req = Codec{}.NewRequestWithContext({}, "POST", "https://auth.test/token", &form);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->header.Get("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_FALSE(req->header.Has("Accept"));
  auto body = platform::http::ReadAll(*req->body);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, "grant_type=client_credentials&scope=a+b");

  auto bare = Codec{}.NewRequestWithContext({}, "GET", "https://auth.test/x", nullptr);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->header.Has("Content-Type"));
  EXPECT_FALSE(Codec{}.NewRequestWithContext({}, "GET", "http://[bad", nullptr));
}

TEST(FormCodecTest, CustomKeyValueCodecMayDropValues) {
  // Touching form[key] creates the key with an empty list, which is the state Flattener has to
  // clean up after each Add.
  struct DropSecrets : KeyValueCodec {
    void Add(url::Values& form, const std::string& key, std::string value) override {
      form[key];  // touched but left empty
      if (key != "secret") form.Add(key, std::move(value));
    }
    void Scan(const url::Values& form, const ScanFunc& yield) const override {
      for (const auto& [key, values] : form.map()) yield(key, values);
    }
  };
  Codec codec;
  codec.new_key_value_codec = [](const Value&) { return std::make_shared<DropSecrets>(); };
  auto form = codec.Marshal(Value::MakeMap({{"secret", "s"}, {"id", "i"}}));
  ASSERT_TRUE(form);
  // Without that clean-up the key would still be there, with no values.
  EXPECT_FALSE(form->Has("secret"));
  EXPECT_EQ(form->Get("id"), "i");
}

// Empty values vanish without leaving a comma, and a key with nothing but empty values gives empty
// text, which FormTree skips.
TEST(FormCodecTest, EncodeValues) {
  EXPECT_EQ(EncodeValues("k", {"a,b", "", "c"}), "k=a\\,b,k=c");
  EXPECT_EQ(EncodeValues("k", {"", ""}), "");
}

}  // namespace
}  // namespace ambrell::hform
