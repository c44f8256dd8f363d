/*
 * Seals claims into client tokens and opens them again, under explicit keys and under a key taken
 * from an environment, then checks the alias lookup of the service profile. The token tests first
 * seal a sample and then open, measure or damage it, so a result depends on both directions using
 * the same key and the same abbreviations. The lookup test needs no token and reads the name
 * tables alone.
 */
#include "ambrell/pkg/veltrane/client_token.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "ambrell/pkg/veltrane/profile.h"
#include "platform/core/base_encoding.h"

namespace ambrell::veltrane {
namespace {

const std::string kAPI(kProductionAPIBaseURL);
const std::string kAuth(kProductionAuthorizationBaseURL);

TEST(ClientTokenTest, SealAndOpen) {
  struct Case {
    ClientClaims in;
    ClientClaims out;
  };
  const Case cases[] = {
      {{kAPI, kAPI, "cid", "sec"}, {kAPI, kAPI, "cid", "sec"}},
      {{kAPI, kAuth, "cid", "sec"}, {kAPI, kAuth, "cid", "sec"}},
      {{"https://other.test/", kAPI, "c", "s"}, {"https://other.test/", kAPI, "c", "s"}},
      {{"https://other.test/", "", "c", ""}, {"https://other.test/", "https://other.test/", "c", ""}},
      {{"", "https://iss.test/", "", ""}, {"", "https://iss.test/", "", ""}},
  };
  for (const Case& c : cases) {
    auto token = EncodeClientToken(c.in, BuiltInClientTokenKey());
    ASSERT_TRUE(token) << token.error().Message();
    EXPECT_TRUE(token->starts_with(kClientTokenPrefix));
    auto claims = DecodeClientToken(*token, BuiltInClientTokenKey());
    ASSERT_TRUE(claims) << claims.error().Message();
    EXPECT_EQ(*claims, c.out) << *token;
  }
}

TEST(ClientTokenTest, ProductionValuesAreAbbreviated) {
  // Sealing the same claims twice gives different tokens (fresh IVs) of
  // the same length; the production server and issuer shrink to "{0}".
  auto short_form = EncodeClientToken({kAPI, kAPI, "cid", "sec"}, BuiltInClientTokenKey());
  auto long_form =
      EncodeClientToken({"https://api.other.test/", "https://x.test/", "cid", "sec"}, BuiltInClientTokenKey());
  ASSERT_TRUE(short_form && long_form);
  // The long form has 20 more bytes of server (23 against 3) and the 15 of an issuer that the
  // short form omits as equal to its server. Those 35 bytes alone take over 46 base64 characters,
  // so the margin of 30 holds.
  EXPECT_LT(short_form->size() + 30, long_form->size());
  auto again = EncodeClientToken({kAPI, kAPI, "cid", "sec"}, BuiltInClientTokenKey());
  EXPECT_NE(*again, *short_form);
  EXPECT_EQ(again->size(), short_form->size());
  // The ciphertext is as long as {"addr":"{0}","cid":"cid","csec":"sec"}.
  auto dot = short_form->find('.');
  // The segments are IV, ciphertext and tag, so the ciphertext lies between the two dots. GCM does
  // not pad: 39 bytes of JSON give 52 characters.
  auto second = short_form->find('.', dot + 1);
  EXPECT_EQ(second - dot - 1, platform::core::Base64Encoding::RawURL().EncodedLen(
                                  std::string_view(R"({"addr":"{0}","cid":"cid","csec":"sec"})").size()));
}

TEST(ClientTokenTest, RefusedTokens) {
  auto token = EncodeClientToken({kAPI, kAPI, "cid", "sec"}, BuiltInClientTokenKey());
  ASSERT_TRUE(token);
  ClientTokenKey other = BuiltInClientTokenKey();
  // A single flipped bit makes another key, which is enough for the GCM tag check to fail.
  other[0] ^= 1;
  EXPECT_FALSE(DecodeClientToken(*token, other));

  std::string altered = *token;
  // The middle index falls inside the ciphertext, and picking B where an A already stands
  // guarantees a real change.
  altered[altered.size() / 2] = altered[altered.size() / 2] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(DecodeClientToken(altered, BuiltInClientTokenKey()));

  for (std::string bad : {std::string(), std::string("vl"), std::string(kClientTokenPrefix), std::string("VLC_abc"),
                          std::string("plain-bearer-token"), std::string(kClientTokenPrefix) + "a.b"}) {
    auto r = DecodeClientToken(bad, BuiltInClientTokenKey());
    EXPECT_FALSE(r) << bad;
  }
  EXPECT_EQ(DecodeClientToken("VLC_abc", BuiltInClientTokenKey()).error().Message(), "invalid token");
  EXPECT_FALSE(IsClientToken("VLC_abc"));
  // The shape check looks at the prefix alone, so it accepts a text that decoding refuses above.
  EXPECT_TRUE(IsClientToken(kClientTokenPrefix));
}

TEST(ClientTokenTest, KeySetting) {
  auto token = EncodeClientToken({kAPI, kAPI, "cid", "sec"}, BuiltInClientTokenKey());
  ASSERT_TRUE(token);
  const std::string name(kClientTokenKeyVariable);
  ASSERT_TRUE(DecodeClientToken(*token, platform::core::Environment()))
      << "the default opens tokens sealed under the built-in key";

  const platform::core::Environment env{{name, "000102030405060708090a0b0c0d0e0f"}};
  auto key = ClientTokenKeyFromEnvironment(env);
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)[15], 0x0f);
  // A configured key replaces the built-in one and is not tried beside it.
  EXPECT_FALSE(DecodeClientToken(*token, env));
  auto own = EncodeClientToken({kAPI, kAPI, "cid", "sec"}, env);
  ASSERT_TRUE(own);
  EXPECT_TRUE(DecodeClientToken(*own, env));

  // The first value is too short and the second has the right length but is not hexadecimal.
  // Sealing must fail too, not fall back to the built-in key.
  for (const char* bad : {"00", "zz0102030405060708090a0b0c0d0e0f"}) {
    const platform::core::Environment wrong{{name, bad}};
    EXPECT_FALSE(ClientTokenKeyFromEnvironment(wrong)) << bad;
    EXPECT_FALSE(EncodeClientToken({kAPI, kAPI, "cid", "sec"}, wrong));
  }
}

TEST(ProfileTest, CanonicalNames) {
  EXPECT_EQ(CanonicalValue("SERVER", ServerAliases(), EqualFold), "api");
  EXPECT_EQ(CanonicalValue("", ServerAliases(), EqualFold), "api");
  EXPECT_EQ(CanonicalValue("registry", ServerAliases(), EqualFold), "registry");
  // Without a comparison function the match is exact, so the upper-case name finds no alias and is
  // returned unchanged.
  EXPECT_EQ(CanonicalValue("SERVER", ServerAliases()), "SERVER");
  EXPECT_EQ(CanonicalValue("staging", EnvironmentAliases()), "stage");
  EXPECT_EQ(CanonicalValue("", EnvironmentAliases()), "local");
  EXPECT_EQ(CanonicalValue("https://legacy.veltrane.example/rel/nexttrial", RelationAliases()),
            "https://veltrane.example/rel/next-trial");
  EXPECT_EQ(CanonicalValue("https://legacy.veltrane.example/claims/namespace", ClaimAliases()),
            "https://veltrane.example/claims/tenant");
  EXPECT_EQ(ServerDescriptions().at("in"), "Metric ingest server");
  EXPECT_EQ(ServerDescriptions().size(), 8u);
}

}  // namespace
}  // namespace ambrell::veltrane
