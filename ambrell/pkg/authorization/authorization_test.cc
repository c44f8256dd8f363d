/*
 * Tests the middleware end to end against a loopback issuer, and the retry waits, settings checks,
 * profile claims and scope matching on their own. The fixture points the settings at that issuer;
 * Token signs payloads with RSA test keys, and Serve sends one request through the middleware to a
 * handler that records what it saw. Serve builds the middleware on its first call, so a test must
 * change its settings before then. The issuer counts key-set requests, which lets tests check
 * caching and retries.
 */
#include "ambrell/pkg/authorization/authorization.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "ambrell/pkg/authorization/vendor_config.h"
#include "ambrell/pkg/logs/access_log_context.h"
#include "ambrell/pkg/veltrane/profile.h"
#include "platform/core/base_encoding.h"
#include "platform/core/file.h"
#include "platform/core/time.h"
#include "platform/crypto/rsa.h"
#include "platform/http/server.h"
#include "platform/json/writer.h"
#include "platform/log/writer.h"
#include "platform/testutil/fixture.h"
#include "platform/testutil/paths.h"

namespace ambrell::authorization {
namespace {

namespace core = platform::core;
namespace http = platform::http;
namespace log = platform::log;
using platform::value::Value;
using namespace std::chrono_literals;

std::string Fixture(std::string_view name) { return platform::testutil::FixtureText("platform/crypto", name); }

// The URL alphabet without padding is the form JWT segments and JWK numbers use.
std::string B64(std::string_view bytes) { return core::Base64Encoding::RawURL().Encode(bytes); }

// The key's modulus as a JSON Web Key wants it.
std::string ModulusOf(std::string_view file) {
  // The fixture holds the modulus as hex digits. The loop stops at the first line end and ignores
  // an unpaired last digit.
  const std::string hex = Fixture(file);
  std::string bytes;
  // Setting bit 0x20 maps upper-case letters to lower case, so 'C' and 'c' both give 12; the pair
  // "C0" becomes 12 * 16 + 0 = 192.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2) {
    bytes += static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1]));
  }
  return B64(bytes);
}

// The signature covers the exact encoded text "header.payload". It is RSA with SHA-256 whatever
// the header's alg says, which lets a test present a token whose header disagrees with its
// signature.
std::string Sign(const Value& header, const Value& payload, std::string_view pem_file = "rsa_key.pem") {
  const std::string input =
      B64(platform::json::Marshal(header).value()) + "." + B64(platform::json::Marshal(payload).value());
  auto sig = platform::crypto::SignRsaSha256(Fixture(pem_file), input);
  EXPECT_TRUE(sig) << sig.error().Message();
  // If signing fails, the expectation above reports it and the token merely ends in an empty
  // signature.
  return input + "." + B64(sig.value_or(""));
}

const std::string kTenantClaim = "https://" + std::string(veltrane::kProductDomain) + "/claims/tenant";
// Initialisation follows the order of definition within a file, so kTenantClaim is ready as the
// lookup key here. at() throws if the profile lists no former name for the tenant claim.
const std::string kLegacyTenantClaim = veltrane::ClaimAliases().at(kTenantClaim).front();

// The authorisation server's key set (one key, "k1") and discovery
// document on loopback; the first `throttle` key-set requests get 429.
class Issuer {
 public:
  Issuer() {
    server_.Handle("/jwks.json", [this](const http::ServerRequest&, http::ServerResponse& resp) {
      // Counted before the throttle check, so refused requests count as fetches too.
      ++fetches;
      if (throttle > 0) {
        --throttle;
        resp.status = 429;
        return;
      }
      resp.header.Set("Content-Type", "application/json");
      // The server's handler and the test both touch key_set_, hence the lock here and in
      // SetKeySet.
      std::lock_guard lock(mu_);
      // The usual set also holds a symmetric key, "s1", next to the RSA key; tokens of k1 must
      // still verify with such an entry in the set.
      resp.body = key_set_.empty()
                      ? R"({"keys":[{"kty":"RSA","kid":"k1","use":"sig","alg":"RS256","e":"AQAB","n":")" +
                            ModulusOf("rsa_key.modulus") + R"("},{"kty":"oct","kid":"s1","k":"c2VjcmV0"}]})"
                      : key_set_;
    });
    server_.Handle("/.well-known/openid-configuration", [this](const http::ServerRequest&, http::ServerResponse& resp) {
      // The issuer here ends in a slash, exactly as in URL(), because tokens and settings use that
      // same text. The key-set address is built from the base URL without it, which avoids a
      // double slash.
      resp.body = R"({"issuer":")" + URL() + R"(","jwks_uri":")" + server_.BaseURL() + R"(/jwks.json"})";
    });
    EXPECT_FALSE(server_.Start());
  }
  std::string URL() const { return server_.BaseURL() + "/"; }
  std::string JWKS() const { return server_.BaseURL() + "/jwks.json"; }

  std::atomic<int> fetches{0};
  std::atomic<int> throttle{0};

  // Serves this document as the key set from now on; empty: the usual one.
  void SetKeySet(std::string doc) {
    std::lock_guard lock(mu_);
    key_set_ = std::move(doc);
  }

 private:
  std::mutex mu_;
  std::string key_set_;
  // Declared last and so destroyed first, while the mutex, counters and key set its handlers use
  // still exist.
  http::LoopbackServer server_;
};

