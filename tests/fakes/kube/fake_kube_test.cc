// The fake-kube program: a kubeconfig on its output, the objects of its
// manifests served to the real kubectl until its input closes.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/file.h"
#include "platform/proc/command.h"
#include "platform/testutil/paths.h"
#include "platform/testutil/temp_dir.h"

// POSIX leaves the declaration of environ to the program; the spawn below passes it on so that the
// child gets the test's own environment.
extern char** environ;

namespace tests::fakes::kube {
namespace {

TEST(FakeKubeProgramTest, ServesItsManifestsThroughTheKubeconfigItPrints) {
  platform::testutil::TempDir dir("fake-kube-test-");
  std::filesystem::path manifest =
      dir.Write("apps.yaml",
                "apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: web, namespace: shop}\n"
                "---\napiVersion: v1\nkind: ConfigMap\nmetadata: {name: settings, namespace: shop}\n");
  std::string written = dir.path() + "/kubeconfig";
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in the order they are added: the pipe ends become its standard
  // input and output first, and the test's ends are closed after that.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The child must not keep the write end of its own input: while any copy is open, its read never
  // reaches the end and the waitpid below would hang.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program = std::string(VELTRANE_BINARY_DIR) + "/bin/fake-kube";
  std::vector<std::string> args = {program, "--namespace", "shop", "--kubeconfig", written, manifest.string()};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change or grow between here and the
  // spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);

  // The kubeconfig ends with its users; the server is up once it is out.
  std::string printed;
  char buf[4096];
  // A read may bring only part of the text, so the search runs over all that has come so far, not
  // over one buffer.
  while (printed.find("user: {}\n") == std::string::npos) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    // The test has closed its copy of out[1], so a program that exits early gives 0 here instead
    // of blocking, and the expectations below show what it did print.
    if (n <= 0) break;
    printed.append(buf, static_cast<size_t>(n));
  }
  EXPECT_NE(printed.find("namespace: shop\n"), std::string::npos) << printed;
  // The program writes the file before it prints, so the file is complete by now.
  EXPECT_EQ(*platform::core::ReadFile(written), printed);

  // No namespace is named here: both objects are found in shop only because the context of the
  // kubeconfig says so.
  platform::proc::Command kubectl{.program = "kubectl",
                                  .args = {"--kubeconfig", written, "get", "deployments,configmaps", "-o", "name"}};
  platform::proc::RunResult r = platform::proc::Run(platform::core::Background(), kubectl);
  EXPECT_FALSE(r.err) << r.error_output;
  EXPECT_EQ(r.output, "deployment.apps/web\nconfigmap/settings\n");

  ::close(in[1]);  // the program ends when its input closes
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(out[0]);
}

// Run needs no input to close here: the manifest fails to load before the program comes to its
// wait on standard input. The kubeconfig is printed after the last manifest is in, hence the empty
// output.
TEST(FakeKubeProgramTest, AManifestItCannotServeIsRefused) {
  platform::testutil::TempDir dir("fake-kube-test-");
  std::filesystem::path manifest =
      dir.Write("odd.yaml", "apiVersion: example.com/v1\nkind: Gadget\nmetadata: {name: g}\n");
  platform::proc::Command cmd{.program = std::string(VELTRANE_BINARY_DIR) + "/bin/fake-kube",
                              .args = {manifest.string()}};
  platform::proc::RunResult r = platform::proc::Run(platform::core::Background(), cmd);
  EXPECT_EQ(r.state.ExitCode(), 1);
  EXPECT_NE(r.error_output.find("fake-kube: " + manifest.string()), std::string::npos) << r.error_output;
  EXPECT_EQ(r.output, "");
}

}  // namespace
}  // namespace tests::fakes::kube
