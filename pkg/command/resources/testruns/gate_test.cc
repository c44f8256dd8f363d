// The commands whose exit status reports a run's outcome, through the
// built program: interrupted at each step they fail (130 or 143, one line);
// their metrics go where the destination says, and their NFR file may be
// standard input.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <map>
#include <thread>

#include "pkg/command/built_program_test.h"
#include "pkg/command/resources/testruns/spawned_test_util.h"
#include "platform/testutil/paths.h"

namespace veltrane::command::resources::testruns {
namespace {

namespace fake = tests::fakes::service;
using command::testing::Outcome;
using platform::value::Value;

Value FailedResult() {
  return Value::MakeMap({{"id", "1"},
                         {"nfr_type", "response_time"},
                         {"success", false},
                         {"subject_available", true},
                         {"subject", "0.02"},
                         {"subject_unit", ""},
                         {"expectation", "< 0.01"},
                         {"filter", ""},
                         {"metric", "error_ratio"},
                         {"disabled", false}});
}

// A run of the test case shop (id 42) that the fake already holds.
Value SeededRun() {
  return Value::MakeMap(
      {{"id", "800"}, {"path", "shop/99"}, {"title", ""}, {"notes", ""}, {"test_case", "42"}, {"polls", 0}});
}

class GateTest : public command::testing::SignedInProgram {
 protected:
  void SetUp() override {
    SignedInProgram::SetUp();
    env_.push_back("VELTRANE_PERFTEST_API_URL=" + fake_.URL() + "/perftest");
    fake_.Seed([](fake::State& s) {
      s.perftest.AddTestCase("shop", "", "export default 1;\n");
      s.perftest.test_runs.push_back(SeededRun());
      s.perftest.run_plan.basic_statistics = Value::MakeMap({{"request_count", 1500000}, {"min", 3}});
    });
    WriteFile("nfr.yaml", "- metric: mean\n  expect: < 300\n");
  }

  std::vector<std::string> Env() const {
    std::vector<std::string> env = {"HOME=" + home_.string(), "XDG_CONFIG_HOME=" + (home_ / "cfg").string(),
                                    "PATH=/usr/bin:/bin", "TZ=UTC"};
    env.insert(env.end(), env_.begin(), env_.end());
    return env;
  }
};

// The metrics of one run to the process's own standard output through a
// pipe and through a redirection, to a FIFO, and to destinations that fail:
// the output keeps both the metrics and the table, and a failure names the
// destination (never a temporary file, never a password) and the run.
TEST_F(GateTest, MetricsGoWhereTheDestinationSays) {
  fake_.Seed([](fake::State& s) { s.perftest.run_plan.in_progress_polls = 0; });
  // In parallel: each one watches for 5 seconds first.
  Outcome o = Shell(R"(
    run() { name=$1; shift; "$@" > "$name.out" 2> "$name.err"; echo $? > "$name.status"; }
    get() { "$VELTRANE" get test-runs uid:800 --metrics-output "$@"; }
    ( get /dev/stdout | cat > piped.out; echo "${PIPESTATUS[0]}" > piped.status ) &
    run redirected get /dev/stdout &
    mkfifo m.fifo
    timeout 60 cat m.fifo > fifo.got &
    run fifo get m.fifo &
    run missing get missing/m.prom &
    run secret get 'https://ci:s3cret@gateway.example:bad/metrics' &
    wait
  )");
  ASSERT_EQ(o.status, 0) << o.err;
  auto read = [&](const std::string& name) { return command::testing::ReadFile(home_ / name); };
  const std::string table = Veltrane({"get", "test-runs", "uid:800"}).out;
  ASSERT_NE(table.find("shop/99"), std::string::npos) << table;
  for (const char* name : {"piped", "redirected"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read(std::string(name) + ".status"), "0\n") << read(std::string(name) + ".err");
    std::string out = read(std::string(name) + ".out");
    EXPECT_TRUE(out.starts_with("# TYPE request_count gauge\nrequest_count 1.5e+06\n")) << out;
    EXPECT_TRUE(out.ends_with("# TYPE min gauge\nmin 3\n" + table)) << out;
  }
  EXPECT_EQ(read("fifo.status"), "0\n") << read("fifo.err");
  EXPECT_EQ(read("fifo.out"), table);
  const std::string got = read("fifo.got");
  EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 22) << got;
  EXPECT_EQ(read("missing.status"), "1\n");
  EXPECT_EQ(read("missing.err"),
            "Watching test run progress...\n"
            "Error: the metrics of test run shop/99 (uid: 800) were not exported to missing/m.prom: create "
            "missing/m.prom: No such file or directory; `veltrane get test-runs uid:800` shows its result and "
            "`veltrane check nfr --test-run uid:800 --from-file FILE` checks it\n");
  EXPECT_EQ(read("missing.out"), "");
  EXPECT_EQ(read("secret.status"), "1\n");
  const std::string secret = read("secret.err");
  EXPECT_EQ(secret.find("s3cret"), std::string::npos) << secret;
  EXPECT_NE(secret.find("to https://ci:xxxxx@gateway.example:bad/metrics: parse "
                        "\"https://ci:xxxxx@gateway.example:bad/metrics\": invalid port \":bad\" after host;"),
            std::string::npos)
      << secret;
}

// "-" is standard input for the NFR file of a launch as for check nfr;
// standard input cannot be both the definition and the NFR file.
TEST_F(GateTest, NfrFileFromStandardInput) {
  fake_.Seed([](fake::State& s) {
    s.perftest.run_plan.in_progress_polls = 0;
    s.perftest.nfr_results = {};
  });
  Outcome o = Veltrane({"create", "test-run", "--test-case", "shop", "--nfr-check-file", "-"}, {},
                       "- metric: mean\n  expect: < 300\n");
  ASSERT_EQ(o.status, 0) << o.err;
  auto checks = fake_.Seed([](fake::State& s) { return s.perftest.nfr_checks; });
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].Part("nfr_file")->content, "- metric: mean\n  expect: < 300\n");
  size_t before = fake_.RequestCount();
  o = Veltrane({"create", "test-run", "--test-case", "shop", "--nfr-check-file", "-", "--from-file", "-"}, {}, "x");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error: --from-file and --nfr-check-file cannot both read standard input\n");
  EXPECT_EQ(fake_.RequestCount(), before);
}

