// whoami through the built program, with a stored token that the fake's
// documents describe, so that nothing needs refreshing.
#include "pkg/command/whoami.h"

#include <gtest/gtest.h>

#include "pkg/command/built_program_test.h"
#include "platform/core/base_encoding.h"

namespace veltrane::command {
namespace {

using testing::BuiltProgram;
using testing::Outcome;

// JWT segments are base64 in the URL alphabet without padding, hence the raw encoding.
std::string Segment(std::string_view json) { return platform::core::Base64Encoding::RawURL().Encode(json); }

// Signed with no key at all: the claims are shown, never trusted.
std::string Token(std::string_view alg) {
  // Joins header, payload and a fixed third part with dots, since the decoder asks for three
  // parts. The algorithm is a parameter so that a test can name one the decoder refuses.
  return Segment(R"({"alg":")" + std::string(alg) + R"(","typ":"JWT"})") + "." +
         Segment(
             R"({"iss":"https://auth.example.com/","sub":"user-1","https://veltrane.example/claims/tenant":"acme"})") +
         ".c2lnbmF0dXJl";
}

class WhoAmITest : public BuiltProgram {
 protected:
  // The token goes unquoted into the document, which suits JWT text: letters, digits, '-', '_' and
  // dots.
  void Store(const std::string& access_token) {
    WriteConfig("server: " + server_ + "\n" + Documents() + "credential:\n  access_token: " + access_token +
                "\n  expiry: \"0\"\n  refresh_token: r\n");
  }
};

TEST_F(WhoAmITest, PrintsTheTokensOwnerOrTheTokenItself) {
  const std::string token = Token("RS256");
  Store(token);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The templates for the bare token and the header end without a newline, so those outputs must
  // match to the last character; the summary and the claims end with one.
  const Case cases[] = {
      {{"whoami"}, "Issuer:  https://auth.example.com/\nSubject: user-1\nTenant:  acme\n"},
      {{"whoami", "--token"}, token},
      {{"whoami", "-H"}, "Authorization: bearer " + token},
      {{"whoami", "--header"}, "Authorization: bearer " + token},
      {{"whoami", "--decode-jwt"},
       "{\n  \"access_token\": \"" + token +
           "\",\n  \"https://veltrane.example/claims/tenant\": \"acme\",\n  \"iss\": \"https://auth.example.com/\",\n"
           "  \"sub\": \"user-1\"\n}\n"},
      // The token flag wins over the others.
      {{"whoami", "--header", "--token"}, token},
  };
  for (const Case& c : cases) {
    Outcome o = Veltrane(c.args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, c.out) << c.args.back();
    EXPECT_EQ(o.err, "");
  }
  // The service was never asked anything: the claims come from the token.
  EXPECT_EQ(fake_.RequestCount(), 0u);
}

TEST_F(WhoAmITest, TokensThatAreNoRS256JWTFail) {
  struct Case {
    const char* label;
    std::vector<std::string> env;
    std::string stored;  // "" for no credential
    std::string err;
  };
  // plain-token holds no dots and so counts as one part instead of three. The HS256 token has its
  // three parts and is refused for the algorithm its header names. With no credential the error
  // comes before decoding starts.
  const Case cases[] = {
      {"static token that is no JWT",
       {"VELTRANE_TOKEN=plain-token"},
       "",
       "Error: jwt: compact serialization must have three parts\n"},
      {"another algorithm",
       {},
       Token("HS256"),
       "Error: jwt: unexpected signature algorithm \"HS256\"; expected RS256\n"},
      {"no credential", {}, "", "Error: missing authorization, try running `veltrane login`\n"},
  };
  for (const Case& c : cases) {
    // Without a stored credential the token can come only from the case's environment, so the
    // first case shows that VELTRANE_TOKEN alone reaches the decoder.
    if (c.stored.empty())
      WriteConfig("server: " + server_ + "\n" + Documents());
    else
      Store(c.stored);
    Outcome o = Veltrane({"whoami"}, c.env);
    EXPECT_EQ(o.status, 1) << c.label;
    EXPECT_EQ(o.out, "") << c.label;
    EXPECT_EQ(o.err, c.err) << c.label;
  }
}

}  // namespace
}  // namespace veltrane::command
