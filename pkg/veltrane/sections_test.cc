/*
 * Runs the CLI's section and discovery operations against real files and a local fake server.
 * SectionsTest opens a store on a temporary file, changes it through the CLI, then compares memory
 * and the file's exact text. FetchTest counts the requests that reach the fake server to show what
 * was fetched and what was skipped. A Status is true on failure, so ASSERT_FALSE means success and
 * ASSERT_TRUE expects an error.
 */
#include "pkg/veltrane/sections.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "ambrell/pkg/oauth2/http_client.h"
#include "pkg/veltrane/cli.h"
#include "platform/http/testkit/fake_server.h"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
namespace http = platform::http;
using platform::core::Background;

const http::Header kJSON{{"Content-Type", "application/json"}};

class SectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate
    // directories.
    dir_ = fs::temp_directory_path() / ("veltrane-sections-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Opens the store on a file holding text.
  void Open(CLI& cli, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the store opens it.
    std::ofstream(dir_ / "config") << text;
    cli.config_store.ConfigFile = (dir_ / "config").string();
    platform::value::Value doc;
    ASSERT_FALSE(cli.config_store.OpenInto("veltrane", doc));
    ASSERT_FALSE(cli.DecodeConfig(doc));
  }
  // Closes the store before reading, because section changes reach the file on Close. The store
  // cannot take further changes after this.
  std::string Closed(CLI& cli) {
    EXPECT_FALSE(cli.config_store.Close());
    std::ifstream in(dir_ / "config");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
};

// The cases cover a server with and without a trailing slash, a path of its own, and a path with
// dot segments beside a port, query and fragment.
TEST(ClientMetadataURLTest, JoinsTheServerPathBelowTheDocumentPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.example.com/", "https://api.example.com/.client-metadata/veltrane"},
      {"https://api.example.com", "https://api.example.com/.client-metadata/veltrane"},
      {"https://api.example.com/base/", "https://api.example.com/.client-metadata/veltrane/base"},
      {"https://api.example.com:8443/a/../b?x=1#f", "https://api.example.com:8443/.client-metadata/veltrane/b?x=1#f"},
  };
  for (const auto& [server, want] : cases) EXPECT_EQ(ClientMetadataURL(server).value_or("<error>"), want) << server;
  EXPECT_FALSE(ClientMetadataURL("http://[bad").has_value());
}

// Follows one store through two rejected values, a change, a removal and a write after closing.
// The rejected values must leave the server in memory as it was.
TEST_F(SectionsTest, SetServer) {
  CLI cli;
  Open(cli, "server: https://old.example.com/\nother: kept\n");
  ASSERT_EQ(cli.server, "https://old.example.com/");

  platform::core::Status st = cli.SetServer("ht tp://bad");
  ASSERT_TRUE(st);
  EXPECT_TRUE(st.Message().starts_with("invalid server URL: ")) << st.Message();
  EXPECT_EQ(st.Message().find("ht tp://bad"), std::string::npos) << "the cause alone, without the input";
  st = cli.SetServer("api.example.com/x");
  ASSERT_TRUE(st);
  EXPECT_EQ(st.Message(), "server must be an absolute URL");
  EXPECT_EQ(cli.server, "https://old.example.com/");

  ASSERT_FALSE(cli.SetServer("https://new.example.com/base/"));
  EXPECT_EQ(cli.server, "https://new.example.com/base/");
  // Removes the section from the file but not the value in memory, so the two differ on purpose
  // from here on.
  ASSERT_FALSE(cli.SetServer(""));
  EXPECT_EQ(cli.server, "https://new.example.com/base/") << "the server stays for the rest of the command";
  EXPECT_EQ(Closed(cli), "other: kept\n");

  // Without an open store nothing changes.
  EXPECT_TRUE(cli.SetServer("https://third.example.com/"));
  EXPECT_EQ(cli.server, "https://new.example.com/base/");
}

// Starts from a client credential to show that saving a token replaces the whole credential rather
// than merging into it.
TEST_F(SectionsTest, SaveTokenLeavesOnlyTheTokenKind) {
  CLI cli;
  Open(cli, "credential:\n  client_id: cid\n  client_secret: csec\n");
  ASSERT_EQ(cli.credential.client_credential.client_id, "cid");
  // Sets the mark that SaveToken is expected to clear by building a fresh credential.
  cli.credential.Redact();
  ambrell::oauth2::Token t{.access_token = "at", .token_type = "Bearer", .refresh_token = "rt"};
  ASSERT_FALSE(cli.SaveToken(t));
  EXPECT_FALSE(cli.credential.client_credential.Available());
  EXPECT_FALSE(cli.credential.redacted());
  EXPECT_EQ(cli.credential.token_credential.access_token, "at");
  // The keys come out sorted, and a token without an expiry is written with expiry "0".
  EXPECT_EQ(Closed(cli),
            "credential:\n  access_token: at\n  expiry: \"0\"\n  refresh_token: rt\n  token_type: Bearer\n");
}

