// config through the built program: what it shows of the configuration,
// and that secrets stay hidden unless the file itself is asked for.
#include "pkg/command/config.h"

#include <gtest/gtest.h>

#include "ambrell/pkg/veltrane/client_token.h"
#include "pkg/command/built_program_test.h"

namespace veltrane::command {
namespace {

using testing::BuiltProgram;
using testing::Outcome;

// Adds nothing of its own: the helpers and members the tests use, such as WriteConfig, Config,
// Veltrane and server_, are inherited from BuiltProgram.
class ConfigTest : public BuiltProgram {};

// Searched for as substrings in the output of each table case, so a fragment is enough. A new case
// that plants another secret needs its value added here.
const char* const kSecrets[] = {"the-access", "the-refresh", "the-static", "the-secret", "vlc_"};

// Runs a table of stored files, arguments and environments through the program. Each case checks
// the exact output, then that no entry of kSecrets occurs in it, then that the file was left
// alone.
TEST_F(ConfigTest, SecretsAreRedactedInEveryForm) {
  // The leading comment matters to the comparison of the file at the end of the loop: a rewrite
  // that lost comments would show there.
  const std::string stored = "# my settings\nserver: " + server_ +
                             "\ncredential:\n  access_token: the-access\n  expiry: \"0\"\n"
                             "  refresh_token: the-refresh\n  token_type: Bearer\n";
  // The claims name server_, while the file of the "client token" case names another server. The
  // expected output shows server_, which pins that the token's server wins over the stored one.
  ambrell::veltrane::ClientClaims claims{
      .server = server_, .issuer = server_, .client_id = "machine", .client_secret = "the-secret"};
  auto client_token = ambrell::veltrane::EncodeClientToken(claims, ambrell::veltrane::BuiltInClientTokenKey());
  // Stops the test here on failure, because the table below dereferences client_token.
  ASSERT_TRUE(client_token);
  struct Case {
    const char* label;
    std::string file;
    std::vector<std::string> args;
    std::vector<std::string> env;
    // The complete standard output, compared for equality, so a changed key order or indentation
    // fails a case too.
    std::string out;
  };
  // The first two cases expect the same text, which pins that --redact makes no difference. Expiry
  // and token type survive redaction, while the tokens give way to REDACTED: true; with nothing
  // stored the credential is an empty object and carries no such mark.
  const Case cases[] = {
      {"oauth token",
       stored,
       {"config"},
       {},
       "server: " + server_ + "\ncredential:\n  REDACTED: true\n  expiry: \"0\"\n  token_type: Bearer\n"},
      {"redact stays accepted",
       stored,
       {"config", "--redact"},
       {},
       "server: " + server_ + "\ncredential:\n  REDACTED: true\n  expiry: \"0\"\n  token_type: Bearer\n"},
      {"json",
       stored,
       {"config", "-o", "json"},
       {},
       "{\n  \"server\": \"" + server_ +
           "\",\n  \"credential\": {\n    \"REDACTED\": true,\n    \"expiry\": \"0\",\n    \"token_type\": "
           "\"Bearer\"\n  "
           "}\n}\n"},
      {"go-template", stored, {"config", "-o", "go-template", "--template", "{{ .Server }}"}, {}, server_},
      {"static token from the environment",
       "server: " + server_ + "\n",
       {"config"},
       {"VELTRANE_TOKEN=the-static"},
       "server: " + server_ + "\ncredential:\n  REDACTED: true\n"},
      {"client credentials from the environment",
       "server: " + server_ + "\n" + Documents(),
       {"config"},
       {"VELTRANE_CLIENT_ID=machine", "VELTRANE_CLIENT_SECRET=the-secret"},
       "server: " + server_ + "\nauthorization_server:\n  issuer: " + server_ +
           "\n  authorization_endpoint: " + fake_.URL() + "/authorize\n  token_endpoint: " + fake_.URL() +
           "/oauth/token\n  revocation_endpoint: " + fake_.URL() + "/oauth/revoke\n  device_authorization_endpoint: " +
           fake_.URL() + "/oauth/device/code\ncredential:\n  REDACTED: true\n  client_id: machine\n"},
      // An expanded client token shows its client id, and no token at all.
      {"client token",
       "server: https://elsewhere.example.com/\n" + Documents(),
       {"config"},
       {"VELTRANE_TOKEN=" + *client_token},
       "server: " + server_ + "\nauthorization_server:\n  issuer: " + server_ +
           "\n  authorization_endpoint: " + fake_.URL() + "/authorize\n  token_endpoint: " + fake_.URL() +
           "/oauth/token\n  revocation_endpoint: " + fake_.URL() + "/oauth/revoke\n  device_authorization_endpoint: " +
           fake_.URL() + "/oauth/device/code\ncredential:\n  REDACTED: true\n  client_id: machine\n"},
      {"nothing stored", "server: " + server_ + "\n", {"config"}, {}, "server: " + server_ + "\ncredential: {}\n"},
  };
  // The checks are EXPECTs carrying the label, so one failing case does not hide those after it.
  // WriteConfig puts the case's own file in place before each run.
  for (const Case& c : cases) {
    WriteConfig(c.file);
    Outcome o = Veltrane(c.args, c.env);
    EXPECT_EQ(o.status, 0) << c.label << ": " << o.err;
    EXPECT_EQ(o.out, c.out) << c.label;
    for (const char* secret : kSecrets) EXPECT_EQ(o.out.find(secret), std::string::npos) << c.label << ": " << secret;
    // config changes nothing (a file holding lists comes back with the
    // writer's indentation, so only the others compare byte for byte).
    if (c.file.find("redirect_uris") == std::string::npos) {
      EXPECT_EQ(Config(), c.file) << c.label;
    }
  }
}

// The spaces before the trailing comment are part of the check: the output must equal the file
// byte for byte, which parsing and writing it again need not give. The tokens are expected in the
// output here.
TEST_F(ConfigTest, RawPrintsTheFileAsStored) {
  const std::string stored = "# my settings\nserver: " + server_ +
                             "   # trailing comment\ncredential:\n  access_token: the-access\n  expiry: \"0\"\n"
                             "  refresh_token: the-refresh\n";
  WriteConfig(stored);
  Outcome o = Veltrane({"config", "--raw"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, stored);
}

// A lone "---" at the end of the file opens no second document: the file
// loads, and a rewrite keeps everything that was in it.
TEST_F(ConfigTest, AnEmptyDocumentAtTheEndIsNoSecondDocument) {
  // The endings are a marker with and without its newline, two markers in a row, and a marker with
  // a trailing space followed by the "..." end marker.
  for (const std::string end : {"---\n", "---", "---\n---\n", "--- \n...\n"}) {
    const std::string stored = "# my settings\nserver: " + server_ + "\n" + end;
    WriteConfig(stored);
    Outcome o = Veltrane({"config", "-o", "json"});
    EXPECT_EQ(o.status, 0) << end << ": " << o.err;
    // The extra marker must not cause so much as a warning.
    EXPECT_EQ(o.err, "") << end;
    EXPECT_NE(o.out.find(server_), std::string::npos) << end << ": " << o.out;
    // Looks only for the comment and the server line, so the markers after them may change in a
    // rewrite.
    EXPECT_NE(Config().find("# my settings\nserver: " + server_ + "\n"), std::string::npos) << Config();
  }
  // The counterpart: once the second document has content, the file is refused with status 1 and a
  // message that says why.
  WriteConfig("server: " + server_ + "\n---\nserver: https://other.example/\n");
  Outcome o = Veltrane({"config", "-o", "json"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("holds more than one YAML document"), std::string::npos) << o.err;
}

// A file without a configuration (empty, comments only, a lone "---")
// survives the commands that rewrite the file; signing out of it changes
// nothing either.
TEST_F(ConfigTest, AFileWithoutAConfigurationSurvivesARewrite) {
  for (const std::string stored : {"", "# my settings\n# to come\n", "---\n", "--- # later\n"}) {
    // Four files by two commands make eight runs. The file is written anew before each, so what
    // `version` does to it cannot affect the `logout` run.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"version"}, {"logout"}}) {
      WriteConfig(stored);
      Outcome o = Veltrane(args);
      EXPECT_EQ(o.status, 0) << stored << " " << args[0] << ": " << o.err;
      EXPECT_EQ(Config(), stored) << args[0];
    }
  }
}

// Reads one stored file twice: first for the token's claims, then for the discovery documents that
// --all adds.
TEST_F(ConfigTest, DecodedClaimsAndTheDiscoveryDocuments) {
  // {"alg":"RS256"} . {"sub":"user-1"} . signature
  WriteConfig("server: " + server_ + "\n" + Documents() +
              "credential:\n  access_token: eyQaoUjfSbNXDvK3KjS7.eyJzdWIiOiJ1c2VyLTEifQ.c2ln\n  expiry: \"0\"\n");
  Outcome claims = Veltrane({"config", "--decode-jwt", "-o", "json"});
  EXPECT_EQ(claims.status, 0) << claims.err;
  // The closing brace directly after "sub" shows that the claims replace the credential: expiry is
  // not printed beside them.
  EXPECT_NE(claims.out.find("\"credential\": {\n    \"sub\": \"user-1\"\n  }"), std::string::npos) << claims.out;
  // A JSON object that opens with a quoted lowercase key starts with "eyJ" in base64url, so this
  // one search covers both the header and the payload of the token.
  EXPECT_EQ(claims.out.find("eyJ"), std::string::npos) << claims.out;
  // The client document only with --all.
  EXPECT_EQ(claims.out.find("software_id"), std::string::npos) << claims.out;
  Outcome all = Veltrane({"config", "--all"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_NE(all.out.find("client:\n  redirect_uris:\n  - " + callback_ + "\n"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("\n  software_id: veltrane-cli\n  iss: " + server_ + "\n"), std::string::npos) << all.out;
}

}  // namespace
}  // namespace veltrane::command
