// debug trial as a whole process, beside `veltrane version` (the cost of
// starting the program at all): an experiment of 50 parameters and 20
// patches (10 of them of the trial's own Job), printed as its Trial with
// the status computed, as its run Job with the patches merged, and as its
// create setup Job.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/proc/command.h"

namespace {

namespace fs = std::filesystem;

std::string Experiment() {
  std::string out =
      "apiVersion: tunora.veltrane.example/v1beta2\nkind: Experiment\nmetadata:\n  name: big\n  namespace: perf\n"
      "spec:\n  parameters:\n";
  for (int i = 0; i < 50; ++i) {
    std::string n = std::to_string(i);
    out += i % 5 == 0 ? "  - {name: p" + n + ", values: [a, b, c], baseline: b}\n"
                      : "  - {name: p" + n + ", min: 1, max: 1000, baseline: " + std::to_string(i + 1) + "}\n";
  }
  out += "  patches:\n";
  for (int i = 0; i < 20; ++i) {
    std::string n = std::to_string(i);
    if (i % 2 == 0) {
      out +=
          "  - targetRef: {apiVersion: batch/v1, kind: Job}\n    patch: |\n      spec:\n        template:\n"
          "          spec:\n            containers:\n            - name: load\n              env:\n"
          "              - {name: EXTRA_" +
          n + ", value: \"{{ .Values.p" + std::to_string(i + 1) + " }}\"}\n";
    } else {
      out += "  - patch: |\n      apiVersion: apps/v1\n      kind: Deployment\n      metadata: {name: app" + n +
             "}\n      spec:\n        replicas: {{ .Values.p" + std::to_string(i) +
             " }}\n        template:\n"
             "          spec:\n            containers:\n            - name: app\n              resources:\n"
             "                requests: {cpu: \"{{ .Values.p" +
             std::to_string(i + 2) + " }}m\"}\n";
    }
  }
  out +=
      "  trialTemplate:\n    spec:\n      setupTasks:\n      - {name: prom, helmChart: ../prometheus}\n"
      "      - {name: seed, image: seed:1}\n      jobTemplate:\n        spec:\n          template:\n"
      "            spec:\n              containers: [{name: load, image: load:1}]\n";
  return out;
}

const std::string& Dir() {
  static const std::string dir = [] {
    fs::path d = fs::temp_directory_path() / "veltrane-trial-bench";
    fs::create_directories(d);
    std::ofstream(d / "big.yaml") << Experiment();
    return d.string();
  }();
  return dir;
}

void RunProgram(benchmark::State& state, std::vector<std::string> args) {
  platform::proc::Command cmd{.program = std::string(VELTRANE_BINARY_DIR) + "/bin/veltrane",
                              .args = std::move(args),
                              .dir = Dir(),
                              .inherit_env = false};
  cmd.env = {"HOME=" + Dir(), "PATH=/usr/bin:/bin"};
  for (auto _ : state) {
    auto r = platform::proc::Run(platform::core::Background(), cmd);
    if (r.state.ExitCode() != 0) {
      state.SkipWithError(r.error_output.c_str());
      return;
    }
    benchmark::DoNotOptimize(r.output);
  }
}

void BM_Version(benchmark::State& state) { RunProgram(state, {"version"}); }
void BM_DebugTrialStatus(benchmark::State& state) { RunProgram(state, {"debug", "trial", "big.yaml", "--status"}); }
void BM_DebugTrialRunJob(benchmark::State& state) {
  RunProgram(state, {"debug", "trial", "big.yaml", "--mode", "trial"});
}
void BM_DebugTrialSetupJob(benchmark::State& state) {
  RunProgram(state, {"debug", "trial", "big.yaml", "--mode", "create"});
}
BENCHMARK(BM_Version)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DebugTrialStatus)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DebugTrialRunJob)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DebugTrialSetupJob)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