// What the handler behind the middleware saw.
struct Seen {
  bool called = false;
  std::optional<Claims> claims;
  bool propagates = false;
  std::string tenant;
  std::string access_log;
};

class MiddlewareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.Issuer = issuer.URL();
    settings.Audience = {"https://api.example.com/"};
    settings.JWKSURI = issuer.JWKS();
    // Adds the profile's custom claims, among them the tenant claim with a validator that requires
    // it. That is why Payload carries a tenant by default.
    ASSERT_FALSE(HandleAuthorizationConfig(settings));
  }

  // Builds a payload that passes every check: it expires in 300 seconds, became valid 10 seconds
  // ago, and names the accepted audience second in a list. The changes are then applied in order.
  Value Payload(std::initializer_list<std::pair<std::string_view, Value>> changes = {}) {
    const int64_t now = core::Now().Unix();
    Value p =
        Value::MakeMap({{"iss", Value::String(issuer.URL())},
                        {"sub", Value::String("user-1")},
                        {"aud", Value::MakeList({Value::String("other"), Value::String("https://api.example.com/")})},
                        {"exp", Value::Int(now + 300)},
                        {"nbf", Value::Int(now - 10)},
                        {"scope", Value::String("read:workloads write:workloads")},
                        {kTenantClaim, Value::String("acme")}});
    for (const auto& [k, v] : changes) {
      // A null value removes the claim instead of setting it to null, so {"aud", Value()} tests a
      // token without an audience.
      if (v.IsNull()) {
        p.MutableMap().Erase(k);
      } else {
        p.MutableMap().Set(std::string(k), v);
      }
    }
    return p;
  }
  std::string Token(std::initializer_list<std::pair<std::string_view, Value>> changes = {}, std::string kid = "k1",
                    std::string_view pem = "rsa_key.pem", std::string alg = "RS256") {
    return Sign(
        Value::MakeMap({{"alg", Value::String(alg)}, {"kid", Value::String(kid)}, {"typ", Value::String("JWT")}}),
        Payload(changes), pem);
  }

  // Serves one request through the middleware; the handler behind it
  // answers 403 unless the caller may read workloads.
  http::ServerResponse Serve(std::string authorization, Seen* seen = nullptr, std::string path = "/v1/things") {
    // Built once and reused, so requests of one test share the key cache. NewHandler copies the
    // settings, so changing them after the first call has no effect.
    if (!handler) {
      handler = settings.Handler()([this](const http::ServerRequest& req, http::ServerResponse& resp) {
        last.called = true;
        const Claims* c = ClaimsFromContext(req.context);
        // The claims are copied because the recorded result is read after the request and its
        // context are gone.
        last.claims = c ? std::optional<Claims>(*c) : std::nullopt;
        last.propagates = PropagationFromContext(req.context) != nullptr;
        if (const auto* t = req.context.ValueAs<Value>(TenantContextKey())) last.tenant = std::string(t->AsString());
        // Written through the context's access logger, so the record shows the fields the
        // middleware added.
        logs::Ctx(req.context).Info().Msg("access");
        if (!c || !c->scope.Has({"read:workloads"})) {
          resp.status = 403;
          return;
        }
        resp.status = 200;
      });
    }
    // Reset for each request; otherwise a refused request would still show the previous call as
    // having reached the handler.
    last = Seen{};
    http::ServerRequest req;
    req.method = "GET";
    req.path = path;
    if (!authorization.empty()) req.header.Set("Authorization", authorization);
    // The two loggers write to separate texts, so a test can tell refusals on the request logger
    // from access records.
    req.context = log::WithLogger(core::Background(), log::Logger(request_log));
    req.context = logs::WithAccessLogger(req.context, log::Logger(access_log));
    http::ServerResponse resp;
    handler(req, resp);
    last.access_log = access_log->Text();
    if (seen) *seen = last;
    return resp;
  }

  Issuer issuer;
  Authorization settings;
  http::Handler handler;
  Seen last;
  std::shared_ptr<log::StringWriter> request_log = std::make_shared<log::StringWriter>();
  std::shared_ptr<log::StringWriter> access_log = std::make_shared<log::StringWriter>();
};

