// The built program run as a child against the fake service on loopback,
// with a home and configuration directory of its own: what the end-to-end
// tests of the commands share. BuiltProgram starts signed out, with a
// stand-in browser opener first on PATH; SignedInProgram adds a static token
// and the fake as the API endpoint, which is where resource commands start.
// A fixture that sets tls_ before SetUp has the fake serve https, trusted by
// the program through SSL_CERT_FILE.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/proc/command.h"
#include "platform/testutil/paths.h"
#include "platform/testutil/temp_dir.h"
#include "tests/fakes/service/service.h"

namespace veltrane::command::testing {

namespace fake = tests::fakes::service;

struct Outcome {
  int status = -1;
  std::string out, err;
};

// The whole content of a file; "" when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
    std::filesystem::create_directories(home_ / "bin");
    std::filesystem::copy_file(std::string(VELTRANE_SOURCE_DIR) + "/pkg/command/testdata/stand_in_opener.sh",
                               home_ / "bin" / "xdg-open");
    ASSERT_FALSE(tls_ ? fake_.StartTLS() : fake_.Start());
    server_ = fake_.URL() + "/";
    callback_ = "http://127.0.0.1:" + std::to_string(FreePort()) + "/";
  }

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
  void WriteConfig(const std::string& text) { dir_.Write(ConfigPath().string(), text); }
  std::string Config() const { return ReadFile(ConfigPath()); }

  // A file below the home folder, which is also the program's working
  // folder, so that relative names in arguments find it.
  std::filesystem::path WriteFile(std::string_view name, std::string_view content) const {
    return dir_.Write(name, content);
  }

  // The fixture's environment, then env_, then env.
  std::vector<std::string> Environment(std::vector<std::string> env = {}) const {
    std::vector<std::string> out = {"HOME=" + home_.string(),
                                    "XDG_CONFIG_HOME=" + (home_ / "cfg").string(),
                                    "PATH=" + (home_ / "bin").string() + ":/usr/bin:/bin",
                                    "TZ=UTC",
                                    "OPENER_LOG=" + (home_ / "opened").string(),
                                    "OPENER_CALLBACK=" + callback_.substr(0, callback_.size() - 1)};
    if (tls_) out.push_back("SSL_CERT_FILE=" + fake_.CertificateFile());
    out.insert(out.end(), env_.begin(), env_.end());
    for (auto& e : env) out.push_back(std::move(e));
    return out;
  }

  // Runs the program with Environment(env); input is its standard input.
  Outcome Veltrane(std::vector<std::string> args, std::vector<std::string> env = {}, std::string input = "") {
    platform::proc::Command cmd{.program = std::string(VELTRANE_BINARY_DIR) + "/bin/veltrane",
                                .args = std::move(args),
                                .dir = home_.string(),
                                .inherit_env = false};
    cmd.env = Environment(std::move(env));
    cmd.input = platform::proc::Input::FromString(std::move(input));
    platform::proc::RunResult r = platform::proc::Run(platform::core::Background(), cmd);
    EXPECT_TRUE(r.started) << r.err.Message();
    return {r.state.ExitCode(), r.output, r.error_output};
  }

  // Runs a bash script in the program's environment, where "$VELTRANE" is
  // the program, as a user's pipeline would run it.
  Outcome Shell(const std::string& script, std::vector<std::string> env = {}) {
    env.push_back(std::string("VELTRANE=") + VELTRANE_BINARY_DIR + "/bin/veltrane");
    platform::proc::Command cmd{
        .program = "/bin/bash", .args = {"-c", script}, .dir = home_.string(), .inherit_env = false};
    cmd.env = Environment(std::move(env));
    cmd.input = platform::proc::Input::Null();
    platform::proc::RunResult r = platform::proc::Run(platform::core::Background(), cmd);
    EXPECT_TRUE(r.started) << r.err.Message();
    return {r.state.ExitCode(), r.output, r.error_output};
  }

  // The recorded requests to path, in order.
  std::vector<fake::RecordedRequest> RequestsTo(std::string_view method, std::string_view path) const {
    std::vector<fake::RecordedRequest> out;
    for (auto& r : fake_.Requests())
      if (r.method == method && r.path == path) out.push_back(r);
    return out;
  }
  // The recorded requests of a method (all when empty), in order, as
  // "METHOD target".
  std::vector<std::string> Sent(std::string_view method = "") const {
    std::vector<std::string> out;
    for (const auto& r : fake_.Requests()) {
      if (method.empty() || r.method == method) out.push_back(r.method + " " + r.target);
    }
    return out;
  }
  // The requests that would change the service's state, whole.
  std::vector<fake::RecordedRequest> ChangeRequests() const {
    std::vector<fake::RecordedRequest> out;
    for (const auto& r : fake_.Requests()) {
      if (r.method != "GET" && r.method != "HEAD") out.push_back(r);
    }
    return out;
  }
  // The same as "METHOD target".
  std::vector<std::string> Changes() const {
    std::vector<std::string> out;
    for (const auto& r : ChangeRequests()) out.push_back(r.method + " " + r.target);
    return out;
  }
  size_t Count(std::string_view method, std::string_view path_prefix) const {
    size_t n = 0;
    for (const auto& r : fake_.Requests()) {
      if (r.method == method && r.path.starts_with(path_prefix)) ++n;
    }
    return n;
  }
  // What the stand-in opener was asked to open.
  std::string Opened() const { return ReadFile(home_ / "opened"); }

  platform::testutil::TempDir dir_{"veltrane-program-test-"};
  const std::filesystem::path home_ = dir_.path();
  fake::FakeService fake_;
  std::string server_;            // the fake's base URL with its final slash
  std::string callback_;          // the sign-in callback's redirect URI
  std::vector<std::string> env_;  // more variables for every run
  bool tls_ = false;              // the fake serves https
};

// Signed in with a static token, the fake as the API endpoint: nothing is
// discovered, so the fake's request log holds only what the command sent.
class SignedInProgram : public BuiltProgram {
 protected:
  void SetUp() override {
    BuiltProgram::SetUp();
    env_ = {"VELTRANE_API_ENDPOINT=" + fake_.URL(), "VELTRANE_TOKEN=test-token"};
  }
};

}  // namespace veltrane::command::testing
