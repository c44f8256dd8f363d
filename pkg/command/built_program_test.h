// The built program run as a child against the fake service on loopback,
// with a home and configuration directory of its own: what the sign-in
// command tests share.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/proc/command.h"
#include "tests/fakes/service/service.h"

namespace veltrane::command::testing {

struct Outcome {
  int status;
  std::string out, err;
};

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A port nothing listens on right now.
inline int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

class BuiltProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    home_ = std::filesystem::temp_directory_path() /
            ("veltrane-sign-in-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    std::filesystem::create_directories(home_ / "bin");
    std::filesystem::copy_file(VELTRANE_SOURCE_DIR "/pkg/command/testdata/stand_in_opener.sh", home_ / "bin" / "xdg-open");
    ASSERT_FALSE(fake_.Start());
    server_ = fake_.URL() + "/";
    callback_ = "http://127.0.0.1:" + std::to_string(FreePort()) + "/";
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  std::filesystem::path ConfigPath() const { return home_ / "cfg" / "veltrane" / "config"; }

  // The client document and the server metadata, as a file may hold them,
  // so that nothing is discovered; auth replaces lines of the metadata.
  std::string Documents(const std::string& extra_metadata = "") const {
    std::string md = "authorization_server:\n  issuer: " + server_ + "\n";
    std::string endpoints = "  authorization_endpoint: " + fake_.URL() + "/authorize\n" +
                            "  token_endpoint: " + fake_.URL() + "/oauth/token\n" +
                            "  device_authorization_endpoint: " + fake_.URL() + "/oauth/device/code\n" +
                            "  revocation_endpoint: " + fake_.URL() + "/oauth/revoke\n";
    return "client:\n  iss: " + server_ + "\n  software_id: veltrane-cli\n  redirect_uris:\n  - " + callback_ + "\n" +
           md + (extra_metadata.empty() ? endpoints : extra_metadata);
  }
  void WriteConfig(const std::string& text) {
    std::filesystem::create_directories(ConfigPath().parent_path());
    std::ofstream(ConfigPath(), std::ios::binary) << text;
  }
  std::string Config() const { return ReadFile(ConfigPath()); }

  Outcome Veltrane(std::vector<std::string> args, std::vector<std::string> env = {}) {
    platform::proc::Command cmd{.program = VELTRANE_BINARY_DIR "/bin/veltrane", .args = std::move(args),
                                .inherit_env = false};
    cmd.env = {"HOME=" + home_.string(), "XDG_CONFIG_HOME=" + (home_ / "cfg").string(),
               "PATH=" + (home_ / "bin").string() + ":/usr/bin:/bin", "OPENER_LOG=" + (home_ / "opened").string(),
               "OPENER_CALLBACK=" + callback_.substr(0, callback_.size() - 1)};
    for (auto& e : env) cmd.env.push_back(std::move(e));
    platform::proc::RunResult r = platform::proc::Run(platform::core::Background(), cmd);
    EXPECT_TRUE(r.started) << r.err.Message();
    return {r.state.ExitCode(), r.output, r.error_output};
  }

  // The recorded requests to path, in order.
  std::vector<platform::http::ServerRequest> RequestsTo(std::string_view method, std::string_view path) const {
    std::vector<platform::http::ServerRequest> out;
    for (auto& r : fake_.Requests())
      if (r.method == method && r.path == path) out.push_back(r);
    return out;
  }
  // What the stand-in opener was asked to open.
  std::string Opened() const { return ReadFile(home_ / "opened"); }

  std::filesystem::path home_;
  tests::fakes::service::FakeService fake_;
  std::string server_;    // the fake's base URL with its final slash
  std::string callback_;  // the sign-in callback's redirect URI
};

}  // namespace veltrane::command::testing