// The bodies are spelled out again rather than shared with the middleware, so a changed response
// text fails the tests.
constexpr std::string_view kMissing = R"({"message":"JWT is missing."})";
constexpr std::string_view kInvalid = R"({"message":"JWT is invalid."})";
constexpr std::string_view kWrong = R"({"message":"Something went wrong while checking the JWT."})";

TEST_F(MiddlewareTest, AcceptsOnlyTokensItCanVerify) {
  const int64_t now = core::Now().Unix();
  struct Case {
    std::string what;
    std::string header;
    int status;
    std::string_view body;
  };
  // Each refused case departs from a good token or header in one respect. A wrong header format
  // gives 500 and a missing token 400, while a token that fails verification gives 401. The 403
  // comes from the handler's own scope check, not from the middleware. The unsigned case cuts
  // after the last dot; it may take the position from a second token because both have the same
  // length up to there.
  const Case cases[] = {
      {"good", "Bearer " + Token(), 200, ""},
      {"scheme in lower case", "bearer " + Token(), 200, ""},
      {"missing scope", "Bearer " + Token({{"scope", Value::String("write:workloads")}}), 403, ""},
      {"expired", "Bearer " + Token({{"exp", Value::Int(now - 1)}}), 401, kInvalid},
      {"not yet valid", "Bearer " + Token({{"nbf", Value::Int(now + 60)}}), 401, kInvalid},
      {"wrong audience", "Bearer " + Token({{"aud", Value::String("https://other.example.com/")}}), 401, kInvalid},
      {"no audience", "Bearer " + Token({{"aud", Value()}}), 401, kInvalid},
      {"wrong issuer", "Bearer " + Token({{"iss", Value::String("https://evil.example.com/")}}), 401, kInvalid},
      {"unknown key id", "Bearer " + Token({}, "k2"), 401, kInvalid},
      {"signed by another key", "Bearer " + Token({}, "k1", "rsa_other_key.pem"), 401, kInvalid},
      {"other algorithm", "Bearer " + Token({}, "k1", "rsa_key.pem", "RS512"), 401, kInvalid},
      {"unsigned", "Bearer " + Token().substr(0, Token().rfind('.') + 1), 401, kInvalid},
      {"garbage", "Bearer not.a.token", 401, kInvalid},
      {"no tenant", "Bearer " + Token({{kTenantClaim, Value()}}), 401, kInvalid},
      {"no token", "", 400, kMissing},
      {"basic scheme", "Basic dXNlcjpwYXNz", 500, kWrong},
      {"three fields", "Bearer a b", 500, kWrong},
  };
  for (const Case& c : cases) {
    Seen seen;
    http::ServerResponse resp = Serve(c.header, &seen);
    EXPECT_EQ(resp.status, c.status) << c.what;
    // Both statuses are set by the handler behind the middleware, so they imply that it ran; for
    // any other it must not have run.
    EXPECT_EQ(seen.called, c.status == 200 || c.status == 403) << c.what;
    if (!c.body.empty()) {
      EXPECT_EQ(resp.body, c.body) << c.what;
      EXPECT_EQ(resp.header.Get("Content-Type"), "application/json") << c.what;
    }
  }
  // The key set was fetched once for all of them.
  EXPECT_EQ(issuer.fetches.load(), 1);
}

