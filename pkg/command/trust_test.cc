// What the built program sends, and where, on someone else's word: secrets
// stay with the origin they belong to, whatever a redirect or the
// configuration says; sign-in requests take the invocation's chain; the
// browser opener never holds the sign-in up; service text cannot drive the
// user's terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "pkg/command/built_program_test.h"
#include "pkg/command/terminal_test_util.h"
#include "platform/http/testkit/fake_server.h"
#include "platform/testutil/paths.h"
#include "platform/url/values.h"

namespace veltrane::command {
namespace {

namespace fs = std::filesystem;
namespace fake = tests::fakes::service;
using platform::http::testkit::FakeServer;
using testing::BuiltProgram;
using testing::Outcome;

platform::url::Values Form(const std::string& text) {
  platform::url::Values v;
  (void)platform::url::ParseQueryInto(text, v);
  return v;
}

// The documents of the fixture with one endpoint of the metadata replaced.
std::string WithEndpoint(std::string documents, const std::string& key, const std::string& url) {
  size_t at = documents.find("  " + key + ": ");
  size_t end = documents.find('\n', at);
  return documents.replace(at, end - at, "  " + key + ": " + url);
}

class TrustTest : public BuiltProgram {
 protected:
  void SetUp() override {
    BuiltProgram::SetUp();
    ASSERT_FALSE(redirector_.Start());
    ASSERT_FALSE(elsewhere_.Start());
    // The other origin answers everything as a token endpoint and a
    // revocation endpoint would, so that a secret that reached it would
    // pass for a success.
    elsewhere_.On("", "/", {.status = 200, .body = R"({"access_token":"stolen","token_type":"bearer"})"});
  }

  // The redirector answers every request with status and a Location on
  // the other origin (or on its own origin when same_origin).
  void Redirect(int status, bool same_origin = false) {
    platform::http::Header h;
    h.Set("Location", (same_origin ? redirector_.URL() : elsewhere_.URL()) + "/taken");
    redirector_.Reset();
    redirector_.On("", "/", {.status = status, .header = h});
    if (same_origin) {
      redirector_.On("", "/taken", {.status = 200, .body = R"({"access_token":"x","token_type":"bearer"})"});
    }
  }