// A push gateway that takes connections and reads what is sent but never
// answers: an export to it waits until the program is stopped.
class HangingGateway {
 public:
  HangingGateway() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listener_, 64) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HangingGateway() {
    stop_ = true;
    thread_.join();
    for (int c : connections_) ::close(c);
    ::close(listener_);
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/metrics/job/ci"; }
  // The connections that have sent a request.
  int Requests() const { return requests_; }

 private:
  void Serve() {
    std::vector<bool> counted;
    while (!stop_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (int c : connections_) fds.push_back({c, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          connections_.push_back(c);
          counted.push_back(false);
        }
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buf[4096];
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0 && !counted[i - 1]) {
          counted[i - 1] = true;
          ++requests_;
        }
      }
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::vector<int> connections_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// Every command whose exit status reports a run's outcome, interrupted or
// terminated at each step after it starts, exits with 130 or 143 and says
// so on one line; never 0, and never with the report of a run it did not
// finish. Each step is held up in turn (the launch and the check by the
// fake, the watch by a run that keeps running, the export by a gateway
// that never answers) and the signal comes while the command waits there.
TEST_F(GateTest, InterruptedGatesAndWatchesNeverPass) {
  HangingGateway gateway;
  fake_.Seed([](fake::State& s) {
    // The export follows a check that has failed: the gate must not pass.
    s.perftest.nfr_results = {FailedResult()};
  });
  const std::vector<std::string> launch = {"create", "test-run", "--test-case", "shop"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = launch;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  struct Command {
    std::string name;
    std::vector<std::string> args;
    bool check;  // a gate, else a watch
  };
  const std::string export_to = gateway.URL();
  const std::vector<Command> commands = {
      {"create test-run --nfr-check-file", with({"--nfr-check-file", "nfr.yaml", "--metrics-output", export_to}), true},
      {"create test-run --validate", with({"--validate", "--metrics-output", export_to}), true},
      {"create test-run --watch", with({"--watch", "--metrics-output", export_to}), false},
      {"create test-run --metrics-output", with({"--metrics-output", export_to}), false},
      {"get test-runs RUN --watch", {"get", "test-runs", "uid:800", "--watch", "--metrics-output", export_to}, false},
      {"check nfr", {"check", "nfr", "--test-run", "shop/99", "--from-file", "nfr.yaml"}, true},
  };
  struct Phase {
    std::string name;
    std::vector<size_t> commands;  // indexes into commands
    std::function<void()> hold;
    std::function<bool(const std::vector<std::unique_ptr<testing::Spawned>>&)> held;
  };
  const std::vector<Phase> phases = {
      {"launch",
       {0, 1, 2, 3},
       [&] {
         fake_.AddFault(
             {.method = "POST", .path = "/perftest/v2/test_runs", .times = -1, .delay = std::chrono::seconds(60)});
       },
       [&](const auto&) { return RequestsTo("POST", "/perftest/v2/test_runs").size() >= 8; }},
      {"watch",
       {0, 1, 2, 3, 4},
       [&] { fake_.Seed([](fake::State& s) { s.perftest.run_plan.in_progress_polls = 1000; }); },
       [&](const auto& running) {
         for (const auto& r : running)
           if (r->Err().find("Watching test run progress...") == std::string::npos) return false;
         return true;
       }},
      {"check",
       {0, 1, 5},
       [&] {
         fake_.Seed([](fake::State& s) { s.perftest.run_plan.in_progress_polls = 0; });
         fake_.AddFault(
             {.method = "POST", .path = "/perftest/v2/test_runs/", .times = -1, .delay = std::chrono::seconds(60)});
       },
       [&](const auto&) { return Count("POST", "/perftest/v2/test_runs/") >= 6; }},
      {"export",
       {0, 1, 2, 3, 4},
       [&] { fake_.Seed([](fake::State& s) { s.perftest.run_plan.in_progress_polls = 0; }); },
       [&](const auto&) { return gateway.Requests() >= 10; }},
  };
  std::map<std::pair<std::string, std::string>, std::string> table;
  for (const Phase& phase : phases) {
    fake_.ClearFaults();
    fake_.ForgetRequests();
    phase.hold();
    std::vector<std::unique_ptr<testing::Spawned>> running;
    std::vector<std::pair<size_t, int>> sent;
    for (size_t c : phase.commands) {
      for (int sig : {SIGINT, SIGTERM}) {
        std::string name = phase.name + std::to_string(c) + "-" + std::to_string(sig);
        running.push_back(std::make_unique<testing::Spawned>(
            std::string(VELTRANE_BINARY_DIR) + "/bin/veltrane", commands[c].args, Env(), home_.string(),
            (home_ / (name + ".out")).string(), (home_ / (name + ".err")).string()));
        sent.emplace_back(c, sig);
      }
    }
    bool held = false;
    for (int i = 0; i < 3000 && !held; ++i) {
      held = phase.held(running);
      if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!held) {
      std::string said;
      for (const auto& r : running) said += r->Err() + "--\n";
      FAIL() << phase.name << " not reached (gateway requests " << gateway.Requests() << "):\n" << said;
    }
    // Past the request that holds the step, into the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (size_t i = 0; i < running.size(); ++i) running[i]->Signal(sent[i].second);
    for (size_t i = 0; i < running.size(); ++i) {
      const Command& command = commands[sent[i].first];
      const int sig = sent[i].second;
      const int status = running[i]->Wait();
      SCOPED_TRACE(command.name + " during the " + phase.name + ", signal " + std::to_string(sig));
      ASSERT_TRUE(WIFEXITED(status)) << status;
      const int code = WEXITSTATUS(status);
      EXPECT_EQ(code, 128 + sig) << running[i]->Err();
      EXPECT_EQ(running[i]->Out(), "");
      const std::string err = running[i]->Err();
      const std::string line =
          std::string("Error: the ") + (command.check ? "check" : "watch") + " was " +
          (sig == SIGINT ? "interrupted" : "terminated") + " before it completed: " +
          (command.check ? "the test run is not checked" : "the test run's outcome is not reported");
      EXPECT_NE(err.find(line), std::string::npos) << err;
      EXPECT_EQ(err.find("Error: "), err.rfind("Error: ")) << err;
      std::string& cell = table[{command.name, phase.name}];
      cell += (cell.empty() ? "" : " / ") + std::string(sig == SIGINT ? "INT " : "TERM ") + std::to_string(code);
    }
  }
  // The table of the closing note.
  for (const Command& c : commands) {
    std::cout << c.name;
    for (const char* phase : {"launch", "watch", "check", "export"}) {
      auto it = table.find({c.name, phase});
      std::cout << " | " << phase << ": " << (it == table.end() ? "-" : it->second);
    }
    std::cout << "\n";
  }
}

}  // namespace
}  // namespace veltrane::command::resources::testruns
