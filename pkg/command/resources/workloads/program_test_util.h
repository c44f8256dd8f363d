// The built program against the fake optimisation service, for the
// workload commands' end-to-end tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/proc/command.h"
#include "tests/fakes/service/service.h"

namespace veltrane::command::resources::workloads::testing {

namespace fake = tests::fakes::service;

struct Outcome {
  int status = -1;
  std::string out, err;
};

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    static int n = 0;
    home_ = std::filesystem::temp_directory_path() /
            ("veltrane-workloads-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    std::filesystem::create_directories(home_);
  }
  ~ProgramTest() override { std::filesystem::remove_all(home_); }

  void SetUp() override { ASSERT_FALSE(fake_.Start()); }

  Outcome Veltrane(std::vector<std::string> args, std::vector<std::string> env = {}) {
    platform::proc::Command cmd{.program = VELTRANE_BINARY_DIR "/bin/veltrane", .args = std::move(args),
                                .inherit_env = false};
    cmd.env = {"HOME=" + home_.string(), "XDG_CONFIG_HOME=" + (home_ / "cfg").string(), "PATH=/usr/bin:/bin",
               "VELTRANE_API_ENDPOINT=" + fake_.URL(), "VELTRANE_TOKEN=test-token"};
    for (auto& e : env) cmd.env.push_back(std::move(e));
    platform::proc::RunResult r = platform::proc::Run(platform::core::Background(), cmd);
    EXPECT_TRUE(r.started) << r.err.Message();
    return {r.state.ExitCode(), r.output, r.error_output};
  }

  // The recorded requests of a method, in order, as "METHOD target".
  std::vector<std::string> Sent(std::string_view method = "") const {
    std::vector<std::string> out;
    for (const auto& r : fake_.Requests()) {
      if (method.empty() || r.method == method) out.push_back(r.method + " " + r.target);
    }
    return out;
  }
  // The requests that would change the service's state.
  std::vector<std::string> Changes() const {
    std::vector<std::string> out;
    for (const auto& r : fake_.Requests()) {
      if (r.method != "GET" && r.method != "HEAD") out.push_back(r.method + " " + r.target);
    }
    return out;
  }
  size_t Count(std::string_view method, std::string_view path_prefix) const {
    size_t n = 0;
    for (const auto& r : fake_.Requests()) {
      if (r.method == method && r.path.starts_with(path_prefix)) ++n;
    }
    return n;
  }

  fake::FakeService fake_;
  std::filesystem::path home_;
};

}  // namespace veltrane::command::resources::workloads::testing