TEST_F(MiddlewareTest, MalformedTokensAreInvalid) {
  const std::string good = Token();
  const std::string header = good.substr(0, good.find('.'));
  const std::string rest = good.substr(good.find('.'));
  const std::string signature = good.substr(good.rfind('.'));
  // The signature includes its leading dot, so one more character is taken off for the dot after
  // the header. For "h.p.s" that is 5 - 1 - 2 - 1 = 1 character from index 2, which is "p".
  const std::string payload = good.substr(header.size() + 1, good.size() - header.size() - signature.size() - 1);
  auto segment = [](std::string_view json) { return B64(json); };
  // The pieces of a good token are recombined so that each case breaks the format at a chosen
  // place. The empty token must give 401, not 400, because the header itself was present. The last
  // two cases, 100000 open brackets and a segment of 1048576 characters, check that the parser
  // refuses deep or large input instead of crashing.
  const std::string cases[] = {
      "",                                   // "Bearer " and nothing
      "a.b",                                // two segments
      good + ".x",                          // four segments
      header + "." + payload,               // signature segment missing altogether
      "!!!" + rest,                         // header not base64
      header + ".%%%" + signature,          // payload not base64
      good + "=",                           // padded signature
      segment("[1,2]") + rest,              // header not an object
      segment(R"({"alg":"none"})") + rest,  // unsigned algorithm, signature kept
      segment(R"({"alg":"none"})") + "." + payload + ".",
      segment(R"({"alg":"RS256","kid":"k1"})") + "." + segment(R"({"exp":"soon"})") + signature,
      header + "." + segment(std::string(100000, '[')) + signature,  // deeply nested payload
      header + "." + std::string(1 << 20, 'A') + signature,          // huge payload
  };
  for (const std::string& token : cases) {
    EXPECT_EQ(Serve("Bearer " + token).status, 401) << token.substr(0, 80);
    // The status alone would not show whether the handler ran first, so that is checked too.
    EXPECT_FALSE(last.called) << token.substr(0, 80);
  }
}

TEST_F(MiddlewareTest, KeySetThatIsMalformedOrChangesKeys) {
  // Must be set before the first Serve, which hands the timeout to the key provider.
  settings.JWKSTimeout = 0s;  // every request reads the key set again
  const std::string other_key = R"({"keys":[{"kty":"RSA","kid":"k2","alg":"RS256","e":"AQAB","n":")" +
                                ModulusOf("rsa_other_key.modulus") + R"("}]})";
  struct Step {
    std::string what;
    std::string key_set;  // empty: the usual one, holding k1
    std::string token;
    int status;
  };
  // The order matters, as all steps run against one provider. The bad sets come first, so "mended"
  // shows that a failure leaves nothing behind, and the rotation then shows that a withdrawn key
  // stops working. The last step publishes another modulus under the id k1: the id matches, but
  // the signature does not.
  const Step steps[] = {
      {"not JSON", "<html>", Token(), 401},
      {"no keys member", R"({"items":[]})", Token(), 401},
      {"an RSA key without a modulus", R"({"keys":[{"kty":"RSA","kid":"k1","e":"AQAB"}]})", Token(), 401},
      {"a key meant for encryption",
       R"({"keys":[{"kty":"RSA","kid":"k1","use":"enc","e":"AQAB","n":")" + ModulusOf("rsa_key.modulus") + R"("}]})",
       Token(), 401},
      // A failed fetch is not kept: the next good answer serves at once.
      {"mended", "", Token(), 200},
      {"rotated to k2, token of k1", other_key, Token(), 401},
      {"rotated to k2, token of k2", other_key, Token({}, "k2", "rsa_other_key.pem"), 200},
      {"k2 under the id k1",
       R"({"keys":[{"kty":"RSA","kid":"k1","e":"AQAB","n":")" + ModulusOf("rsa_other_key.modulus") + R"("}]})", Token(),
       401},
  };
  for (const Step& s : steps) {
    issuer.SetKeySet(s.key_set);
    EXPECT_EQ(Serve("Bearer " + s.token).status, s.status) << s.what;
  }
}

