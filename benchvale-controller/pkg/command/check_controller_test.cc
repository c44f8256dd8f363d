// The controller check against the fake API server through the real
// kubectl; only `exec`, which the fake cannot serve, goes to the stand-in,
// which records its arguments.
#include "benchvale-controller/pkg/command/check_controller.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "platform/testutil/env.h"
#include "platform/testutil/paths.h"
#include "platform/testutil/temp_dir.h"
#include "tests/fakes/kube/api_server.h"

namespace benchvale_controller::command {
namespace {

namespace core = platform::core;
namespace fake = tests::fakes::kube;
using platform::testutil::ScopedEnv;

// A controller pod in the controller's namespace with the given status.
std::string Pod(std::string_view status, std::string_view name = "benchvale-controller-1",
                std::string_view ns = "veltrane-system") {
  // The status text is pasted in below `status:`, so each of its lines must bring its own
  // indentation of two spaces. The label is the one the Checker selects by; without it no lookup
  // would find the pod.
  return "apiVersion: v1\nkind: Pod\nmetadata:\n  name: " + std::string(name) + "\n  namespace: " + std::string(ns) +
         "\n  labels: {control-plane: controller-manager}\nstatus:\n" + std::string(status);
}

constexpr std::string_view kReady = "  conditions: [{type: Ready, status: \"True\"}]\n";
constexpr std::string_view kNotReady = "  conditions: [{type: Ready, status: \"False\"}]\n";

// A file that cannot be opened reads as "", so a log that was never written looks like an empty
// one.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start returns an error that tests true on failure, hence ASSERT_FALSE for success here and
    // for Add and Update in the tests.
    ASSERT_FALSE(kube_.Start());
    checker_.kubectl.bin = std::string(VELTRANE_SOURCE_DIR) + "/tests/fakes/kube/stand_in_kubectl.sh";
    checker_.kubectl.kube_config = kube_.WriteKubeconfig(dir_.path());
    // Shortens the one-second default pause: four looks then spend about 60 milliseconds pausing
    // instead of three seconds.
    checker_.lookup_interval = std::chrono::milliseconds(20);
  }
  void ExecOutput(std::string_view word, std::string_view text) { dir_.Write(std::string(word) + ".out", text); }
  std::string ExecLog() const { return ReadAll(dir_.path() + "/exec.log"); }
  // The targets of the pod lookups and waits the fake received.
  std::vector<std::string> PodRequests() const {
    std::vector<std::string> out;
    for (const auto& r : kube_.Requests()) {
      // The path is compared without its query, while the target kept for the tests still has it,
      // so they can look for the selector and the time-out.
      if (r.path.ends_with("/pods")) out.push_back(r.target);
    }
    return out;
  }

  // Declared ahead of the two variables below, because members are initialised in order and both
  // take their value from this directory's path.
  platform::testutil::TempDir dir_{"check-controller-"};
  ScopedEnv exec_dir_{"KUBECTL_EXEC_DIR", dir_.path().c_str()};
  ScopedEnv exec_log_{"KUBECTL_EXEC_LOG", (dir_.path() + "/exec.log").c_str()};
  fake::FakeAPIServer kube_;
  Checker checker_;
};

