// create recommendations through the built program against the fake
// service, with the wait fed by the fake's recommendation listing.
#include "pkg/command/resources/recommendations/create.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <future>
#include <thread>

#include "pkg/command/resources/workloads/program_test_util.h"
#include "platform/core/file.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/proc/command.h"
#include "platform/testutil/paths.h"

extern char** environ;

namespace veltrane::command::resources::recommendations {
namespace {

using platform::value::Value;
using workloads::testing::Outcome;
namespace fake = tests::fakes::service;

// Spelled out in full here, whereas the command builds it with ProductName, so a change of the key
// on that side fails these tests.
constexpr std::string_view kAutoDeploy = "veltrane.example/auto-deploy";

// Seeds five workloads: three live ones and an inactive one in c1, and one in c2. Selecting
// cluster c1 should therefore give three creations, and selecting the name web just one.
class CreateRecommendationsTest : public workloads::testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    fake_.Seed([this](fake::State& s) {
      s.AddWorkload(fake::MakeWorkload("c1", "deployments", "ns", "web"));
      s.AddWorkload(fake::MakeWorkload("c1", "deployments", "ns", "api"));
      s.AddWorkload(fake::MakeWorkload("c1", "statefulsets", "ns", "db"));
      // The only workload not in the default state, present to show that the default filter leaves
      // it out.
      s.AddWorkload(fake::MakeWorkload("c1", "deployments", "ns", "old", {}, "Inactive"));
      s.AddWorkload(fake::MakeWorkload("c2", "deployments", "ns", "other"));
      // Names are creation times: ahead of the clock, so that a wait's
      // listing, which starts a second before the command, sees them. The
      // expected names are made from this same clock reading.
      s.next_recommendation_time = first_;
    });
  }

  // The bodies of the creation requests, as compact JSON, in order.
  std::vector<std::string> Created() const {
    std::vector<std::string> out;
    for (const auto& r : fake_.Requests()) {
      // Keeps only the creation requests, since the program also sends requests to list workloads.
      if (r.method != "POST" || !r.path.ends_with("/recommendations")) continue;
      auto v = platform::json::Parse(r.body);
      // Parsing and writing again evens out the spacing, so that tests compare content. A body
      // that does not parse is kept as it was sent.
      out.push_back(r.path + " " + (v ? *platform::json::Write(*v) : r.body));
    }
    return out;
  }

  // The name expected for the recommendation created i places after the first. If first_ is 1000,
  // Name(2) is "1002".
  std::string Name(int i) const { return std::to_string(first_ + i); }

  // Sets the phase of every stored recommendation of the workload.
  void SetPhase(std::string_view workload_key, std::string_view phase) {
    // Replaces the whole status with a map that holds just the phase. Only recommendations already
    // stored are changed, so callers must first be sure the creation has happened.
    fake_.Seed([&](fake::State& s) {
      for (Value& r : s.recommendations[std::string(workload_key)]) {
        r.MutableMap().Set("status", Value::MakeMap({{"phase", Value(phase)}}));
      }
    });
  }

  // Counts the stored recommendations over all workloads, which lets a test see how far a program
  // running alongside it has got.
  size_t Stored() {
    return fake_.Seed([](fake::State& s) {
      size_t n = 0;
      for (const auto& [_, list] : s.recommendations) n += list.size();
      return n;
    });
  }

  // Read once per fixture and passed to the fake in SetUp, so both count from the same number.
  // Tests that run the program several times read it back from the fake before each run.
  int64_t first_ = std::time(nullptr) + 100;
};

