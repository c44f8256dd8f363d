// login and logout end to end: the built program against the fake
// authorisation server on loopback, with a stand-in browser opener.
#include "pkg/command/login.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "ambrell/pkg/veltrane/client_token.h"
#include "pkg/command/built_program_test.h"
#include "platform/http/server.h"
#include "platform/url/values.h"

namespace veltrane::command {
namespace {

using testing::BuiltProgram;
using testing::Outcome;

// The parse status is dropped on purpose: a malformed text shows up as failed expectations on the
// fields the tests read.
platform::url::Values Form(const std::string& text) {
  platform::url::Values v;
  (void)platform::url::ParseQueryInto(text, v);
  return v;
}

// Without a '?' find gives npos, and npos + 1 wraps to 0, so the whole URL is returned.
std::string Query(const std::string& url) { return url.substr(url.find('?') + 1); }

TEST(LoginServerTest, AliasesNameTheBuiltInEnvironments) {
  struct Case {
    std::string_view argument, server;
  };
  // The mixed-case rows show that the comparison ignores case, and production2 that an alias must
  // match as a whole, not as a prefix.
  const Case cases[] = {
      {"", "https://api.veltrane.example/"},
      {"prod", "https://api.veltrane.example/"},
      {"Production", "https://api.veltrane.example/"},
      {"STAGING", "https://api.staging.veltrane.example/"},
      {"stage", "https://api.staging.veltrane.example/"},
      {"dev", "https://api.dev.veltrane.example/"},
      {"Dev-1", "https://api.dev.veltrane.example/"},
      {"dev1", "https://api.dev.veltrane.example/"},
      {"development", "https://api.dev.veltrane.example/"},
      // Anything else is the server itself, in its own letter case.
      {"https://API.Example.com/Base", "https://API.Example.com/Base"},
      {"production2", "production2"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoginServer(c.argument), c.server) << c.argument;
}

class LoginTest : public BuiltProgram {};

TEST_F(LoginTest, BrowserSignInWithPKCEEndToEnd) {
  // The leading comment line is there to be found again at the end, as proof that the sign-in
  // edits the file rather than rewriting it from scratch.
  WriteConfig("# signed in before\nserver: " + server_ + "\n" + Documents());
  Outcome o = Veltrane({"login", server_}, {"OPENER_MODE=follow"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  // Keeps the first opened URL only. The message below is built from it, so the address printed
  // and the address opened have to be the same.
  const std::string url = Opened().substr(0, Opened().find('\n'));
  EXPECT_TRUE(o.err.starts_with("Opening your default browser to visit:\n\n\t" + url + "\n\n")) << o.err;
  // The first newline belongs to the AuthorizeSuccess template, the second is the one RunLogin
  // writes after every sign-in.
  EXPECT_TRUE(o.err.ends_with("You are now logged in.\n\n")) << o.err;

  // The authorisation URL: PKCE S256, the callback, the audience and the
  // scopes the tree declares.
  platform::url::Values q = Form(Query(url));
  EXPECT_TRUE(url.starts_with(fake_.URL() + "/authorize?")) << url;
  EXPECT_EQ(q.Get("response_type"), "code");
  EXPECT_EQ(q.Get("client_id"), "veltrane-cli");
  EXPECT_EQ(q.Get("redirect_uri"), callback_);
  EXPECT_EQ(q.Get("code_challenge_method"), "S256");
  // S256 hashes to 32 bytes, which are 256 bits; at 6 bits a character, base64url without padding
  // needs 43 characters.
  EXPECT_EQ(q.Get("code_challenge").size(), 43u);
  EXPECT_EQ(q.Get("state").size(), 22u);
  EXPECT_EQ(q.Get("audience"), server_);
  // Searched for rather than compared, since the scope parameter can hold several scopes. This one
  // comes from the Scope annotation of the login command.
  EXPECT_NE(q.Get("scope").find("offline_access"), std::string::npos) << q.Get("scope");

  // The fake checks the verifier against the challenge; the exchange sends
  // no secret.
  auto exchanges = RequestsTo("POST", "/oauth/token");
  // Has to be an ASSERT, because the next line indexes the first element.
  ASSERT_EQ(exchanges.size(), 1u);
  platform::url::Values form = Form(exchanges[0].body);
  EXPECT_EQ(form.Get("grant_type"), "authorization_code");
  // 43 characters is the shortest verifier that PKCE allows.
  EXPECT_EQ(form.Get("code_verifier").size(), 43u);
  EXPECT_FALSE(form.Has("client_secret"));

  // Server and credential are written together, the rest of the file kept.
  const std::string config = Config();
  EXPECT_TRUE(config.starts_with("# signed in before\nserver: " + server_ + "\n")) << config;
  EXPECT_NE(config.find("  access_token: access-veltrane-cli-"), std::string::npos) << config;
  EXPECT_NE(config.find("  refresh_token: refresh-veltrane-cli-"), std::string::npos) << config;
}

// Every way a browser sign-in can fail ends login with status 1 and its
// error, and leaves the configuration file byte for byte as it was.
TEST_F(LoginTest, FailedSignInsLeaveTheFileAsItWas) {
  // Appended after the documents in each case, so that a failed sign-in has an existing credential
  // it could damage.
  const std::string before_credential =
      "credential:\n  access_token: old-access\n  expiry: \"0\"\n  refresh_token: old-refresh\n";
  // The error is searched for as a substring of standard error. callback_taken comes last with a
  // default, so that only the case that needs it has to name it.
  struct Case {
    const char* label;
    std::string mode;
    std::string documents;  // "" for the working ones
    std::string error;
    bool browser_told;  // "AuthorizeFailure" shown
    bool callback_taken = false;
  };
  const std::string fake = fake_.URL();
  const Case cases[] = {
      {"forged state", "forge-state", "", "Error: CSRF state mismatch\n", true},
      {"error from the server", "server-error", "", "Error: the user said no\n", true},
      {"failed exchange", "bad-code", "", "invalid_grant", true},
      {"plain http authorisation endpoint", "follow",
       Documents("  authorization_endpoint: http://auth.example.com/authorize\n  token_endpoint: " + fake +
                 "/oauth/token\n"),
       "authorization endpoint", false},
      {"redirect URI off this machine", "follow", "", "only on a loopback address", false},
      // The system's reason comes with the address.
      {"callback port taken", "follow", "",
       "Error: loopback server: cannot bind " + callback_.substr(7, callback_.size() - 8) +
           ": address already in use\n",
       false, true},
  };
  for (const Case& c : cases) {
    std::string documents = c.documents.empty() ? Documents() : c.documents;
    if (std::string(c.label) == "redirect URI off this machine") {
      documents.replace(documents.find(callback_), callback_.size(), "http://192.0.2.1:8085/");
    }
    const std::string before = "server: https://old.example.com/\n" + documents + before_credential;
    WriteConfig(before);
    // Clears what the previous case's browser left behind; otherwise the check at the end of the
    // loop would see an old file. Removing a missing file is no error.
    std::filesystem::remove(home_ / "opened");
    std::optional<platform::http::LoopbackServer> squatter;
    if (c.callback_taken) {
      // Takes the callback port before the program can. The port is what follows the last colon,
      // and stoi stops at the slash: "8085/" gives 8085.
      squatter.emplace(platform::http::ServerOptions{.port = std::stoi(callback_.substr(callback_.rfind(':') + 1))});
      // Start returns an error value that is false on success, hence ASSERT_FALSE for a server
      // that must be running.
      ASSERT_FALSE(squatter->Start());
    }
    Outcome o = Veltrane({"login", server_}, {"OPENER_MODE=" + c.mode});
    // Frees the port as soon as the program has ended, so that a case added after this one could
    // listen on it again.
    squatter.reset();
    EXPECT_EQ(o.status, 1) << c.label << "\n" << o.err;
    EXPECT_NE(o.err.find(c.error), std::string::npos) << c.label << "\n" << o.err;
    // Compares two booleans, so the case fails both when the message is missing and when it
    // appears although no browser sign-in was begun.
    EXPECT_EQ(o.err.find("An error occurred, please try again.\n") != std::string::npos, c.browser_told)
        << c.label << "\n"
        << o.err;
    EXPECT_EQ(o.err.find("You are now logged in."), std::string::npos) << c.label;
    // RunLogin sets the server before it signs in, so this also shows that a failed sign-in does
    // not leave the new server in the file.
    EXPECT_EQ(Config(), before) << c.label;
    if (!c.browser_told) {
      EXPECT_FALSE(std::filesystem::exists(home_ / "opened")) << c.label << ": browser opened";
    }
  }
}

TEST_F(LoginTest, DeviceSignInPollsThroughPendingAndSlowDown) {
  // The expected texts stop at "USER-", since only that prefix of the user code is known here.
  struct Case {
    std::string flag;
    std::string presented;
  };
  const Case cases[] = {
      {"--url", "Go to the following link in your browser:\n\n\t" + fake_.URL() +
                    "/activate\n\nEnter verification code:\n\n\tUSER-"},
      // With both flags the QR form wins.
      {"--qr", "\n\nYour verification code is:\n\n\tUSER-"},
  };
  for (const Case& c : cases) {
    WriteConfig("server: " + server_ + "\n" + Documents());
    // The fake server lives through both cases, and the request counts below are meant for one
    // case alone.
    fake_.ForgetRequests();
    // The clock runs around the whole program, so start-up time is included and only a lower bound
    // can be checked.
    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> args = {"login", server_, c.flag};
    if (c.flag == "--qr") args.push_back("--url");
    Outcome o = Veltrane(args);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find(c.presented), std::string::npos) << o.err;
    EXPECT_TRUE(o.err.ends_with("You are now logged in.\n\n")) << o.err;
    if (c.flag == "--qr") {
      // Drawn in terminal cells, then the fallback address.
      EXPECT_NE(o.err.find("\033[40m  \033[0m"), std::string::npos) << o.err;
      EXPECT_NE(
          o.err.find("If you are having problems scanning, use your browser to visit: " + fake_.URL() + "/activate\n"),
          std::string::npos)
          << o.err;
    }
    // Pending, slow_down (the wait grows by five seconds), then the token.
    auto polls = RequestsTo("POST", "/oauth/token");
    // Three requests mean that neither of the first two answers ended the sign-in and that polling
    // stopped once the token came.
    ASSERT_EQ(polls.size(), 3u) << c.flag;
    // The five seconds added by slow_down do not reach seven on their own, so the ordinary wait
    // between polls has to be kept as well.
    EXPECT_GE(took, std::chrono::seconds(7)) << c.flag;
    for (const auto& p : polls) {
      platform::url::Values form = Form(p.body);
      EXPECT_EQ(form.Get("grant_type"), "urn:ietf:params:oauth:grant-type:device_code");
      EXPECT_EQ(form.Get("client_id"), "veltrane-cli");
      // The audience is sent once, with the request for the device code that is checked below, and
      // is not repeated while polling.
      EXPECT_FALSE(form.Has("audience"));
    }
    auto asked = RequestsTo("POST", "/oauth/device/code");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(Form(asked[0].body).Get("audience"), server_);
    EXPECT_NE(Config().find("  access_token: access-veltrane-cli-"), std::string::npos) << Config();
  }
}

TEST_F(LoginTest, DeviceSignInStopsWhenTheCodeExpires) {
  // The lifetime is set through a free function and not through the fixture, so it would carry
  // over into later tests. The destructor puts it back however this test ends.
  struct Restore {
    ~Restore() { tests::fakes::service::SetDeviceCodeLifetime(std::chrono::seconds(0)); }
  } restore;
  tests::fakes::service::SetDeviceCodeLifetime(std::chrono::seconds(1));
  const std::string before = "server: " + server_ + "\n" + Documents();
  WriteConfig(before);
  Outcome o = Veltrane({"login", server_, "--url"});
  EXPECT_EQ(o.status, 1);
  // The message is matched in two pieces, because the rest of the user code stands between them
  // and is not known here.
  EXPECT_NE(o.err.find("Error: device: the code USER-"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find(" expired after 1 seconds before the sign-in was approved\n"), std::string::npos) << o.err;
  // With a lifetime of one second there is room for one poll at most; none at all is accepted too,
  // as the code may expire before the first.
  EXPECT_LE(RequestsTo("POST", "/oauth/token").size(), 1u);
  EXPECT_EQ(Config(), before);
}

// Signing in to another server replaces the old server's credential; the
// old token is sent nowhere.
TEST_F(LoginTest, ChangingTheServerReplacesTheCredential) {
  // Both old tokens start with "old-", so one search below covers the two of them. The old
  // server's name has a dot there and is covered by the check on the first line instead.
  WriteConfig("server: https://old.example.com/\n" + Documents() +
              "credential:\n  access_token: old-access\n  expiry: \"0\"\n  refresh_token: old-refresh\n");
  Outcome o = Veltrane({"login", server_}, {"OPENER_MODE=follow"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string config = Config();
  EXPECT_TRUE(config.starts_with("server: " + server_ + "\n")) << config;
  EXPECT_EQ(config.find("old-"), std::string::npos) << config;
  // Looks at each request the new server received, whatever its path, because the old token could
  // slip into any step of the sign-in.
  for (const auto& r : fake_.Requests())
    EXPECT_EQ(r.header.Get("Authorization").find("old-access"), std::string::npos) << r.target;
}

// The built-in environments come with their documents, so the sign-in goes
// straight to their authorisation servers (which do not resolve here).
TEST_F(LoginTest, TheArgumentChoosesTheEnvironment) {
  struct Case {
    std::vector<std::string> args;
    std::string reached;
  };
  // The expected text includes the quotes around the URL as the error prints it, so the address
  // has to match from its scheme to the end of its path.
  const Case cases[] = {
      // Production even though the file names another server.
      {{"login", "--url"}, "\"https://auth.veltrane.example/oauth/device/code\""},
      {{"login", "STAGING", "--url"}, "\"https://auth.staging.veltrane.example/oauth/device/code\""},
      {{"login", "dev-1", "--url"}, "\"https://auth.dev.veltrane.example/oauth/device/code\""},
  };
  for (const Case& c : cases) {
    const std::string before = "server: " + server_ + "\n";
    WriteConfig(before);
    Outcome o = Veltrane(c.args);
    // Failure is the expected outcome here: the error names the address that was tried, and that
    // is how the test learns which environment was chosen.
    EXPECT_EQ(o.status, 1) << c.reached;
    EXPECT_NE(o.err.find(c.reached), std::string::npos) << o.err;
    EXPECT_EQ(Config(), before);
  }
  // The file names the fake server, so a single request to it would mean that the configured
  // server was used in place of the argument's.
  EXPECT_EQ(fake_.RequestCount(), 0u);
}

TEST_F(LoginTest, RefusalsBeforeAnySignIn) {
  // A client token carries the client ID and secret inside one value. It is a second way to supply
  // client credentials, besides the two environment variables, and login and logout have to refuse
  // both.
  ambrell::veltrane::ClientClaims claims{.server = server_, .issuer = server_, .client_id = "ci", .client_secret = "s"};
  auto client_token = ambrell::veltrane::EncodeClientToken(claims, ambrell::veltrane::BuiltInClientTokenKey());
  // The cases below dereference client_token, so the test has to stop here if encoding failed.
  ASSERT_TRUE(client_token) << client_token.error().Message();
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string err;
  };
  // LoginServer passes "not a url" on unchanged, so its refusal comes from a later step, while two
  // arguments are refused by MaximumNArgs before RunLogin starts. For logout a client ID without a
  // secret is already enough to be refused.
  const Case cases[] = {
      {{"login", "not a url"}, {}, "Error: server must be an absolute URL\n"},
      {{"login", "a", "b"}, {}, "Error: accepts at most 1 arg(s), received 2\n"},
      {{"login", server_},
       {"VELTRANE_CLIENT_ID=ci", "VELTRANE_CLIENT_SECRET=s"},
       "Error: login is unavailable when using client credentials\n"},
      {{"logout"}, {"VELTRANE_CLIENT_ID=ci"}, "Error: logout is unavailable when using client credentials\n"},
      {{"login", server_},
       {"VELTRANE_TOKEN=" + *client_token},
       "Error: login is unavailable when using client credentials\n"},
      {{"logout"}, {"VELTRANE_TOKEN=" + *client_token}, "Error: logout is unavailable when using client credentials\n"},
  };
  for (const Case& c : cases) {
    // A complete, usable-looking configuration with a stored credential, so that the refusal
    // cannot be put down to something missing from the file.
    const std::string before = "server: " + server_ + "\n" + Documents() +
                               "credential:\n  access_token: a\n  expiry: \"0\"\n  refresh_token: r\n";
    WriteConfig(before);
    fake_.ForgetRequests();
    Outcome o = Veltrane(c.args, c.env);
    EXPECT_EQ(o.status, 1) << c.args[1];
    // Only the start is compared, which leaves room for further output after the error line.
    EXPECT_TRUE(o.err.starts_with(c.err)) << o.err;
    EXPECT_EQ(fake_.RequestCount(), 0u) << c.err;
    EXPECT_EQ(Config(), before) << c.err;
    EXPECT_FALSE(std::filesystem::exists(home_ / "opened"));
  }
}

class LogoutTest : public BuiltProgram {};

TEST_F(LogoutTest, RevokesTheRefreshTokenAndForgetsServerAndCredential) {
  WriteConfig("server: " + server_ + "\n" + Documents() +
              "credential:\n  access_token: a\n  expiry: \"0\"\n  refresh_token: the-refresh\n");
  Outcome o = Veltrane({"logout"});
  ASSERT_EQ(o.status, 0) << o.err;
  // Compared in full: unlike login, logout adds no empty line after its message.
  EXPECT_EQ(o.err, "Revoked refresh token.\n");
  auto revoked = RequestsTo("POST", "/oauth/revoke");
  ASSERT_EQ(revoked.size(), 1u);
  // The exact body shows that the refresh token is what gets revoked, not the access token "a",
  // and that the JSON ends with a newline.
  EXPECT_EQ(revoked[0].body, R"({"client_id":"veltrane-cli","token":"the-refresh"})"
                             "\n");
  EXPECT_EQ(revoked[0].header.Get("Content-Type"), "application/json");
  EXPECT_EQ(revoked[0].header.Get("Accept"), "application/json");
  const std::string config = Config();
  // The server line stood first in the file, so starting with the client section shows that it is
  // gone.
  EXPECT_TRUE(config.starts_with("client:\n")) << config;
  EXPECT_EQ(config.find("credential"), std::string::npos) << config;
  // The newline in the pattern limits the search to keys at the start of a line; an indented
  // server key within the documents would not count.
  EXPECT_EQ(config.find("\nserver:"), std::string::npos) << config;

  // Without a refresh token there is nothing to revoke: both sections go,
  // silently.
  WriteConfig("server: " + server_ + "\n" + Documents() + "credential:\n  access_token: a\n  expiry: \"0\"\n");
  // Without this the revocation of the first logout would still be counted below.
  fake_.ForgetRequests();
  o = Veltrane({"logout"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(fake_.RequestCount(), 0u);
  EXPECT_TRUE(Config().starts_with("client:\n")) << Config();
  EXPECT_EQ(Config().find("credential"), std::string::npos) << Config();
}

TEST_F(LogoutTest, AFailedRevocationRemovesNothing) {
  // revocation_endpoint is put into the documents of the case; refused_by_service makes the fake
  // server answer that request with status 500.
  struct Case {
    const char* label;
    std::string revocation_endpoint;
    bool refused_by_service;
    std::string error;
  };
  const Case cases[] = {
      // The refresh token is a secret: never over plain http off this machine.
      {"plain http elsewhere", "http://revoke.example.com/oauth/revoke", false, "https"},
      {"service refusal", fake_.URL() + "/oauth/revoke", true, "Error: injected fault"},
  };
  for (const Case& c : cases) {
    std::string documents = Documents();
    // The 13 is the length of "/oauth/revoke", so the old endpoint is replaced as a whole. In the
    // second case the new text equals the old one and the documents stay as they are.
    documents.replace(documents.find(fake_.URL() + "/oauth/revoke"), fake_.URL().size() + 13, c.revocation_endpoint);
    const std::string before = "server: " + server_ + "\n" + documents +
                               "credential:\n  access_token: a\n  expiry: \"0\"\n  refresh_token: the-refresh\n";
    WriteConfig(before);
    // Faults stay with the fake server between cases, so each case starts without any and adds
    // only its own.
    fake_.ClearFaults();
    if (c.refused_by_service) fake_.AddFault({.method = "POST", .path = "/oauth/revoke", .status = 500});
    Outcome o = Veltrane({"logout"});
    EXPECT_EQ(o.status, 1) << c.label;
    EXPECT_NE(o.err.find(c.error), std::string::npos) << c.label << ": " << o.err;
    EXPECT_EQ(o.err.find("Revoked"), std::string::npos) << c.label;
    // Holds because logout clears the server only after the revocation succeeded; the refresh
    // token therefore stays available for another attempt.
    EXPECT_EQ(Config(), before) << c.label;
  }
}

}  // namespace
}  // namespace veltrane::command