// Each case lists the pods in the cluster and the full message Ready must give. Together they pin
// down that only the Ready condition decides success, and that an image error counts only for the
// container named manager, under its state, with that one reason.
TEST_F(CheckerTest, ReadinessFromThePodStatus) {
  const struct {
    std::string label;
    std::vector<std::string> pods;
    std::string error;  // "" for ready
  } cases[] = {
      {"ready", {Pod(kReady)}, ""},
      {"ready in lower case", {Pod("  conditions: [{type: Ready, status: \"true\"}]\n")}, ""},
      {"not ready", {Pod(kNotReady)}, "controller is not ready"},
      {"no status", {Pod("  {}\n")}, "controller is not ready"},
      {"an image it may not pull",
       {Pod(std::string(kNotReady) + "  containerStatuses:\n  - name: manager\n    state:\n      waiting:\n"
                                     "        reason: ErrImageNeverPull\n"
                                     "        message: Container image \"ctl:3\" is not present with pull policy of "
                                     "Never\n")},
       "controller is not ready, Container image \"ctl:3\" is not present with pull policy of Never"},
      // The shape that has no state level, which no cluster reports.
      {"waiting without state",
       {Pod(std::string(kNotReady) + "  containerStatuses:\n  - name: manager\n    waiting:\n"
                                     "    - {reason: ErrImageNeverPull, message: never}\n")},
       "controller is not ready"},
      {"waiting for another reason",
       {Pod(std::string(kNotReady) + "  containerStatuses:\n  - name: manager\n    state:\n      waiting:\n"
                                     "        {reason: ImagePullBackOff, message: back-off}\n")},
       "controller is not ready"},
      {"another container waiting",
       {Pod(std::string(kNotReady) + "  containerStatuses:\n  - name: proxy\n    state:\n      waiting:\n"
                                     "        {reason: ErrImageNeverPull, message: never}\n")},
       "controller is not ready"},
      {"no pod", {}, "controller is not found, unable to find controller in namespace 'veltrane-system'"},
      {"only in another namespace",
       {Pod(kReady, "c", "other")},
       "controller is not found, unable to find controller in namespace 'veltrane-system'"},
      {"two pods",
       {Pod(kReady, "a"), Pod(kReady, "b")},
       "controller is not found, found multiple controllers in namespace 'veltrane-system'"},
  };
  for (const auto& c : cases) {
    // A fresh server for each case, since pods left over from an earlier one would turn a single
    // pod into several.
    fake::FakeAPIServer kube;
    ASSERT_FALSE(kube.Start());
    for (const auto& p : c.pods) ASSERT_FALSE(kube.Add(p)) << c.label;
    Checker checker = checker_;
    // The copied Checker still points at the fixture's server, so it must be given this case's
    // kubeconfig before the check.
    checker.kubectl.kube_config = kube.WriteKubeconfig(dir_.path());
    core::Status err = checker.Ready(core::Background());
    EXPECT_EQ(err ? err.Message() : "", c.error) << c.label;
  }
}

// Without flags every run names the controller's namespace and a
// one-second request time-out; the exec runs ask the controller program
// for its records.
TEST_F(CheckerTest, ArgumentsOfEveryRun) {
  ASSERT_FALSE(kube_.Add(Pod(kReady)));
  ExecOutput("version", "version: 3.2.5\nbuildCommit: abc123\nbuildDate: \"2026-01-02\"\n");
  ExecOutput("whoami", "sub: system:serviceaccount:veltrane-system:benchvale-controller\n");
  ASSERT_FALSE(checker_.Ready(core::Background()));
  auto v = checker_.Version(core::Background());
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(v->version, "3.2.5");
  EXPECT_EQ(v->build_commit, "abc123");
  EXPECT_EQ(v->build_date, "2026-01-02");
  auto w = checker_.WhoAmI(core::Background());
  ASSERT_TRUE(w) << w.error().Message();
  EXPECT_EQ(w->subject, "system:serviceaccount:veltrane-system:benchvale-controller");

  // The connection flags come before the subcommand in every run, so both expected log lines start
  // with this text.
  const std::string connection =
      "--kubeconfig " + checker_.kubectl.kube_config + " --namespace veltrane-system --request-timeout 1s ";
  // The comparison is exact: two lines, in call order. The Ready call above adds none, because its
  // pod lookup goes to the server and not through exec.
  EXPECT_EQ(ExecLog(), connection +
                           "exec deployment/benchvale-controller --container manager -- /benchvale-controller "
                           "version --output=yaml\n" +
                           connection +
                           "exec deployment/benchvale-controller --container manager -- /benchvale-controller "
                           "whoami --output=yaml\n");
  auto pods = PodRequests();
  // Version and WhoAmI exec without looking the pod up, which leaves the one request made by
  // Ready.
  ASSERT_EQ(pods.size(), 1u);
  EXPECT_NE(pods[0].find("/api/v1/namespaces/veltrane-system/pods?"), std::string::npos) << pods[0];
  // The equals sign of the selector arrives percent-encoded in the query, as %3D.
  EXPECT_NE(pods[0].find("labelSelector=control-plane%3Dcontroller-manager"), std::string::npos) << pods[0];
  EXPECT_NE(pods[0].find("timeout=1s"), std::string::npos) << pods[0];

  // A namespace and context of the user's own go first, as given.
  Checker other = checker_;
  other.kubectl.context = "fake";
  other.kubectl.namespace_ = "tools";
  // No pod was added to this namespace, and none is needed: Version does not check readiness
  // first.
  ASSERT_TRUE(other.Version(core::Background()));
  // A search rather than an exact match, because the log already holds the two earlier runs.
  EXPECT_NE(ExecLog().find("--context fake --namespace tools --request-timeout 1s exec "), std::string::npos)
      << ExecLog();
}