TEST_F(CreateRecommendationsTest, OneCreationPerMatchedWorkload) {
  Outcome o = Veltrane({"create", "recommendations", "--cluster", "c1"});
  EXPECT_EQ(o.status, 0) << o.err;
  // Only the workloads in state Created, each labelled as not auto-deployed.
  const std::string form = R"({"labels":{"veltrane.example/auto-deploy":"false"}})";
  // The paths follow the order in which the workloads were seeded. The inactive one and the one in
  // c2 must not appear.
  EXPECT_EQ(Created(), (std::vector<std::string>{
                           "/v3/workloads/c1/ns/deployments/web/recommendations " + form,
                           "/v3/workloads/c1/ns/deployments/api/recommendations " + form,
                           "/v3/workloads/c1/ns/statefulsets/db/recommendations " + form,
                       }));
  // The names count up in the order of creation, which is fixed in this run because no concurrency
  // is asked for.
  EXPECT_EQ(o.out, "recommendation \"c1/ns/deployments/web/" + Name(0) + "\" created.\n" +
                       "recommendation \"c1/ns/deployments/api/" + Name(1) + "\" created.\n" +
                       "recommendation \"c1/ns/statefulsets/db/" + Name(2) + "\" created.\n");

  // Concurrent consumers create in any order, each line whole.
  o = Veltrane({"create", "recommendations", "--cluster", "c1", "--concurrency", "4", "--chunk-size", "1"});
  EXPECT_EQ(o.status, 0) << o.err;
  std::vector<std::string> lines;
  // Cuts the output at each newline and leaves the newline off. Text after the last newline is not
  // collected.
  for (size_t start = 0, end; (end = o.out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(o.out.substr(start, end - start));
  }
  // Sorting gives the lines a fixed order to check: api before web, and both deployments before
  // the stateful set.
  std::sort(lines.begin(), lines.end());
  // An assertion that stops the test, because the lines are indexed below.
  ASSERT_EQ(lines.size(), 3u) << o.out;
  EXPECT_TRUE(lines[0].starts_with("recommendation \"c1/ns/deployments/api/")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("recommendation \"c1/ns/deployments/web/")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("recommendation \"c1/ns/statefulsets/db/")) << lines[2];
  // The names are not compared in this run, since which workload gets which number depends on the
  // order of the consumers.
  for (const std::string& line : lines) EXPECT_TRUE(line.ends_with("\" created.")) << line;
}

TEST_F(CreateRecommendationsTest, TheAutoDeployLabelAndTheForm) {
  // The flags to add to the command and the exact form that should be sent for them.
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::string form;
  };
  // The second case has a label of true but no flag, so false is sent. In the third the dash
  // removes the only label, and the form is then an empty object in spite of the flag. A lifetime
  // of 36h is sent as PT36H. Labels appear in key order, so team comes before the auto-deploy key.
  const std::vector<Case> cases = {
      {"auto-deployed", {"--auto-deploy"}, R"({"labels":{"veltrane.example/auto-deploy":"true"}})"},
      {"the flag wins over a label",
       {"--set-label", std::string(kAutoDeploy) + "=true", "--set-label", "team=a"},
       R"({"labels":{"team":"a","veltrane.example/auto-deploy":"false"}})"},
      {"a dash sends no label", {"--set-label", std::string(kAutoDeploy) + "=-", "--auto-deploy"}, "{}"},
      {"a lifetime",
       {"--default-ttl", "36h", "--auto-deploy"},
       R"({"defaultTTL":"PT36H","labels":{"veltrane.example/auto-deploy":"true"}})"},
  };
  for (const Case& c : cases) {
    // Without this, Created would also return the requests of the earlier cases.
    fake_.ForgetRequests();
    // Uses the singular alias of the command, so the alias is tested along the way.
    std::vector<std::string> args = {"create", "recommendation", "--name", "web"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    Outcome o = Veltrane(args);
    EXPECT_EQ(o.status, 0) << o.err;
    // Comparing with a list of one element also proves that no other workload received a
    // recommendation.
    EXPECT_EQ(Created(), std::vector<std::string>{"/v3/workloads/c1/ns/deployments/web/recommendations " + c.form})
        << c.name;
  }
}

TEST_F(CreateRecommendationsTest, RefusalsAndFailures) {
  // No filter is given at all, which selects every workload and has to be refused.
  Outcome o = Veltrane({"create", "recommendations"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error: refusing to create recommendations for all workloads\n");
  // The refusal comes before the first request to the service.
  EXPECT_EQ(fake_.RequestCount(), 0u);

  // A refusal of one workload is its line; the others go on. With nothing
  // created the wait has nothing to wait for.
  fake_.AddFault({.method = "POST",
                  .path = "/v3/workloads/c1/ns/deployments/api/recommendations",
                  .status = 400,
                  .message = "not enough data"});
  // The same fault is added a second time because two of the runs below reach this workload.
  fake_.AddFault({.method = "POST",
                  .path = "/v3/workloads/c1/ns/deployments/api/recommendations",
                  .status = 400,
                  .message = "not enough data"});
  // One workload succeeds and one is refused, and the exit status is still 0.
  o = Veltrane({"create", "recs", "--cluster", "c1", "--resource", "deployments"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "recommendation \"c1/ns/deployments/web/" + Name(0) + "\" created.\n" +
                       "recommendation \"c1/ns/deployments/api\" could not be created: not enough data.\n");
  // The long poll interval makes a needless wait visible as a stall. The refused workload was
  // never registered, so the awaited set is empty.
  o = Veltrane({"create", "recs", "--name", "api", "--auto-deploy", "--wait"}, {"VELTRANE_API_POLL_INTERVAL=1h"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "recommendation \"c1/ns/deployments/api\" could not be created: not enough data.\n");
  // Not even a first listing may be requested when there is nothing to wait for.
  EXPECT_EQ(Count("GET", "/v3/recommendations"), 0u);

  // Any other failure ends the command at that workload.
  fake_.AddFault({.method = "POST", .path = "/v3/workloads/c1/ns/deployments/web/recommendations", .status = 500});
  // Leaves only the creations of the last run for the count at the end.
  fake_.ForgetRequests();
  o = Veltrane({"create", "rec", "--cluster", "c1"});
  EXPECT_EQ(o.status, 1);
  // A failure that ends the command prints no line for its workload, unlike a refusal with status
  // 400.
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("injected fault"), std::string::npos) << o.err;
  // The scan stopped at web, the first workload, so api and db were not tried.
  EXPECT_EQ(Created().size(), 1u);
}

// Asking to wait without auto-deploy must return straight after the creation.
TEST_F(CreateRecommendationsTest, WaitingNeedsAutoDeploy) {
  auto started = std::chrono::steady_clock::now();
  Outcome o = Veltrane({"create", "recommendations", "--name", "web", "--wait"}, {"VELTRANE_API_POLL_INTERVAL=1h"});
  EXPECT_EQ(o.status, 0) << o.err;
  // Thirty seconds is far below the poll interval of an hour, so passing shows that no poll was
  // waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_EQ(Count("GET", "/v3/recommendations"), 0u);
}

// The wait starts after the scan, so both workloads are still created and reported before the
// time-out is applied. Each awaited name then gets its own line, and the command fails.
TEST_F(CreateRecommendationsTest, ATimeOutOfZeroHasPassedAlready) {
  Outcome o = Veltrane({"create", "recommendations", "--cluster", "c1", "--resource", "deployments", "--auto-deploy",
                        "--wait", "--timeout", "0s"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error: timeout expired\n");
  // The created lines in order, then the names still awaited in any order.
  std::string web = "recommendation \"c1/ns/deployments/web/" + Name(0) + "\" ";
  // The beginning shared by both lines expected for this workload, up to the status word.
  std::string api = "recommendation \"c1/ns/deployments/api/" + Name(1) + "\" ";
  EXPECT_TRUE(o.out.starts_with(web + "created.\n" + api + "created.\n")) << o.out;
  EXPECT_NE(o.out.find(web + "timed out waiting.\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find(api + "timed out waiting.\n"), std::string::npos) << o.out;
}

// The applier's three outcomes end the wait with success, each reported
// once; a negative time-out waits (up to a week) rather than failing.
TEST_F(CreateRecommendationsTest, WaitReportsEachOutcome) {
  // Both passes must end the same way, with the outcomes deciding the end and not the time-out.
  for (std::string timeout : {"10m", "-1s"}) {
    // The count below waits for three stored recommendations, so those of the previous pass have
    // to go first.
    fake_.Seed([](fake::State& s) { s.recommendations.clear(); });
    // The fake's counter runs on across the passes, so the second pass expects its names from a
    // later start than the first.
    first_ = fake_.Seed([](fake::State& s) { return s.next_recommendation_time; });
    // Runs on its own thread because the program blocks until the phases are set further down.
    auto run = std::async(std::launch::async, [&] {
      return Veltrane({"create", "recommendations", "--cluster", "c1", "--auto-deploy", "--wait", "--timeout", timeout},
                      {"VELTRANE_API_POLL_INTERVAL=50ms"});
    });
    // The deadline keeps this loop from running forever if the creations never arrive.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Stored() < 3 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Set only after all three are stored, since a phase cannot be given to a recommendation that
    // does not exist yet.
    SetPhase(fake::WorkloadKey("c1", "ns", "deployments", "web"), "Applied");
    SetPhase(fake::WorkloadKey("c1", "ns", "deployments", "api"), "FailedToApply");
    SetPhase(fake::WorkloadKey("c1", "ns", "statefulsets", "db"), "Inactive");
    Outcome o = run.get();
    // The status is 0 even though one recommendation failed to apply: the wait succeeds once each
    // name has an outcome.
    EXPECT_EQ(o.status, 0) << o.err;
    for (const std::string& line : {
             "recommendation \"c1/ns/deployments/web/" + Name(0) + "\" applied.\n",
             "recommendation \"c1/ns/deployments/api/" + Name(1) + "\" failed to apply.\n",
             "recommendation \"c1/ns/statefulsets/db/" + Name(2) + "\" was replaced by a newer recommendation.\n",
         }) {
      // Searched for one by one, because the order in which the outcomes are reported is not
      // fixed.
      EXPECT_NE(o.out.find(line), std::string::npos) << timeout << ": " << o.out;
    }
    // The feed asks only for the awaited outcomes, of the cluster filtered on.
    bool polled = false;
    for (const std::string& sent : Sent("GET")) {
      if (!sent.starts_with("GET /v3/recommendations?")) continue;
      polled = true;
      // The ampersand belongs to the check: it pins the whole value, so cluster=c10 would not
      // match.
      EXPECT_NE(sent.find("cluster=c1&"), std::string::npos) << sent;
      EXPECT_NE(sent.find("state=Applied&state=FailedToApply&state=Inactive"), std::string::npos) << sent;
      EXPECT_NE(sent.find("since="), std::string::npos) << sent;
    }
    // Without this the checks in the loop would pass unnoticed if no listing had been requested.
    EXPECT_TRUE(polled);
  }
}

// A poll that fails ends the wait with that failure, not with success and
// no outcome: a refused credential, the service failing, and a 429 whose
// delay cannot be waited for (unreadable, or a date already past).
TEST_F(CreateRecommendationsTest, AFailedPollFailsTheWait) {
  // The status and the retry delay that the poll is answered with, and the error line the program
  // must end with.
  struct Case {
    int status;
    std::string retry_after;
    std::string err;
  };
  // The refused credential is the only case in which the program prints its own wording in place
  // of the message from the service.
  const std::vector<Case> cases = {
      {500, "", "Error: poll refused\n"},     {503, "", "Error: poll refused\n"},
      {429, "soon", "Error: poll refused\n"}, {429, "Thu, 01 Jan 1970 00:00:00 GMT", "Error: poll refused\n"},
      {401, "", "Error: unauthorized\n"},
  };
  for (const Case& c : cases) {
    fake_.Seed([](fake::State& s) { s.recommendations.clear(); });
    first_ = fake_.Seed([](fake::State& s) { return s.next_recommendation_time; });
    // Removes whatever an earlier case left behind, so that each run meets only its own fault.
    fake_.ClearFaults();
    fake_.AddFault({.method = "GET",
                    .path = "/v3/recommendations",
                    .status = c.status,
                    .retry_after = c.retry_after,
                    .message = "poll refused"});
    auto started = std::chrono::steady_clock::now();
    // The time-out of five minutes is well above the limit of sixty seconds checked below, so an
    // early end can only come from the failed poll.
    Outcome o = Veltrane({"create", "recommendations", "--name", "web", "--auto-deploy", "--wait", "--timeout", "5m"},
                         {"VELTRANE_API_POLL_INTERVAL=50ms"});
    EXPECT_EQ(o.status, 1) << c.status << " " << c.retry_after;
    EXPECT_EQ(o.err, c.err) << c.status << " " << c.retry_after;
    // The creation is still reported, but no line says that the wait timed out, because the failed
    // poll ends it without an outcome.
    EXPECT_EQ(o.out, "recommendation \"c1/ns/deployments/web/" + Name(0) + "\" created.\n") << c.status;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << c.status;
  }
}

// Each line reaches a pipe when it is printed, not when the program ends:
// the reader here answers the "created" line by applying the
// recommendation, which is what ends the wait.
TEST_F(CreateRecommendationsTest, EachLineReachesThePipeWhenPrinted) {
  fake_.Seed([](fake::State& s) { s.recommendations.clear(); });
  first_ = fake_.Seed([](fake::State& s) { return s.next_recommendation_time; });
  std::string seen;
  auto started = std::chrono::steady_clock::now();
  // Stays at zero unless the output handler sees the created line.
  std::chrono::steady_clock::duration created_after{};
  platform::proc::Command cmd{
      .program = std::string(VELTRANE_BINARY_DIR) + "/bin/veltrane",
      .args = {"create", "recommendations", "--name", "web", "--auto-deploy", "--wait", "--timeout", "30s"},
      .dir = home_.string(),
      .inherit_env = false};
  // The environment is not inherited, so the program sees just these variables and the short poll
  // interval.
  cmd.env = Environment({"VELTRANE_API_POLL_INTERVAL=50ms"});
  cmd.input = platform::proc::Input::Null();
  cmd.output = platform::proc::Sink::StreamTo([&](std::string_view chunk) {
    // A chunk may end in the middle of a line, so the search runs over all the text so far.
    // Comparing before and after the append makes the action happen once, on the chunk that
    // completes the line.
    bool was_created = seen.find("created.\n") != std::string::npos;
    seen += chunk;
    if (!was_created && seen.find("created.\n") != std::string::npos) {
      created_after = std::chrono::steady_clock::now() - started;
      SetPhase(fake::WorkloadKey("c1", "ns", "deployments", "web"), "Applied");
    }
  });
  // Blocks until the program ends, while the handler above is called with the output as it
  // arrives.
  platform::proc::RunResult r = platform::proc::Run(platform::core::Background(), cmd);
  auto ended_after = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.state.ExitCode(), 0) << r.error_output;
  EXPECT_EQ(seen, "recommendation \"c1/ns/deployments/web/" + Name(0) + "\" created.\n" +
                      "recommendation \"c1/ns/deployments/web/" + Name(0) + "\" applied.\n");
  // A value above zero proves that the handler saw the line, and the next check that it did so
  // before the program ended.
  EXPECT_GT(created_after.count(), 0);
  EXPECT_LT(created_after, ended_after);
  // The limit lies five seconds under the time-out of 30 seconds given to the program.
  EXPECT_LT(ended_after, std::chrono::seconds(25)) << "the wait ran into its time-out";
}

// An interrupt while waiting ends the command with success: what was
// created stays created.
TEST_F(CreateRecommendationsTest, AnInterruptEndsTheWait) {
  // The output goes to files, which are read once the process has ended.
  std::filesystem::path out = home_ / "out.txt", err = home_ / "err.txt";
  // Started directly with posix_spawn, since the test needs the process id to send the signal.
  std::vector<std::string> args = {std::string(VELTRANE_BINARY_DIR) + "/bin/veltrane",
                                   "create",
                                   "recommendations",
                                   "--name",
                                   "web",
                                   "--auto-deploy",
                                   "--wait"};
  // The complete environment of the child: nothing is inherited from the test process.
  std::vector<std::string> env = {"HOME=" + home_.string(),
                                  "PATH=/usr/bin:/bin",
                                  "XDG_CONFIG_HOME=" + (home_ / "cfg").string(),
                                  "VELTRANE_API_ENDPOINT=" + fake_.URL(),
                                  "VELTRANE_TOKEN=test-token",
                                  "VELTRANE_API_POLL_INTERVAL=50ms"};
  // The arrays hold pointers into the strings of args and env, so neither vector may change before
  // the spawn call. Each array has to end with a null pointer.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 0, 1 and 2 become the child's input, output and error streams.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // The path is given in full because posix_spawn, unlike posix_spawnp, does not search PATH.
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Interrupted once the feed has been polled.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waiting for a second request shows that the program is polling repeatedly and has moved on
  // from the creation.
  while (Count("GET", "/v3/recommendations") < 2 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A process killed by the signal would fail here. The program has to catch the interrupt and
  // exit by itself.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << platform::core::ReadFile(err.string()).value_or("");
  // The output ends with the created line: an interrupted wait does not report the name as timed
  // out.
  EXPECT_EQ(platform::core::ReadFile(out.string()).value_or(""),
            "recommendation \"c1/ns/deployments/web/" + Name(0) + "\" created.\n");
}

}  // namespace
}  // namespace veltrane::command::resources::recommendations
