#include "pkg/veltrane/config/values.h"

#include <gtest/gtest.h>

#include <sstream>

#include "pkg/command/internal/shared/plain_yaml_encoder.h"
#include "platform/core/base_encoding.h"
#include "platform/json/writer.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/writer.h"

namespace veltrane::config {
namespace {

namespace yaml = platform::yaml;

std::string B64(std::string_view s) { return platform::core::Base64Encoding::Std().Encode(s); }

yaml::NodePtr Parse(const std::string& text) {
  auto doc = yaml::Read(text);
  EXPECT_TRUE(doc) << (doc ? "" : doc.error().Message());
  return doc ? *doc : yaml::MakeMapping();
}

TEST(ValuesTest, YamlAndJsonForms) {
  Values v{.authorization = {.issuer = "https://auth.test/", .client_id = "cid", .client_secret = "sec",
                             .client_name = "ci robot"}};
  EXPECT_EQ(yaml::Write(*v.MarshalYAML()),
            "authorization:\n  issuer: https://auth.test/\n  clientID: cid # ci robot\n  clientSecret: sec\n");
  v.veltrane = {.address = "https://api.test/", .cluster_name = "c1"};
  v.extra_envs = {{"DEBUG", "1"}};
  EXPECT_EQ(v.MarshalJSON(),
            R"({"authorization":{"clientID":"cid","clientSecret":"sec","issuer":"https://auth.test/"},)"
            R"("extraEnvVars":[{"name":"DEBUG","value":"1"}],"veltrane":{"address":"https://api.test/","clusterName":"c1"}})");
  EXPECT_EQ(yaml::Write(*Values{}.MarshalYAML()), "{}\n");
  auto claims = v.Claims();
  EXPECT_EQ(claims.server, "https://api.test/");
  EXPECT_EQ(claims.client_secret, "sec");
}

TEST(ValuesTest, PrintedAsYamlInItsOwnShapeAndAsJsonInItsJsonShape) {
  Values v{.veltrane = {.address = "https://api.test/"},
           .authorization = {.issuer = "https://auth.test/", .client_id = "cid", .client_secret = "sec",
                             .client_name = "ci robot"}};
  std::ostringstream out;
  command::internal::shared::PlainYAMLEncoder encoder(out);
  ASSERT_FALSE(encoder.Encode(platform::value::Ref(v)));
  EXPECT_EQ(out.str(),
            "veltrane:\n  address: https://api.test/\nauthorization:\n  issuer: https://auth.test/\n"
            "  clientID: cid # ci robot\n  clientSecret: sec\n");
  EXPECT_EQ(platform::json::Write(platform::value::Ref(v)),
            R"({"authorization":{"clientID":"cid","clientSecret":"sec","issuer":"https://auth.test/"},)"
            R"("veltrane":{"address":"https://api.test/"}})");
}

TEST(ValuesTest, SecretToValues) {
  auto secret = Parse("apiVersion: v1\nkind: Secret\nmetadata:\n  name: agent\ntype: Opaque\ndata:\n"
                      "  VELTRANE_SERVER_IDENTIFIER: " + B64("https://api.test/") + "\n"
                      "  VELTRANE_AUTHORIZATION_CLIENT_ID: " + B64("cid") + "\n"
                      "  VELTRANE_CLIENT_SECRET: " + B64("sec") + "\n"
                      "  DEBUG: " + B64("true") + "\n"
                      "  COUNT: " + B64("3") + "\n"
                      "  MODE: " + B64("fast") + "\n"
                      "  debug: " + B64("true") + "\n"
                      "  RAW: not*base64\n");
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
  auto dropped = SecretToValues(*other_type);
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(*dropped);

  auto config_map = Parse("apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: x\n");
  auto same = SecretToValues(*config_map);
  ASSERT_TRUE(same && *same);
  EXPECT_EQ(yaml::Write(**same), yaml::Write(*config_map));

  EXPECT_FALSE(SecretToValues(*Parse("a: 1\n")));
}

TEST(ValuesTest, ValuesToSecret) {
  auto doc = Parse("veltrane:\n  address: https://api.test/\nauthorization:\n  issuer: https://auth.test/\n"
                   "  clientID: cid # robot\n  clientSecret: sec\nextraEnvVars:\n- name: A\n  value: x\n"
                   "- name: EMPTY\n  value: ''\n");
  auto secret = ValuesToSecret(*doc);
  ASSERT_TRUE(secret) << secret.error().Message();
  EXPECT_EQ(yaml::Write(**secret),
            "apiVersion: v1\nkind: Secret\nmetadata:\n  name: values\ntype: Opaque\ndata:\n"
            "  A: eA==\n"
            "  VELTRANE_CLIENT_ID: " + B64("cid") + "\n"
            "  VELTRANE_CLIENT_SECRET: " + B64("sec") + "\n"
            "  VELTRANE_ISSUER: " + B64("https://auth.test/") + "\n"
            "  VELTRANE_SERVER: " + B64("https://api.test/") + "\n");
  // And back again: the same values, the client name lost.
  auto back = SecretToValues(**secret);
  ASSERT_TRUE(back && *back);
  auto values = DecodeValues(**back);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->authorization.client_id, "cid");
  EXPECT_TRUE(values->authorization.client_name.empty());
  ASSERT_EQ(values->extra_envs.size(), 1u);
  EXPECT_EQ(values->extra_envs[0].value, "x");

  EXPECT_FALSE(ValuesToSecret(*Parse("- a\n")));
}

}  // namespace
}  // namespace veltrane::config
