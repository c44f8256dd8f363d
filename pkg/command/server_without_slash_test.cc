// A server typed without its trailing slash, end to end: machine
// credentials from the environment and from a client token find the token
// endpoint of the server's metadata. The production server's documents are
// built in; its token endpoint is reached through a proxy on loopback that
// only records what it is asked to connect to. Any other server's documents
// are discovered over https, so the fake serves TLS for the sign-in, the
// registration and the token that a fresh configuration then uses.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "ambrell/pkg/veltrane/client_token.h"
#include "pkg/command/built_program_test.h"

namespace veltrane::command {
namespace {

using testing::Outcome;
namespace fake = tests::fakes::service;

// Answers every request with 403 and keeps the first line of each.
class RecordingProxy {
 public:
  RecordingProxy() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0 || stop_) {
          if (c >= 0) ::close(c);
          return;
        }
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
          ssize_t n = ::read(c, buf, sizeof buf);
          if (n <= 0) break;
          head.append(buf, static_cast<size_t>(n));
        }
        {
          std::lock_guard lock(mu_);
          lines_.push_back(head.substr(0, head.find("\r\n")));
        }
        const char answer[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)!::write(c, answer, sizeof answer - 1);
        ::close(c);
      }
    });
  }
  ~RecordingProxy() {
    stop_ = true;
    // Wakes the accept with a connection of our own.
    int c = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    (void)::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::close(c);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

class ServerWithoutSlashTest : public testing::BuiltProgram {};

TEST_F(ServerWithoutSlashTest, MachineCredentialsFindTheTokenEndpoint) {
  const std::string server = "https://api.veltrane.example";
  const std::string token = ambrell::veltrane::EncodeClientToken({server, server, "cid", "csecret"},
                                                                 ambrell::veltrane::BuiltInClientTokenKey())
                                .value();
  const std::vector<std::vector<std::string>> credentials = {
      {"VELTRANE_SERVER=" + server, "VELTRANE_CLIENT_ID=cid", "VELTRANE_CLIENT_SECRET=csecret"},
      {"VELTRANE_TOKEN=" + token},
  };
  for (const auto& env : credentials) {
    RecordingProxy proxy;
    std::vector<std::string> run_env = env;
    run_env.push_back("HTTPS_PROXY=" + proxy.URL());
    Outcome o = Veltrane({"get", "clusters"}, run_env);
    EXPECT_EQ(o.status, 1) << env[0];
    EXPECT_EQ(o.err.find("token endpoint"), std::string::npos) << o.err;
    // The first connection the program makes is the token request's.
    std::vector<std::string> lines = proxy.Lines();
    ASSERT_FALSE(lines.empty()) << o.err;
    EXPECT_EQ(lines[0], "CONNECT api.veltrane.example:443 HTTP/1.1") << o.err;
  }
}

class SlashlessServerOverTLS : public testing::BuiltProgram {
 protected:
  SlashlessServerOverTLS() { tls_ = true; }

  // Lists clusters with only the given configuration file and variables,
  // and returns the bearer credential the API request carried.
  std::string ClustersListedWith(const std::string& config, std::vector<std::string> env) {
    fake_.ForgetRequests();
    env.push_back("VELTRANE_CONFIG=" + (home_ / config).string());
    Outcome o = Veltrane({"get", "clusters", "-o", "name"}, env);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "east\n") << o.err;
    auto lists = RequestsTo("GET", "/v3/clusters");
    if (lists.empty()) return "";
    return std::string(lists.back().header.Get("Authorization"));
  }
};

TEST_F(SlashlessServerOverTLS, SignInAuthCreateAndMachineCredentials) {
  const std::string server = fake_.URL();  // https://127.0.0.1:PORT, no slash
  ASSERT_TRUE(server.starts_with("https://")) << server;
  fake_.Seed([&](fake::State& s) {
    s.client_redirect_uris = {callback_};
    s.AddCluster(fake::MakeCluster("east"));
  });

  // The browser sign-in discovers both documents over https.
  Outcome login = Veltrane({"login", server}, {"OPENER_MODE=follow"});
  ASSERT_EQ(login.status, 0) << login.err;
  EXPECT_TRUE(login.err.ends_with("You are now logged in.\n\n")) << login.err;
  EXPECT_EQ(RequestsTo("GET", "/.well-known/openid-configuration").size(), 1u);
  ASSERT_EQ(RequestsTo("POST", "/oauth/token").size(), 1u);
  EXPECT_NE(Config().find("server: " + server + "\n"), std::string::npos) << Config();

  // A machine client registered with the signed-in credential.
  Outcome created = Veltrane({"auth", "create", "ci", "-o", "token"});
  ASSERT_EQ(created.status, 0) << created.err;
  auto registered = RequestsTo("POST", "/connect/register");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_TRUE(registered[0].header.Get("Authorization").starts_with("Bearer access-veltrane-cli-"));
  auto claims = ambrell::veltrane::DecodeClientToken(created.out, ambrell::veltrane::BuiltInClientTokenKey());
  ASSERT_TRUE(claims) << created.out;
  EXPECT_EQ(claims->client_id, "client-1");

  // A fresh configuration with only the token, then with the server and
  // the client from the environment: each gets its access token from the
  // server's token endpoint and sends it.
  EXPECT_EQ(ClustersListedWith("fresh-token", {"VELTRANE_TOKEN=" + created.out}), "Bearer token-client-1");
  EXPECT_EQ(ClustersListedWith(
                "fresh-env", {"VELTRANE_SERVER=" + server, "VELTRANE_CLIENT_ID=cid", "VELTRANE_CLIENT_SECRET=csecret"}),
            "Bearer token-cid");
}

}  // namespace
}  // namespace veltrane::command