TEST_F(SectionsTest, SaveTokenWithoutATokenRemovesTheSectionOnly) {
  CLI cli;
  Open(cli, "server: https://api.example.com/\ncredential:\n  access_token: at\n");
  ASSERT_FALSE(cli.SaveToken(std::nullopt));
  EXPECT_EQ(cli.credential.token_credential.access_token, "at") << "memory keeps the credential";
  EXPECT_EQ(Closed(cli), "server: https://api.example.com/\n");
}

// Changes both sections in memory but expects only the credential in the file. The old server and
// the leading comment must survive, since PersistCredential rereads the file through a store of
// its own.
TEST_F(SectionsTest, PersistCredentialWritesNothingElse) {
  CLI cli;
  Open(cli, "# mine\nserver: https://api.example.com/\ncredential:\n  access_token: old\n");
  ASSERT_FALSE(cli.SetServer("https://changed.example.com/"));
  ASSERT_FALSE(cli.SaveToken(ambrell::oauth2::Token{.access_token = "new"}));
  ASSERT_FALSE(cli.PersistCredential());
  // Read directly, not through Closed, because closing the CLI's store would write the changed
  // server as well.
  std::ifstream in(dir_ / "config");
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "# mine\nserver: https://api.example.com/\ncredential:\n  access_token: new\n  expiry: \"0\"\n");
}

class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(fake_.Start()); }
  http::testkit::FakeServer fake_;
};

// The server address points at the fake server, so a client document request would show up in the
// count.
TEST_F(FetchTest, ClientDocumentAlreadyHeldSendsNothing) {
  CLI cli;
  cli.server = fake_.URL() + "/";
  cli.client.emplace();
  cli.client->issuer = "https://auth.example.com/";
  // An empty value is enough: FetchServerMetadata checks only that the optional is set.
  cli.authorization_server.emplace();
  ASSERT_FALSE(cli.FetchServerMetadata(Background()));
  EXPECT_EQ(fake_.RequestCount(), 0u);
}

// The server path /base/ joins to /.client-metadata/veltrane/base, the one path that has an answer
// here.
TEST_F(FetchTest, ClientDocumentIsFetchedThroughTheContextClient) {
  CLI cli;
  cli.server = fake_.URL() + "/base/";
  fake_.On("GET", "/.client-metadata/veltrane/base",
           {.status = 200,
            .header = kJSON,
            .body = R"({"iss":"http://127.0.0.1/","client_name":"Veltrane CLI","software_id":"sid"})"});
  // Counts the round trips made through the context's client. Together with the server's own count
  // of one, it shows that the request did not go through another client.
  int used = 0;
  auto client = std::make_shared<http::Client>();
  client->transport = std::make_shared<http::TransportFunc>([&](const http::Request& req) {
    ++used;
    return http::DefaultTransport()->RoundTrip(req);
  });
  auto ctx = ambrell::oauth2::WithHTTPClient(Background(), client);
  ASSERT_FALSE(cli.FetchServerMetadata(ctx));
  ASSERT_TRUE(cli.client.has_value());
  EXPECT_EQ(cli.client->metadata.software_id, "sid");
  EXPECT_EQ(used, 1);
  ASSERT_EQ(fake_.RequestCount(), 1u);
  EXPECT_EQ(fake_.Requests()[0].header.Get("Accept"), "application/json");
  // A non-https issuer is never fetched: the metadata holds the issuer only.
  ASSERT_TRUE(cli.authorization_server.has_value());
  EXPECT_EQ(cli.authorization_server->issuer, "http://127.0.0.1/");
  EXPECT_TRUE(cli.authorization_server->token_endpoint.empty());
}

// No answer is registered at first, so the fetch ends in a 404 and client stays empty. That
// emptiness is what lets the second call send a request again once the answer exists.
TEST_F(FetchTest, FailedFetchStoresNothingAndIsTriedAgain) {
  CLI cli;
  cli.server = fake_.URL() + "/";
  platform::core::Status st = cli.FetchClientMetadata(Background());
  ASSERT_TRUE(st);
  EXPECT_EQ(platform::core::StatusCode(st), 404);
  EXPECT_FALSE(cli.client.has_value());
  fake_.On("GET", "/.client-metadata/veltrane",
           {.status = 200, .header = kJSON, .body = R"({"iss":"https://auth.example.com/"})"});
  ASSERT_FALSE(cli.FetchClientMetadata(Background()));
  EXPECT_EQ(cli.client->issuer, "https://auth.example.com/");

  CLI bad;
  // This text fails to parse as a URL, so the error comes back before a request is made.
  bad.server = "http://[bad";
  EXPECT_TRUE(bad.FetchClientMetadata(Background()));
}

}  // namespace
}  // namespace veltrane