TEST_F(MiddlewareTest, PassesClaimsAndCustomClaimsOn) {
  Seen seen;
  // Starts from the default payload, so the tenant is there already and only the optional cluster
  // is added.
  ASSERT_EQ(Serve("Bearer " + Token({{"https://" + std::string(veltrane::kProductDomain) + "/claims/cluster",
                                      Value::String("prod-eu")}}),
                  &seen)
                .status,
            200);
  ASSERT_TRUE(seen.claims);
  EXPECT_EQ(seen.claims->subject, "user-1");
  EXPECT_EQ(seen.claims->issuer, issuer.URL());
  EXPECT_TRUE(seen.claims->scope.Has({"read:workloads", "write:workloads"}));
  EXPECT_TRUE(seen.propagates);
  EXPECT_EQ(seen.tenant, "acme");
  // The whole line is compared, which also fixes the order of the fields: they follow the order of
  // the custom claims in the settings, not that of the payload.
  EXPECT_EQ(seen.access_log,
            R"({"level":"info","tenant":"acme","cluster":"prod-eu","subject":"user-1","message":"access"})"
            "\n");

  // The tenant under its former name is the tenant.
  ASSERT_EQ(
      Serve("Bearer " + Token({{kTenantClaim, Value()}, {kLegacyTenantClaim, Value::String("legacy")}}), &seen).status,
      200);
  EXPECT_EQ(seen.tenant, "legacy");
  // Both requests write to the same text, so this one is searched instead of compared as a whole.
  EXPECT_NE(seen.access_log.find(R"("tenant":"legacy")"), std::string::npos) << seen.access_log;
}