// The record needs exactly one document, so both too many and none must fail, with the counts in
// the message.
TEST_F(CheckerTest, VersionOutputThatIsNotOneDocument) {
  const struct {
    std::string output;  // none: the program is missing
    std::string error;
  } cases[] = {
      {"version: 1.0.0\n---\nversion: 2.0.0\n", "document count mismatch, expected 1, got 2"},
      {"", "document count mismatch, expected 1, got 0"},
  };
  for (const auto& c : cases) {
    ExecOutput("version", c.output);
    auto v = checker_.Version(core::Background());
    ASSERT_FALSE(v) << c.output;
    EXPECT_EQ(v.error().Message(), c.error);
  }
  // kubectl's own words when the run fails.
  auto w = checker_.WhoAmI(core::Background());
  // No whoami.out was written in this test, so the run itself fails here instead of the decoding.
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().Message(), "error: unable to start container process: exec: \"whoami\": not found");
}

// Covers both ways a lookup can fail. A kubectl that cannot be started leaves no output, so the
// "controller is not found" prefix stays; one that runs and exits with a message has that message
// shown alone.
TEST_F(CheckerTest, KubectlMissingOrFailing) {
  Checker missing = checker_;
  missing.kubectl.bin = dir_.path() + "/no-such-kubectl";
  core::Status err = missing.Ready(core::Background());
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Message().starts_with("controller is not found, ")) << err.Message();
  EXPECT_NE(err.Message().find("no-such-kubectl"), std::string::npos) << err.Message();

  Checker wrong_context = checker_;
  wrong_context.kubectl.context = "nope";
  err = wrong_context.Ready(core::Background());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "error: context \"nope\" does not exist");
}

TEST_F(CheckerTest, WaitingLooksAgainUntilThePodIsThere) {
  checker_.lookup_attempts = 4;
  core::Status err = checker_.Wait(core::Background());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "controller is not found, unable to find controller in namespace 'veltrane-system'");
  // One request for each attempt. The server keeps counting across the calls, so the later numbers
  // are totals: 4 here, 5 after the single look of Ready.
  EXPECT_EQ(PodRequests().size(), 4u);

  // Without waiting, one look.
  ASSERT_TRUE(checker_.Ready(core::Background()));
  EXPECT_EQ(PodRequests().size(), 5u);

  // The pod turns up after the first look, ready.
  checker_.lookup_interval = std::chrono::milliseconds(300);
  // Five requests have been made so far, so the sixth is the first look of the coming Wait. Adding
  // the pod only after it makes that look come up empty and a later one succeed.
  std::thread later([&] {
    while (PodRequests().size() < 6) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(kube_.Add(Pod(kReady)));
  });
  err = checker_.Wait(core::Background());
  // Joined before anything else can end the test, since the thread refers to the fixture and a
  // thread still joinable when destroyed ends the program.
  later.join();
  EXPECT_FALSE(err) << err.Message();
}

// A pod that is there but not ready is waited for by kubectl, without a
// request time-out, until its condition changes.
TEST_F(CheckerTest, WaitingForThePodToBecomeReady) {
  ASSERT_FALSE(kube_.Add(Pod(kNotReady)));
  // Holds the update back until a watch is open. Made earlier, IsReady could already see a ready
  // pod and `kubectl wait` would never run.
  std::thread later([&] {
    auto watching = [&] {
      for (const auto& r : kube_.Requests()) {
        // The plain lookup sends no watch parameter, so this one shows that `kubectl wait` has
        // taken over.
        if (r.raw_query.find("watch=") != std::string::npos) return true;
      }
      return false;
    };
    while (!watching()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(kube_.Update(Pod(kReady)));
  });
  core::Status err = checker_.Wait(core::Background());
  later.join();
  EXPECT_FALSE(err) << err.Message();
  auto pods = PodRequests();
  // The first request is the lookup, with its one-second limit; all later ones come from `kubectl
  // wait` and must carry no such limit.
  ASSERT_GE(pods.size(), 2u);
  EXPECT_NE(pods[0].find("timeout=1s"), std::string::npos);
  for (size_t i = 1; i < pods.size(); ++i) EXPECT_EQ(pods[i].find("timeout=1s"), std::string::npos) << pods[i];
}

TEST_F(CheckerTest, AWaitThatFails) {
  ASSERT_FALSE(kube_.Add(Pod(kNotReady)));
  // The pod never becomes ready, so the context has to end the wait. The two seconds also cover
  // the lookup before it, which must finish in that time for the error to get the prefix checked
  // below.
  auto [ctx, cancel] = core::WithTimeout(core::Background(), std::chrono::seconds(2));
  core::Status err = checker_.Wait(ctx);
  cancel();
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Message().starts_with("could not wait for controller pod: ")) << err.Message();
}

}  // namespace
}  // namespace benchvale_controller::command