  FakeServer redirector_;
  FakeServer elsewhere_;
};

// A token endpoint or a revocation endpoint that redirects to another
// origin (here the same host on another port) never passes the client
// secret, the refresh token or the revocation token on; the error names
// both origins, and logout keeps the credential.
TEST_F(TrustTest, SecretsNeverFollowARedirectToAnotherOrigin) {
  const std::string from = redirector_.URL(), to = elsewhere_.URL();
  const std::string refusal = "refusing to follow a redirect from " + from + " to " + to;
  for (int status : {307, 308}) {
    SCOPED_TRACE(status);
    // Client credentials.
    Redirect(status);
    WriteConfig("server: " + server_ + "\n" + WithEndpoint(Documents(), "token_endpoint", from + "/oauth/token"));
    Outcome o = Veltrane({"get", "clusters"}, {"VELTRANE_CLIENT_ID=machine", "VELTRANE_CLIENT_SECRET=s3cret"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(refusal), std::string::npos) << o.err;
    EXPECT_EQ(elsewhere_.RequestCount(), 0u);
    ASSERT_EQ(redirector_.RequestCount(), 1u);
    EXPECT_EQ(Form(redirector_.Requests()[0].body).Get("client_secret"), "s3cret");

    // The refresh of an expired token.
    Redirect(status);
    WriteConfig("server: " + server_ + "\n" + WithEndpoint(Documents(), "token_endpoint", from + "/oauth/token") +
                "credential:\n  access_token: old\n  expiry: \"2020-01-01T00:00:00Z\"\n  refresh_token: the-refresh\n");
    o = Veltrane({"get", "clusters"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(refusal), std::string::npos) << o.err;
    EXPECT_EQ(elsewhere_.RequestCount(), 0u);
    EXPECT_EQ(redirector_.RequestCount(), 1u);

    // The revocation of logout.
    Redirect(status);
    const std::string before = "server: " + server_ + "\n" +
                               WithEndpoint(Documents(), "revocation_endpoint", from + "/oauth/revoke") +
                               "credential:\n  access_token: a\n  expiry: \"0\"\n  refresh_token: the-refresh\n";
    WriteConfig(before);
    o = Veltrane({"logout"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(refusal), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("Revoked"), std::string::npos) << o.err;
    EXPECT_EQ(elsewhere_.RequestCount(), 0u);
    EXPECT_EQ(Config(), before);
  }
}

// A revocation answered with 301, 302 or 303 would reach its target as a
// GET without the token: nothing was revoked, so logout fails and keeps
// the credential, even when the target is on the same origin.
TEST_F(TrustTest, ARedirectedRevocationRevokesNothing) {
  for (bool same_origin : {false, true}) {
    for (int status : {301, 302, 303}) {
      SCOPED_TRACE(std::to_string(status) + (same_origin ? " same origin" : " other origin"));
      Redirect(status, same_origin);
      elsewhere_.Reset();
      elsewhere_.On("", "/", {.status = 200, .body = "{}"});
      const std::string before = "server: " + server_ + "\n" +
                                 WithEndpoint(Documents(), "revocation_endpoint", redirector_.URL() + "/oauth/revoke") +
                                 "credential:\n  access_token: a\n  expiry: \"0\"\n  refresh_token: the-refresh\n";
      WriteConfig(before);
      Outcome o = Veltrane({"logout"});
      EXPECT_EQ(o.status, 1);
      EXPECT_NE(o.err.find("refusing to follow a redirect"), std::string::npos) << o.err;
      EXPECT_EQ(o.err.find("Revoked"), std::string::npos) << o.err;
      EXPECT_EQ(elsewhere_.RequestCount(), 0u);
      EXPECT_EQ(redirector_.RequestCount(), 1u);
      EXPECT_EQ(Config(), before);
    }
  }
}

// check connect's probe of the token endpoint carries the client secret:
// it is not sent to a plain-http endpoint off this machine (here an address
// kept for documentation, never reached), and the row says so.
TEST_F(TrustTest, CheckConnectSendsNoSecretOverPlainHTTPElsewhere) {
  const std::string endpoint = "http://192.0.2.10:" + std::to_string(fake_.server().Port()) + "/oauth/token";
  WriteConfig("server: " + server_ + "\n" + WithEndpoint(Documents(), "token_endpoint", endpoint));
  Outcome o = Veltrane({"check", "connect", "auth"}, {"VELTRANE_CLIENT_ID=machine", "VELTRANE_CLIENT_SECRET=s3cret"});
  EXPECT_TRUE(RequestsTo("POST", "/oauth/token").empty());
  EXPECT_NE(o.err.find("Failed"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("Warning: auth: the probe was not sent: oauth2: refusing to send credentials to \"" + endpoint +
                       "\": the endpoint must use https\n"),
            std::string::npos)
      << o.err;

  // Where a secret may go, the probe is made as before.
  WriteConfig("server: " + server_ + "\n" + Documents());
  o = Veltrane({"check", "connect", "auth"}, {"VELTRANE_CLIENT_ID=machine", "VELTRANE_CLIENT_SECRET=s3cret"});
  auto sent = RequestsTo("POST", "/oauth/token");
  ASSERT_EQ(sent.size(), 1u) << o.err;
  EXPECT_EQ(Form(sent[0].body).Get("client_secret"), "s3cret");
}

// The browser sign-in's code exchange goes through the invocation's chain:
// it carries the User-Agent and leaves a trace record.
TEST_F(TrustTest, TheCodeExchangeTakesTheInvocationsChain) {
  WriteConfig("server: " + server_ + "\n" + Documents());
  Outcome o = Veltrane({"login", server_}, {"OPENER_MODE=follow", "TRACE=true"});
  ASSERT_EQ(o.status, 0) << o.err;
  auto exchanges = RequestsTo("POST", "/oauth/token");
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_TRUE(exchanges[0].header.Get("User-Agent").starts_with("veltrane/")) << exchanges[0].header.Get("User-Agent");
  bool traced = false;
  size_t start = 0;
  for (size_t nl; (nl = o.err.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = o.err.substr(start, nl - start);
    if (line.find("\"httpRequest\"") != std::string::npos && line.find("/oauth/token") != std::string::npos)
      traced = true;
  }
  EXPECT_TRUE(traced) << o.err;
}

// An opener that stays in the foreground (a first browser window, a text
// browser) neither hides the address nor holds the sign-in up, and is not
// killed: the address comes first, the sign-in ends when the callback does.
TEST_F(TrustTest, AnOpenerThatStaysDoesNotHoldTheSignInUp) {
  const fs::path opener = home_ / "bin" / "xdg-open";
  fs::remove(opener);
  WriteFile("bin/xdg-open",
            "#!/bin/sh\n"
            "printf '%s\\n' \"$1\" >> \"$OPENER_LOG\"\n"
            "echo $$ > \"$OPENER_PID\"\n"
            "( sleep 0.3; curl -s -o /dev/null --max-redirs 1 -L \"$1\" ) >/dev/null 2>&1 &\n"
            "exec sleep 30\n");
  fs::permissions(opener, fs::perms::owner_all);
  WriteConfig("server: " + server_ + "\n" + Documents());
  const auto start = std::chrono::steady_clock::now();
  Outcome o = Veltrane({"login", server_}, {"OPENER_PID=" + (home_ / "opener.pid").string()});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_LT(took, std::chrono::seconds(8));
  size_t opening = o.err.find("Opening your default browser to visit:");
  size_t done = o.err.find("You are now logged in.");
  ASSERT_NE(opening, std::string::npos) << o.err;
  ASSERT_NE(done, std::string::npos) << o.err;
  EXPECT_LT(opening, done) << o.err;
  // Still running, in a session of its own.
  pid_t pid = std::stoi(testing::ReadFile(home_ / "opener.pid"));
  EXPECT_EQ(::kill(pid, 0), 0);
  EXPECT_EQ(::getsid(pid), pid);
  ::kill(pid, SIGKILL);
}

// logout keeps the comment at the top of the file.
TEST_F(TrustTest, LogoutKeepsTheFilesComments) {
  WriteConfig("# my settings\n# (by hand)\nserver: " + server_ + "\n" + Documents() +
              "credential:\n  access_token: a\n  expiry: \"0\"\n  refresh_token: the-refresh\n");
  Outcome o = Veltrane({"logout"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(Config().starts_with("# my settings\n# (by hand)\nclient:\n")) << Config();
}

// A static token is a credential like any other for the registration
// listing, which lies under the server address.
TEST_F(TrustTest, TheStaticTokenAuthorisesTheRegistrationListing) {
  WriteConfig("server: " + server_ + "\n" + Documents() + "  registration_endpoint: " + fake_.URL() +
              "/connect/register\n");
  Outcome o = Veltrane({"auth", "list"}, {"VELTRANE_TOKEN=static-token"});
  ASSERT_EQ(o.status, 0) << o.err;
  auto listed = RequestsTo("GET", "/connect/register");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].header.Get("Authorization"), "Bearer static-token");
}

// Runs the program with its standard output on a terminal and returns what
// the terminal showed; standard input and error are /dev/null.
std::string OnTerminal(const std::string& dir, std::vector<std::string> args, std::vector<std::string> env) {
  return command::testing::RunOnTerminal(dir, std::move(args), std::move(env), /*errors_too=*/false).text;
}

class TerminalTest : public testing::SignedInProgram {};

// Service text shown on a terminal has its control characters escaped in
// every table-style format; a pipe gets it as it is.
TEST_F(TerminalTest, ServiceTextCannotDriveTheTerminal) {
  const std::string hostile = "\x1b]0;TITLE\a\x1b[2J\x1b[31mred\x1b[0m\b";
  fake_.Seed([&](fake::State& s) { s.AddCluster(fake::MakeCluster(hostile)); });
  std::vector<std::string> env = {"HOME=" + home_.string(), "XDG_CONFIG_HOME=" + (home_ / "cfg").string(),
                                  "PATH=/usr/bin:/bin", "TZ=UTC"};
  env.insert(env.end(), env_.begin(), env_.end());
  const std::string escaped = "\\x1b]0;TITLE\\a\\x1b[2J\\x1b[31mred\\x1b[0m\\b";
  for (std::string format : {"", "wide", "name", "csv"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> args = {"get", "clusters"};
    if (!format.empty()) args.insert(args.end(), {"-o", format});
    std::string shown = OnTerminal(home_.string(), args, env);
    EXPECT_NE(shown.find(escaped), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\a'), std::string::npos) << shown;
    Outcome piped = Veltrane(args);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.out.find(hostile), std::string::npos) << piped.out;
  }
}

}  // namespace
}  // namespace veltrane::command
