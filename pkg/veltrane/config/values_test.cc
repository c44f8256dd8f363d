/*
 * Checks the conversions between a values document, the Values record and a Kubernetes Secret by
 * feeding in short YAML texts and comparing what comes out. Parse turns text into a node tree,
 * SecretToValues and ValuesToSecret convert such trees, and DecodeValues reads a tree into the
 * record whose fields are compared. SecretToValues has three outcomes, which the tests keep apart:
 * an error, success with a null node for a document to drop, and success with a node.
 */
#include "pkg/veltrane/config/values.h"

#include <gtest/gtest.h>

#include <sstream>

#include "ambrell/pkg/formatting/plain_yaml_encoder.h"
#include "platform/core/base_encoding.h"
#include "platform/json/writer.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/writer.h"

namespace veltrane::config {
namespace {

namespace yaml = platform::yaml;

std::string B64(std::string_view s) { return platform::core::Base64Encoding::Std().Encode(s); }

// Failure is recorded with EXPECT, which does not stop the test, so an empty mapping is returned
// for callers to dereference without a check of their own.
yaml::NodePtr Parse(const std::string& text) {
  auto doc = yaml::Read(text);
  EXPECT_TRUE(doc) << (doc ? "" : doc.error().Message());
  return doc ? *doc : yaml::MakeMapping();
}

TEST(ValuesTest, YamlAndJsonForms) {
  Values v{.authorization = {
               .issuer = "https://auth.test/", .client_id = "cid", .client_secret = "sec", .client_name = "ci robot"}};
  // The client name has no key of its own: in YAML it travels as the line comment on clientID, and
  // in the JSON form below it does not appear at all.
  EXPECT_EQ(yaml::Write(*v.MarshalYAML()),
            "authorization:\n  issuer: https://auth.test/\n  clientID: cid # ci robot\n  clientSecret: sec\n");
  v.veltrane = {.address = "https://api.test/", .cluster_name = "c1"};
  v.extra_envs = {{"DEBUG", "1"}};
  EXPECT_EQ(
      v.MarshalJSON(),
      R"({"authorization":{"clientID":"cid","clientSecret":"sec","issuer":"https://auth.test/"},)"
      R"("extraEnvVars":[{"name":"DEBUG","value":"1"}],"veltrane":{"address":"https://api.test/","clusterName":"c1"}})");
  // Sections with nothing set are left out, so a default record is an empty mapping rather than a
  // set of empty sections.
  EXPECT_EQ(yaml::Write(*Values{}.MarshalYAML()), "{}\n");
  auto claims = v.Claims();
  EXPECT_EQ(claims.server, "https://api.test/");
  EXPECT_EQ(claims.client_secret, "sec");
}

TEST(ValuesTest, PrintedAsYamlInItsOwnShapeAndAsJsonInItsJsonShape) {
  Values v{.veltrane = {.address = "https://api.test/"},
           .authorization = {
               .issuer = "https://auth.test/", .client_id = "cid", .client_secret = "sec", .client_name = "ci robot"}};
  std::ostringstream out;
  ambrell::formatting::PlainYAMLEncoder encoder(out);
  // A Status converts to true when it holds an error, so success is asserted as false.
  ASSERT_FALSE(encoder.Encode(platform::value::Ref(v)));
  EXPECT_EQ(out.str(),
            "veltrane:\n  address: https://api.test/\nauthorization:\n  issuer: https://auth.test/\n"
            "  clientID: cid # ci robot\n  clientSecret: sec\n");
  EXPECT_EQ(platform::json::Write(platform::value::Ref(v)),
            R"({"authorization":{"clientID":"cid","clientSecret":"sec","issuer":"https://auth.test/"},)"
            R"("veltrane":{"address":"https://api.test/"}})");
}

TEST(ValuesTest, SecretToValues) {
  auto secret = Parse(
      "apiVersion: v1\nkind: Secret\nmetadata:\n  name: agent\ntype: Opaque\ndata:\n"
      "  VELTRANE_SERVER_IDENTIFIER: " +
      B64("https://api.test/") +
      "\n"
      "  VELTRANE_AUTHORIZATION_CLIENT_ID: " +
      B64("cid") +
      "\n"
      "  VELTRANE_CLIENT_SECRET: " +
      B64("sec") +
      "\n"
      "  DEBUG: " +
      B64("true") +
      "\n"
      "  COUNT: " +
      B64("3") +
      "\n"
      "  MODE: " +
      B64("fast") +
      "\n"
      "  debug: " +
      B64("true") +
      "\n"
      "  RAW: not*base64\n");
  // DEBUG and COUNT are not expected below: their names are upper case and their decoded values,
  // true and 3, would read as a boolean and a number. The lower-case debug stays with the same
  // value, and RAW stays undecoded because * is not in the Base64 alphabet.
  auto values = SecretToValues(*secret);
  ASSERT_TRUE(values) << values.error().Message();
  ASSERT_TRUE(*values);
  auto decoded = DecodeValues(**values);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->veltrane.address, "https://api.test/");
  EXPECT_EQ(decoded->authorization.client_id, "cid");
  EXPECT_EQ(decoded->authorization.client_secret, "sec");
  std::map<std::string, std::string> extra;
  for (const EnvVar& e : decoded->extra_envs) extra[e.name] = e.value;
  EXPECT_EQ(extra, (std::map<std::string, std::string>{{"MODE", "fast"}, {"debug", "true"}, {"RAW", "not*base64"}}));

  auto other_type = Parse("apiVersion: v1\nkind: Secret\nmetadata:\n  name: tls\ntype: kubernetes.io/tls\n");
  // A kubernetes.io/tls Secret is dropped without an error: the result is good and its node is
  // null.
  auto dropped = SecretToValues(*other_type);
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(*dropped);

  auto config_map = Parse("apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: x\n");
  auto same = SecretToValues(*config_map);
  ASSERT_TRUE(same && *same);
  EXPECT_EQ(yaml::Write(**same), yaml::Write(*config_map));

  EXPECT_FALSE(SecretToValues(*Parse("a: 1\n")));
}

TEST(ValuesTest, SecretEntriesThatOldReadersTakeForNumbersAreDropped) {
  // Upper-case names whose values a YAML 1.1 reader would not read as text.
  for (std::string value : {"190:20:30", "-1:30", "1:20.5", "1_000", "0b101", "0x1F", ".5", "1.", "1.5e+3", "~", "Null",
                            "yes", "Off", "[a]", "{a: 1}"}) {
    SCOPED_TRACE(value);
    // The same value goes under N and n, so the single entry left shows that the name's case
    // decides as well as the value. For example, 190:20:30 is a base 60 integer in YAML 1.1,
    // 190*3600 + 20*60 + 30 = 685230.
    auto secret = Parse(
        "apiVersion: v1\nkind: Secret\nmetadata:\n  name: s\ntype: Opaque\ndata:\n"
        "  N: " +
        B64(value) + "\n  n: " + B64(value) + "\n");
    auto values = SecretToValues(*secret);
    ASSERT_TRUE(values && *values);
    auto decoded = DecodeValues(**values);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->extra_envs.size(), 1u);
    EXPECT_EQ(decoded->extra_envs[0].name, "n");
  }
  // Text that only looks close stays.
  for (std::string value : {"12:70", "1:2:3x", "v1.2", "_1", "1_a", "0b12", "a:1", "1.2.3.4"}) {
    SCOPED_TRACE(value);
    // These miss the number forms narrowly: 12:70 has a base 60 digit above 59, 0b12 a binary
    // digit above 1, and _1 no leading digit.
    auto secret = Parse(
        "apiVersion: v1\nkind: Secret\nmetadata:\n  name: s\ntype: Opaque\ndata:\n"
        "  N: " +
        B64(value) + "\n");
    auto values = SecretToValues(*secret);
    ASSERT_TRUE(values && *values);
    auto decoded = DecodeValues(**values);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->extra_envs.size(), 1u);
  }
}

TEST(ValuesTest, FieldsThatAreNotTextAreErrors) {
  const std::string secret_head = "apiVersion: v1\nkind: Secret\nmetadata:\n  name: s\ntype: Opaque\n";
  for (const char* doc : {"veltrane:\n  address: [a, b]\n", "veltrane: text\n", "authorization:\n  clientID: {a: 1}\n",
                          "extraEnvVars: x\n", "extraEnvVars:\n- name: A\n  value: [1]\n", "extraEnvVars:\n- A\n"}) {
    SCOPED_TRACE(doc);
    auto decoded = DecodeValues(*Parse(doc));
    ASSERT_FALSE(decoded);
    EXPECT_NE(decoded.error().Message().find("cannot unmarshal"), std::string::npos) << decoded.error().Message();
    // The same documents have to fail on the way to a Secret as well, not only when decoded into
    // the record.
    EXPECT_FALSE(ValuesToSecret(*Parse(doc)));
  }
  EXPECT_FALSE(SecretToValues(*Parse(secret_head + "data:\n  A: [x]\n")));
  EXPECT_FALSE(SecretToValues(*Parse(secret_head + "data: [x]\n")));
  // Null leaves a field empty, as an absent key does.
  auto nulls = DecodeValues(*Parse("veltrane:\n  address: ~\nauthorization:\nextraEnvVars:\n"));
  ASSERT_TRUE(nulls) << nulls.error().Message();
  EXPECT_EQ(nulls->veltrane.address, "");
}

TEST(ValuesTest, YNodeCopiesEverythingAndKeepsSharing) {
  auto doc = Parse("# head\nbase: &b\n  k: v # line\nuse: *b\n");
  yaml::NodePtr copy = YNode(*doc);
  EXPECT_EQ(yaml::Write(*copy), yaml::Write(*doc));
  // content[0] of the document is its root mapping, and a mapping's content alternates keys and
  // values: 1 is the value of base, 3 the value of use.
  const yaml::Node& root = *copy->content[0];
  const yaml::Node& anchored = *root.content[1];
  const yaml::Node& alias = *root.content[3];
  EXPECT_EQ(anchored.anchor, "b");
  ASSERT_EQ(alias.kind, yaml::Kind::kAlias);
  // The alias points at the copy of its target, not into the source tree.
  EXPECT_EQ(alias.alias, &anchored);
  // Without this check a shallow copy that shared its nodes with the source would pass as well.
  EXPECT_NE(&anchored, doc->content[0]->content[1].get());
  EXPECT_EQ(anchored.content[1]->line_comment, doc->content[0]->content[1]->content[1]->line_comment);
  EXPECT_EQ(anchored.line, doc->content[0]->content[1]->line);
}

TEST(ValuesTest, ValuesToSecret) {
  auto doc = Parse(
      "veltrane:\n  address: https://api.test/\nauthorization:\n  issuer: https://auth.test/\n"
      "  clientID: cid # robot\n  clientSecret: sec\nextraEnvVars:\n- name: A\n  value: x\n"
      "- name: EMPTY\n  value: ''\n");
  // EMPTY has no place in the expected Secret: an entry with an empty value is left out. The rest
  // is written under sorted keys, and x becomes eA==, with padding.
  auto secret = ValuesToSecret(*doc);
  ASSERT_TRUE(secret) << secret.error().Message();
  EXPECT_EQ(yaml::Write(**secret),
            "apiVersion: v1\nkind: Secret\nmetadata:\n  name: values\ntype: Opaque\ndata:\n"
            "  A: eA==\n"
            "  VELTRANE_CLIENT_ID: " +
                B64("cid") +
                "\n"
                "  VELTRANE_CLIENT_SECRET: " +
                B64("sec") +
                "\n"
                "  VELTRANE_ISSUER: " +
                B64("https://auth.test/") +
                "\n"
                "  VELTRANE_SERVER: " +
                B64("https://api.test/") + "\n");
  // And back again: the same values, the client name lost.
  auto back = SecretToValues(**secret);
  ASSERT_TRUE(back && *back);
  auto values = DecodeValues(**back);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->authorization.client_id, "cid");
  EXPECT_TRUE(values->authorization.client_name.empty());
  // The VELTRANE_ entries went back to their own fields, so A is the only extra variable left.
  ASSERT_EQ(values->extra_envs.size(), 1u);
  EXPECT_EQ(values->extra_envs[0].value, "x");

  EXPECT_FALSE(ValuesToSecret(*Parse("- a\n")));
}

}  // namespace
}  // namespace veltrane::config
