/*
 * Tests how a credential is printed, read from a mapping and decoded as a JWT, and how its token
 * kind converts to the OAuth token record. Small builders fill one kind each, so a case states
 * only the members that matter, and several tests run a table of cases under SCOPED_TRACE, which
 * names the case in a failure. A Status is true when it holds an error, so ASSERT_FALSE on one
 * asserts success. The last test changes the process's time zone, since the printed expiry depends
 * on it.
 */
#include "pkg/veltrane/credential.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/core/base_encoding.h"
#include "platform/json/writer.h"
#include "platform/testutil/env.h"
#include "platform/yaml/convert.h"
#include "platform/yaml/writer.h"

namespace veltrane {
namespace {

namespace value = platform::value;

value::TimeValue At(std::string_view rfc3339) { return value::ParseRfc3339(rfc3339).value(); }

Credential Static(std::string token) {
  Credential c;
  c.static_credential.token = std::move(token);
  return c;
}

Credential Client(std::string id, std::string secret) {
  Credential c;
  c.client_credential = {std::move(id), std::move(secret)};
  return c;
}

Credential OAuth(std::string access, std::string type, std::string refresh, value::TimeValue expiry = {}) {
  Credential c;
  c.token_credential = {std::move(access), std::move(type), std::move(refresh), expiry};
  return c;
}

// An error becomes a text that equals none of the expected forms, so a plain comparison fails on
// it.
std::string Json(const Credential& c) { return c.MarshalJSON().value_or("<error>"); }

TEST(CredentialTest, JSONFormsFollowThePrecedenceAndRedaction) {
  // Holds all three kinds at once; client_and_token leaves out the static one. Together they show
  // each step of the precedence.
  Credential all = Static("st");
  all.client_credential = {"cid", "csec"};
  all.token_credential.access_token = "at";
  Credential client_and_token = Client("cid", "csec");
  client_and_token.token_credential.access_token = "at";
  struct Case {
    const char* name;
    Credential credential;
    bool redact;
    std::string json;
  };
  // Expiry 12:30:00.75+02:00 is expected as 12:30:00+02:00, with the fraction dropped and the zone
  // kept. The order of members differs by form: the OAuth kind keeps the record's order, while the
  // redacted form is a map and prints expiry before token_type.
  const Case cases[] = {
      {"empty", {}, false, "{}"},
      {"empty redacted", {}, true, R"({"REDACTED":true})"},
      {"static", Static("st"), false, R"({"token":"st"})"},
      {"client", Client("cid", "csec"), false, R"({"client_id":"cid","client_secret":"csec"})"},
      {"client without secret", Client("cid", ""), false, R"({"client_id":"cid","client_secret":""})"},
      {"oauth", OAuth("at", "Bearer", "rt", At("2024-05-01T12:30:00.75+02:00")), false,
       R"({"access_token":"at","token_type":"Bearer","refresh_token":"rt","expiry":"2024-05-01T12:30:00+02:00"})"},
      {"oauth without type, refresh or expiry", OAuth("at", "", ""), false, R"({"access_token":"at","expiry":"0"})"},
      {"static wins over all", all, false, R"({"token":"st"})"},
      {"client wins over oauth", client_and_token, false, R"({"client_id":"cid","client_secret":"csec"})"},
      {"static redacted", Static("st"), true, R"({"REDACTED":true})"},
      {"client redacted", Client("cid", "csec"), true, R"({"REDACTED":true,"client_id":"cid"})"},
      {"oauth redacted without type", OAuth("at", "", "rt"), true, R"({"REDACTED":true,"expiry":"0"})"},
      {"oauth redacted", OAuth("at", "bearer", "rt", At("2024-05-01T10:30:00Z")), true,
       R"({"REDACTED":true,"expiry":"2024-05-01T10:30:00Z","token_type":"bearer"})"},
      {"all redacted shows only the client id", all, true, R"({"REDACTED":true,"client_id":"cid"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Credential cred = c.credential;
    if (c.redact) cred.Redact();
    EXPECT_EQ(Json(cred), c.json);
    // The record's data form is the same text.
    EXPECT_EQ(platform::json::Marshal(cred).value_or("<error>"), c.json);
  }
}

TEST(CredentialTest, YAMLFormSortsTheKeys) {
  Credential c = OAuth("at", "Bearer", "rt", At("2024-05-01T10:30:00Z"));
  auto node = c.MarshalYAML();
  ASSERT_TRUE(node.has_value()) << node.error().Message();
  // The quotes around expiry keep it text; the unquoted form could be read as a timestamp.
  EXPECT_EQ(platform::yaml::Write(**node),
            "access_token: at\nexpiry: \"2024-05-01T10:30:00Z\"\nrefresh_token: rt\ntoken_type: Bearer\n");
}

TEST(CredentialTest, TokenWithoutExpiryReadsBackAsNonExpiring) {
  Credential saved = OAuth("at", "", "rt");
  auto node = saved.MarshalYAML();
  ASSERT_TRUE(node.has_value());
  auto data = platform::yaml::Decode(**node);
  ASSERT_TRUE(data.has_value());
  Credential loaded;
  ASSERT_FALSE(loaded.ReadMapping(*data));
  EXPECT_EQ(loaded.token_credential.access_token, "at");
  EXPECT_EQ(loaded.token_credential.refresh_token, "rt");
  EXPECT_FALSE(loaded.token_credential.Expires());
  EXPECT_EQ(loaded.token_credential.ToToken().expiry, ambrell::oauth2::SystemClock::time_point{});
}

TEST(CredentialTest, ReadingTakesTheFirstFilledKindInDocumentOrder) {
  struct Case {
    const char* name;
    std::string yaml;
    // What the credential holds before reading; it shows which kinds are replaced, cleared or
    // kept.
    Credential before;
    std::string token, client_id, client_secret, access_token;
    std::string expiry;  // RFC 3339, or "" for the zero time
  };
  // In the case where an empty token clears the static kind, token: '' is stored over old before
  // the loop moves on to client_id. In the client credentials case the secret stands first, yet is
  // found, because it is looked up by name once client_id is met.
  const Case cases[] = {
      {"token first", "token: st\naccess_token: at\n", {}, "st", "", "", "", ""},
      {"access_token first", "access_token: at\ntoken: st\n", {}, "", "", "", "at", ""},
      {"empty token is passed over", "token: ''\naccess_token: at\n", {}, "", "", "", "at", ""},
      {"client credentials", "client_secret: s\nclient_id: c\ntoken: st\n", {}, "", "c", "s", "", ""},
      {"other kinds keep what they held", "access_token: at\n", Static("old"), "old", "", "", "at", ""},
      {"an empty token clears the static kind", "token: ''\nclient_id: c\n", Static("old"), "", "c", "", "", ""},
      {"expiry zero", "access_token: at\nexpiry: \"0\"\n", {}, "", "", "", "at", ""},
      {"expiry as a timestamp keeps its zone",
       "access_token: at\nexpiry: 2024-05-01T12:30:00+02:00\n",
       {},
       "",
       "",
       "",
       "at",
       "2024-05-01T12:30:00+02:00"},
      {"unknown keys only", "other: x\n", {}, "", "", "", "", ""},
      {"not a mapping", "- token\n", Static("old"), "old", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = platform::yaml::DecodeText(c.yaml);
    ASSERT_TRUE(data.has_value());
    Credential got = c.before;
    ASSERT_FALSE(got.ReadMapping(*data));
    EXPECT_EQ(got.static_credential.token, c.token);
    EXPECT_EQ(got.client_credential.client_id, c.client_id);
    EXPECT_EQ(got.client_credential.client_secret, c.client_secret);
    EXPECT_EQ(got.token_credential.access_token, c.access_token);
    EXPECT_EQ(got.token_credential.expiry, c.expiry.empty() ? value::TimeValue{} : At(c.expiry));
  }
}

TEST(CredentialTest, ReadingFailsOnAChosenKindThatDoesNotDecode) {
  // One bad member for each kind: an expiry that is no time, a list as token and a mapping as
  // client_secret.
  for (const char* yaml :
       {"access_token: at\nexpiry: soon\n", "token: [a, b]\n", "client_id: c\nclient_secret: {a: 1}\n"}) {
    SCOPED_TRACE(yaml);
    Credential c;
    // Through the record, as the configuration loader reads it.
    platform::core::Status st = value::FromValue(platform::yaml::DecodeText(yaml).value(), c);
    ASSERT_TRUE(st);
    EXPECT_NE(st.Message().find("credential: "), std::string::npos) << st.Message();
  }
}

// The inverse of the decoding in ExtractClaims: Base64 with the URL alphabet and no padding.
std::string Segment(std::string_view json) { return platform::core::Base64Encoding::RawURL().Encode(json); }

TEST(CredentialTest, ExtractClaimsReplacesTheTokenInTheJSONForm) {
  // The signature is just the text sig, which passes because only its encoding is checked.
  const std::string jwt = Segment(R"({"alg":"RS256","typ":"JWT"})") + "." +
                          Segment(R"({"sub":"u-1","email":"a@example.com","exp":1700000000})") + "." + Segment("sig");
  Credential c = OAuth(jwt, "Bearer", "rt");
  ASSERT_FALSE(c.ExtractClaims());
  EXPECT_EQ(Json(c), R"({"email":"a@example.com","exp":1700000000,"sub":"u-1"})");
  c.Redact();
  // Redaction wins over the claims. The expiry is "0" because it comes from the credential, which
  // has none, and not from the exp claim.
  EXPECT_EQ(Json(c), R"({"REDACTED":true,"expiry":"0","token_type":"Bearer"})");

  Credential none;
  EXPECT_FALSE(none.ExtractClaims());
  EXPECT_EQ(Json(none), "{}");
}

TEST(CredentialTest, ExtractClaimsRefusesWhatIsNotAnRS256JWT) {
  const std::string claims = Segment(R"({"sub":"u"})");
  struct Case {
    const char* name;
    Credential credential;
  };
  const Case cases[] = {
      {"two parts", Static(Segment(R"({"alg":"RS256"})") + "." + claims)},
      {"another algorithm", Static(Segment(R"({"alg":"HS256"})") + "." + claims + ".c2ln")},
      {"no algorithm", Static(Segment(R"({"typ":"JWT"})") + "." + claims + ".c2ln")},
      {"header not base64url", Static("***." + claims + ".c2ln")},
      {"claims not JSON", Static(Segment(R"({"alg":"RS256"})") + "." + Segment("nope") + ".c2ln")},
      {"claims not an object", Static(Segment(R"({"alg":"RS256"})") + "." + Segment("[1]") + ".c2ln")},
      // The static token is the one parsed, even beside a good access token.
      {"static before access token",
       [&] {
         // This access token would decode on its own, so the error can only come from the static
         // token, opaque, which has one part instead of three.
         Credential c = OAuth(Segment(R"({"alg":"RS256"})") + "." + claims + ".c2ln", "", "");
         c.static_credential.token = "opaque";
         return c;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Credential cred = c.credential;
    platform::core::Status st = cred.ExtractClaims();
    ASSERT_TRUE(st);
    EXPECT_TRUE(st.Message().starts_with("jwt: ")) << st.Message();
    // claims_ is set last, so a failure at any step leaves it null here.
    EXPECT_TRUE(cred.claims().IsNull());
  }
}

// Makes zone the local time zone for one scope.
class LocalZone {
 public:
  // env_ is set before the body runs, so tzset() reads the new TZ. Both are process-wide, so
  // nothing else may depend on local time while an object lives.
  explicit LocalZone(const char* zone) : env_("TZ", zone) { tzset(); }

 private:
  // Members go in reverse order: TZ is put back first, then read again.
  struct Reread {
    ~Reread() { tzset(); }
  } reread_;
  platform::testutil::ScopedEnv env_;
};

TEST(CredentialTest, TokenRecordRoundTripKeepsTheLocalZone) {
  ambrell::oauth2::Token t;
  t.access_token = "at";
  t.token_type = "bearer";
  t.refresh_token = "rt";
  // 2024-05-01T10:30:00Z in Unix seconds, free of a fraction so that the text loses nothing.
  t.expiry = ambrell::oauth2::SystemClock::time_point(std::chrono::seconds(1714559400));
  struct Case {
    // In POSIX the offset is what must be added to local time to reach UTC, so its sign is turned
    // round: XST-5:30 lies east and gives 10:30 + 5:30 = 16:00, YST3 lies west and gives 07:30.
    const char* zone;
    const char* text;
  };
  // POSIX zone rules, so no zone database is needed.
  const Case cases[] = {
      {"UTC0", "2024-05-01T10:30:00Z"},
      {"XST-5:30", "2024-05-01T16:00:00+05:30"},
      {"YST3", "2024-05-01T07:30:00-03:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    LocalZone zone(c.zone);
    // zone has to be alive for both the conversion and the printing, as the expected text is in
    // the local zone.
    TokenCredential cred = TokenCredential::FromToken(t);
    EXPECT_EQ(ExpiryText(cred.expiry), c.text);
    Credential saved;
    saved.token_credential = cred;
    auto json = saved.MarshalJSON();
    ASSERT_TRUE(json.has_value());
    EXPECT_NE(json->find(c.text), std::string::npos) << *json;
    // Read back, the text is the same instant.
    EXPECT_EQ(At(c.text).unix_seconds, 1714559400);
    ambrell::oauth2::Token back = cred.ToToken();
    EXPECT_EQ(back.access_token, "at");
    EXPECT_EQ(back.token_type, "bearer");
    EXPECT_EQ(back.refresh_token, "rt");
    EXPECT_EQ(back.expiry, t.expiry);
  }
  // A token without expiry must not turn into one that ended at the clock's epoch.
  EXPECT_FALSE(TokenCredential::FromToken(ambrell::oauth2::Token{.access_token = "x"}).Expires());
}

}  // namespace
}  // namespace veltrane
