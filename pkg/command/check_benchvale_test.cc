// check benchvale through the built program: the real kubectl against the
// fake API server, with a stand-in on PATH for the one call the fake cannot
// serve (exec), which records its arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "pkg/command/built_program_test.h"
#include "platform/testutil/paths.h"
#include "tests/fakes/kube/api_server.h"

namespace veltrane::command {
namespace {

using testing::Outcome;
using testing::ReadFile;

// Drives the program with a kubeconfig that points at a fake API server holding no pods at first,
// so a test sets the controller's state by adding a pod manifest. The replies to exec come from
// files such as version.out and whoami.out that a test writes beforehand, and the calls made are
// read back from exec.log. Checks then compare the exit status, both output streams, that log and
// the number of pod lookups the server recorded.
constexpr std::string_view kReadyPod = R"(apiVersion: v1
kind: Pod
metadata:
  name: benchvale-controller-7d9f
  namespace: veltrane-system
  labels: {control-plane: controller-manager}
status:
  conditions: [{type: Ready, status: "True"}]
)";

class CheckBenchvaleTest : public testing::BuiltProgram {
 protected:
  // The base set-up goes first because everything here is placed under home_. copy_file makes no
  // directories, so home_/bin has to exist by then.
  void SetUp() override {
    BuiltProgram::SetUp();
    // Start, like Add further down, returns something that tests true on failure, so ASSERT_FALSE
    // demands success.
    ASSERT_FALSE(kube_.Start());
    kubeconfig_ = kube_.WriteKubeconfig(home_.string());
    std::filesystem::copy_file(std::string(VELTRANE_SOURCE_DIR) + "/tests/fakes/kube/stand_in_kubectl.sh",
                               home_ / "bin" / "kubectl");
    env_ = {"KUBECTL_EXEC_DIR=" + home_.string(), "KUBECTL_EXEC_LOG=" + (home_ / "exec.log").string()};
  }
  // The fixed words go in front of the given ones: Check({"--wait"}) runs check benchvale
  // --kubeconfig <path> --wait.
  Outcome Check(std::vector<std::string> args) {
    args.insert(args.begin(), {"check", "benchvale", "--kubeconfig", kubeconfig_});
    return Veltrane(std::move(args));
  }
  std::string ExecLog() const { return ReadFile(home_ / "exec.log"); }
  // Adds one for a request whose path is exactly the pod list of veltrane-system, so other API
  // calls kubectl makes do not count.
  size_t PodLookups() const {
    size_t n = 0;
    for (const auto& r : kube_.Requests()) n += r.path == "/api/v1/namespaces/veltrane-system/pods";
    return n;
  }

  // GoogleTest builds a new fixture for every test, so pods added in one are not seen by the next.
  tests::fakes::kube::FakeAPIServer kube_;
  std::string kubeconfig_;
};

TEST_F(CheckBenchvaleTest, ReportsTheVersionAndAsksVersionThreeWhoItIs) {
  ASSERT_FALSE(kube_.Add(kReadyPod));
  WriteFile("whoami.out", "sub: system:serviceaccount:veltrane-system:benchvale-controller\n");
  // The major version decides whether whoami is asked: 3.2.5 and v3.1 ask, with or without the
  // leading v or a patch number, while 2.9.0 and the non-numeric dev do not.
  const struct {
    std::string version;
    bool asks_identity;
  } cases[] = {{"3.2.5", true}, {"v3.1", true}, {"2.9.0", false}, {"dev", false}};
  for (const auto& c : cases) {
    // Cleared so that the log speaks for this round alone; a whoami left from v3.1 could otherwise
    // fail the 2.9.0 round.
    std::filesystem::remove(home_ / "exec.log");
    WriteFile("version.out", "version: " + c.version + "\nbuildCommit: abc\nbuildDate: today\n");
    Outcome r = Check({});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Success, Benchvale version " + c.version + ".\n");
    EXPECT_EQ(ExecLog().find(" whoami --output=yaml") != std::string::npos, c.asks_identity) << ExecLog();
  }
  // The alias, and the name format instead of the message.
  Outcome named = Veltrane({"check", "pro", "--kubeconfig", kubeconfig_, "-o", "name"});
  // version.out still holds dev from the last case, which is why both runs below print it.
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, "dev\n");
  // The name format is a table format: no-headers is taken (and changes
  // nothing, as the name format has no header).
  Outcome headless = Veltrane({"check", "benchvale", "--kubeconfig", kubeconfig_, "-o", "name", "--no-headers"});
  ASSERT_EQ(headless.status, 0) << headless.err;
  EXPECT_EQ(headless.out, "dev\n");
}

TEST_F(CheckBenchvaleTest, ControllerMissingOrNotReady) {
  // No pod has been added yet, and without --wait the command fails instead of looking until one
  // appears.
  Outcome missing = Check({});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "Error: controller is not found, unable to find controller in namespace 'veltrane-system'\n");

  ASSERT_FALSE(kube_.Add(R"(apiVersion: v1
kind: Pod
metadata:
  name: benchvale-controller-7d9f
  namespace: veltrane-system
  labels: {control-plane: controller-manager}
status:
  conditions: [{type: Ready, status: "False"}]
  containerStatuses:
  - name: manager
    state:
      waiting:
        reason: ErrImageNeverPull
        message: Container image "benchvale-controller:3.2.5" is not present with pull policy of Never
)"));
  Outcome waiting = Check({});
  EXPECT_EQ(waiting.status, 1);
  EXPECT_EQ(waiting.out, "");
  // The text after the comma is the message of the container's waiting state, not its reason,
  // ErrImageNeverPull.
  EXPECT_EQ(waiting.err,
            "Error: controller is not ready, Container image \"benchvale-controller:3.2.5\" is not present with pull "
            "policy of Never\n");
  EXPECT_EQ(ExecLog(), "") << "nothing is asked of a controller that is not ready";
}

TEST_F(CheckBenchvaleTest, WaitsForTheControllerToTurnUp) {
  WriteFile("version.out", "version: 2.0.0\n");
  // The pod is added once the server has recorded a lookup, so the first lookup finds nothing and
  // success needs at least a second one.
  std::thread installer([&] {
    while (PodLookups() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(kube_.Add(kReadyPod));
  });
  Outcome r = Check({"--wait"});
  // Joined ahead of the ASSERT below, which returns from the test when it fails: destroying a
  // thread that is still joinable terminates the process.
  installer.join();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Success, Benchvale version 2.0.0.\n");
  EXPECT_GE(PodLookups(), 2u);
}

TEST_F(CheckBenchvaleTest, KubectlMissingOrFailingInItsOwnWords) {
  ASSERT_FALSE(kube_.Add(kReadyPod));
  Outcome wrong = Check({"--context", "nope"});
  EXPECT_EQ(wrong.status, 1);
  // The first prefix is the program's and the second is kubectl's, whose message is passed on
  // unchanged.
  EXPECT_EQ(wrong.err, "Error: error: context \"nope\" does not exist\n");

  std::filesystem::remove(home_ / "bin" / "kubectl");
  // PATH is narrowed to the emptied bin directory, so a kubectl installed elsewhere on the machine
  // cannot be found.
  Outcome none = Veltrane({"check", "benchvale", "--kubeconfig", kubeconfig_}, {"PATH=" + (home_ / "bin").string()});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "Error: controller is not found, exec: \"kubectl\": executable file not found in $PATH\n");
}

}  // namespace
}  // namespace veltrane::command
