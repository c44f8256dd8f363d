// check connect, check version and ping, run as the built program against
// the fake service on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pkg/command/built_program_test.h"
#include "platform/http/server.h"
#include "platform/json/reader.h"

namespace veltrane::command {
namespace {

using testing::Outcome;

// Runs the program with a configuration that names the fake service, then checks both what was
// printed and what the fake recorded: methods, paths and headers. SetUp points the server at the
// fake's root, and a test calls WriteServer again to get another reply, since the path in the
// address selects it. The version test instead passes its feed through --url, with the releases to
// list in the query. The fake keeps its record across runs within a test, so exact request counts
// hold only if the record is read or cleared before the next run.
class CheckCommandTest : public testing::BuiltProgram {
 protected:
  void SetUp() override {
    BuiltProgram::SetUp();
    WriteServer(fake_.URL() + "/");
  }

  // The server, a client document and server metadata naming the fake as
  // issuer, so that nothing is discovered and the auth probe asks the
  // issuer's well-known document.
  void WriteServer(const std::string& server) {
    // Only the server varies; the issuer stays at the fake's root. That is why the auth probe can
    // still succeed after the server has been moved to a path that answers badly.
    WriteConfig("server: " + server + "\nclient:\n  iss: " + fake_.URL() +
                "/\n  software_id: veltrane-cli\nauthorization_server:\n  issuer: " + fake_.URL() + "/\n");
  }
};

TEST_F(CheckCommandTest, ConnectProbesTheNamedServers) {
  // The callback port held here, so the local probe cannot bind it (and
  // when something else holds it the outcome is the same).
  platform::http::LoopbackServer callback({.host = "127.0.0.1", .port = 8085});
  (void)callback.Start();

  // A token is supplied so that the later check for a missing Authorization header means
  // something: the probes leave it out even when one is at hand.
  Outcome r = Veltrane({"check", "connect", "api", "auth", "local", "-o", "json"}, {"VELTRANE_TOKEN=static-token"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");  // the rows go to standard error
  auto doc = platform::json::Parse(r.err);
  ASSERT_TRUE(doc) << r.err;
  const auto& items = doc->AsMap().Find("items")->AsList();
  ASSERT_EQ(items.size(), 3u);
  std::vector<std::string> hosts;
  for (const auto& item : items) {
    const auto& m = item.AsMap();
    hosts.emplace_back(m.Find("host")->AsString());
    for (const char* key : {"total_time", "dns_time", "tls_time", "response_time"}) {
      ASSERT_NE(m.Find(key), nullptr) << key;
      // The times are in nanoseconds, of which a millisecond has 1000000: 12000000 passes,
      // 12345678 does not, and 0 passes too.
      EXPECT_EQ(*m.Find(key)->ToInt64() % 1000000, 0) << key << " is whole milliseconds";
    }
    // The JSON rows carry no status, though the table printed further down has a column for it.
    EXPECT_EQ(m.Find("status"), nullptr);
  }
  // Rows come in the order the servers were named, and local is listed as localhost.
  EXPECT_EQ(hosts, (std::vector<std::string>{"127.0.0.1", "127.0.0.1", "localhost"}));

  auto requests = fake_.Requests();
  // Three rows but two requests: the local probe tries to bind a port and sends nothing to the
  // fake.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(requests[0].path, "/");
  EXPECT_EQ(requests[0].header.Get("X-Request-ID").size(), 26u);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].path, "/.well-known/openid-configuration");
  for (const auto& req : requests) {
    EXPECT_EQ(req.header.Get("User-Agent"), "veltrane/5.1.13 (check connect)");
    EXPECT_FALSE(req.header.Has("Authorization")) << "probes carry no credential";
  }

  // The table: the status words, the port already taken.
  WriteServer(fake_.URL() + "/redirect/");
  r = Veltrane({"check", "connect", "api", "auth", "local"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The time patterns take both 12ms and 0s. The closing $ on the last one pins localhost as the
  // final row, with no time spent because its port is held by the listener above.
  EXPECT_THAT(r.err, ::testing::ContainsRegex("^HOST +STATUS +TOTAL TIME\n")) << r.err;
  EXPECT_THAT(r.err, ::testing::ContainsRegex("\n127\\.0\\.0\\.1 +Bad Response +[0-9]+m?s\n")) << r.err;
  EXPECT_THAT(r.err, ::testing::ContainsRegex("\n127\\.0\\.0\\.1 +OK +[0-9]+m?s\n")) << r.err;
  EXPECT_THAT(r.err, ::testing::ContainsRegex("\nlocalhost +Failed +0s\n$")) << r.err;
}

TEST_F(CheckCommandTest, ConnectStopsAtAnUnknownServerBeforeProbing) {
  Outcome r = Veltrane({"check", "connect", "nope", "api"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: unknown server: \"nope\"\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(fake_.RequestCount(), 0u);
}

TEST_F(CheckCommandTest, VersionAgainstTheReleaseFeed) {
  const std::string feed = fake_.URL() + "/veltrane-cli/index.xml";
  const std::string folder = fake_.URL() + "/veltrane-cli/";
#if defined(__linux__) && defined(__x86_64__)
  const std::string platform = "linux_amd64.tar.gz";
#else
  // The skip returns from the test at once; the empty string after it just lets the rest compile
  // on other platforms.
  GTEST_SKIP() << "the expected download names are those of linux/amd64 builds";
  const std::string platform;
#endif
  // The download address is built from the feed's folder and the version, which appears twice:
  // v5.1.14 gives veltrane-cli/v5.1.14/veltrane_v5.1.14_linux_amd64.tar.gz.
  auto newer = [&](const std::string& v) {
    return "A newer version (" + v + ") is available (you have v5.1.13)\n\nDownload the latest version:\n" + folder +
           v + "/veltrane_" + v + "_" + platform + "\n";
  };
  const std::string latest = "Version v5.1.13 is the latest version\n";
  struct Case {
    std::string query;
    bool devel;
    std::string out;
  };
  // The highest version wins wherever it stands in the list, as with v5.1.14 between two lower
  // ones. Pre-releases count only with --devel. Entries such as latest and 5.9.0, which lacks the
  // v, are passed over, while v5.2 is accepted and ranks above v5.1.14. An empty feed is no error:
  // the running version is then the latest.
  const Case cases[] = {
      {"releases=v5.1.12,v5.1.14,v5.1.13", false, newer("v5.1.14")},
      {"releases=v5.1.12,v5.1.14,v5.1.13&format=atom", false, newer("v5.1.14")},
      {"releases=v5.1.13,v5.1.12", false, latest},
      {"releases=v5.2.0-rc.1,v5.1.13", false, latest},
      {"releases=v5.2.0-rc.1,v5.1.14,v5.1.13", true, newer("v5.2.0-rc.1")},
      {"releases=latest,5.9.0,v5.1.14,v6-beta", false, newer("v5.1.14")},
      {"releases=v5.2,v5.1.14", false, newer("v5.2")},
      {"releases=", false, latest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    std::vector<std::string> args = {"check", "version", "--url", feed + "?" + c.query};
    if (c.devel) args.push_back("--devel");
    Outcome r = Veltrane(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }

  // A page that is not there, a reply that is no feed and a port where no server is expected all
  // end in one message, unlike the readable but empty feed above, which succeeds.
  const std::string unreadable[] = {fake_.URL() + "/no-feed-here", fake_.URL() + "/v3/clusters",
                                    "http://127.0.0.1:1/index.xml"};
  for (const std::string& bad : unreadable) {
    SCOPED_TRACE(bad);
    Outcome r = Veltrane({"check", "version", "--url", bad});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: unable to find latest version\n");
  }
}

TEST_F(CheckCommandTest, PingTexts) {
  Outcome r = Veltrane({"ping"}, {"VELTRANE_TOKEN=static-token"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // MatchesRegex has to match the whole text, so nothing else may be printed to standard error.
  EXPECT_THAT(r.err, ::testing::MatchesRegex("PING 127\\.0\\.0\\.1 \\(HTTP/1\\.1\\)\nPONG time=[0-9.]+m?s\n")) << r.err;
  auto requests = fake_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // A server address with the bare path / is pinged at /v2/. The expected answer is a 404, as the
  // first failure text below shows, so a 200 counts as the wrong reply.
  EXPECT_EQ(requests[0].path, "/v2/");
  // Sent through the invocation's connection: the configured server gets
  // the credential.
  EXPECT_EQ(requests[0].header.Get("Authorization"), "Bearer static-token");
  // The connection's User-Agent layer sets the program's own value.
  EXPECT_EQ(requests[0].header.Get("User-Agent"), "veltrane/5.1.13");

  struct Case {
    std::string server;
    std::string err;
  };
  // The PING line is printed before the outcome is known and so appears in both failures. When no
  // connection is made, the error is a hint to run check connect rather than the transport's own
  // message.
  const Case failures[] = {
      // Reachable, but not answering as the API does.
      {fake_.URL() + "/healthy", "PING 127.0.0.1 (HTTP/1.1)\nError: expected status 404 but got 200: OK\n"},
      {"http://127.0.0.1:1/",
       "PING 127.0.0.1 (HTTP/1.1)\nError: try running `veltrane check connect` for more details\n"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.server);
    // Without this the /v2/ request of the first ping would still be recorded and the count of one
    // below would fail.
    fake_.ForgetRequests();
    WriteServer(c.server);
    r = Veltrane({"ping"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    // The other case never reaches the fake, so there is no request to look at.
    if (c.server.ends_with("/healthy")) {
      // A path other than "/" is probed as it stands.
      ASSERT_EQ(fake_.Requests().size(), 1u);
      EXPECT_EQ(fake_.Requests()[0].path, "/healthy");
    }
  }
}

}  // namespace
}  // namespace veltrane::command