TEST_F(MiddlewareTest, RefusalsAreLoggedOnTheRequestLogger) {
  // The text "x" is a valid form of the claim but not an accepted audience, so the refusal comes
  // from verification and not from reading the claims.
  ASSERT_EQ(Serve("Bearer " + Token({{"aud", Value::String("x")}})).status, 401);
  const std::string text = request_log->Text();
  EXPECT_NE(text.find(R"("level":"error")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("middleware":"authorization")"), std::string::npos) << text;
  // The log names the reason that the response body withholds.
  EXPECT_NE(text.find("invalid audience"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("message":"Handler: Authorization")"), std::string::npos) << text;
}

TEST_F(MiddlewareTest, OptionalCredentialsAndIgnoredRequests) {
  // Both predicates are set before the first Serve, since the middleware works on a copy of the
  // settings.
  settings.CredentialsOptional = [](const http::ServerRequest& r) { return r.path == "/public"; };
  settings.Ignore = [](const http::ServerRequest& r) { return r.path == "/healthz"; };
  Seen seen;
  // Let through with claims of the issuer and audience only, and nothing
  // to pass on; the handler's own scope check answers.
  EXPECT_EQ(Serve("", &seen, "/public").status, 403);
  ASSERT_TRUE(seen.called && seen.claims);
  EXPECT_EQ(seen.claims->issuer, issuer.URL());
  EXPECT_EQ(seen.claims->audience, settings.Audience);
  EXPECT_EQ(seen.claims->subject, "");
  EXPECT_FALSE(seen.propagates);
  // The same request on a path the predicate does not name is refused as missing its token.
  EXPECT_EQ(Serve("", &seen, "/private").status, 400);
  // An ignored request reaches the handler untouched, even with a bad header.
  EXPECT_EQ(Serve("Basic x", &seen, "/healthz").status, 403);
  EXPECT_TRUE(seen.called);
  // The context was passed on unchanged, so the handler finds no claims and answers 403 itself.
  EXPECT_FALSE(seen.claims);
  // None of these requests carried a token to verify, so the keys were never asked for.
  EXPECT_EQ(issuer.fetches.load(), 0);
}

TEST_F(MiddlewareTest, KeysComeFromTheDiscoveryDocumentWithRetriesOnTooManyRequests) {
  // Without a key-set address, the provider has to take it from the issuer's discovery document.
  settings.JWKSURI.clear();
  issuer.throttle = 2;
  EXPECT_EQ(Serve("Bearer " + Token()).status, 200);
  // Two answers of 429 and then the good one make three fetches within a single request.
  EXPECT_EQ(issuer.fetches.load(), 3);

  // Past two retries the key set is not to be had: the token cannot be
  // verified.
  issuer.throttle = 3;
  issuer.fetches = 0;
  // A fresh record has its own key provider; the fixture's settings would answer from the set they
  // have just cached. It also has no custom claims, so only the keys can cause the refusal.
  Authorization other;
  other.Issuer = issuer.URL();
  other.Audience = settings.Audience;
  handler = other.Handler()([](const http::ServerRequest&, http::ServerResponse& resp) { resp.status = 200; });
  http::ServerRequest req;
  req.header.Set("Authorization", "Bearer " + Token());
  http::ServerResponse resp;
  handler(req, resp);
  EXPECT_EQ(resp.status, 401);
  EXPECT_EQ(resp.body, kInvalid);
  // One attempt and two retries were all answered with 429, and no fourth request was made.
  EXPECT_EQ(issuer.fetches.load(), 3);
}

TEST(RetryTransportTest, WaitsGrowAndAreCapped) {
  EXPECT_EQ(RetryTransport::MaxWait(0), 250ms);
  EXPECT_EQ(RetryTransport::MaxWait(1), 500ms);
  // The wait doubles from 250 ms: 250 ms * 2^5 is 8 s, while 2^6 would give 16 s and is capped at
  // 10 s. Attempt 60 checks that a large count still yields the cap, although the plain product
  // would overflow 64-bit nanoseconds.
  EXPECT_EQ(RetryTransport::MaxWait(5), 8s);
  EXPECT_EQ(RetryTransport::MaxWait(6), 10s);
  EXPECT_EQ(RetryTransport::MaxWait(60), 10s);
}

TEST(AuthorizationTest, SettingsWithoutIssuerOrAudienceAreRefused) {
  Authorization a;
  EXPECT_FALSE(a.Enabled());
  EXPECT_EQ(a.NewHandler().error().Message(), "issuer url is required but was empty");
  a.Issuer = "https://auth.example.com/";
  EXPECT_TRUE(a.Enabled());
  EXPECT_EQ(a.NewHandler().error().Message(), "audience is required but was empty");
  // The threadsafe style runs the test binary anew for the child process instead of continuing
  // from a bare fork, which matters if other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The issuer is set but the audience is not, so Handler meets a refusal from NewHandler and must
  // end the process with code 2.
  EXPECT_EXIT((void)a.Handler(), ::testing::ExitedWithCode(2), "Failed to create authorization handler");
}

TEST(AuthorizationTest, ProfileClaims) {
  Authorization a;
  // A claim of the same name set beforehand is neither replaced nor merged: it stays first, and
  // the profile's three claims follow, which makes four.
  a.CustomClaims.push_back({.Name = kTenantClaim, .LogFieldName = "org"});
  ASSERT_FALSE(HandleAuthorizationConfig(a));
  ASSERT_EQ(a.CustomClaims.size(), 4u);
  // Earlier claims get the former names too.
  EXPECT_EQ(a.CustomClaims[0].Aliases, std::vector<std::string>{kLegacyTenantClaim});
  EXPECT_EQ(a.CustomClaims[1].Name, kTenantClaim);
  EXPECT_EQ(a.CustomClaims[1].LogFieldName, "tenant");
  // The validator is called as the middleware would call it for an absent claim.
  EXPECT_EQ(a.CustomClaims[1].Validator(core::Background(), Value(), false).Message(), "tenant name is required");
  EXPECT_EQ(a.CustomClaims[2].LogFieldName, "cluster");
  EXPECT_EQ(a.CustomClaims[2].Aliases, std::vector<std::string>{});
  EXPECT_EQ(a.CustomClaims[3].Name, "sub");
  EXPECT_EQ(a.CustomClaims[3].LogFieldName, "subject");
  // With a null key the subject is only logged; handlers find it in the claims.
  EXPECT_EQ(a.CustomClaims[3].ContextKey, nullptr);
}

TEST(ScopeTest, PresenceIsExactPerBlankSeparatedElement) {
  const Scope s{"read:a write:a"};
  // Asking for nothing is satisfied by Has but not by HasOneOf, which needs at least one match.
  EXPECT_TRUE(s.Has({}));
  EXPECT_FALSE(s.HasOneOf({}));
  EXPECT_TRUE(s.Has({"read:a", "write:a"}));
  EXPECT_FALSE(s.Has({"read:a", "read:b"}));
  EXPECT_TRUE(s.HasOneOf({"read:b", "write:a"}));
  // Neither a different case nor a mere prefix of an element counts as a match.
  EXPECT_FALSE(s.HasOneOf({"READ:A", "read"}));
  // The missing scopes come back in the order they were asked for.
  EXPECT_EQ(s.Needs({"read:b", "read:a", "admin"}), (std::vector<std::string>{"read:b", "admin"}));
  EXPECT_FALSE(s.Has({""}));
  // Two blanks in a row enclose an empty element, so the empty scope is present here but not
  // above.
  EXPECT_TRUE(Scope{"read:a  write:a"}.Has({""}));
}

}  // namespace
}  // namespace ambrell::authorization
