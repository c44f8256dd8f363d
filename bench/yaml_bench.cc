// Reading and writing a 10 MB stream of commented Kubernetes manifests.
// The same stream (see Manifest) is what the Go comparison in
// platform/yaml/testdata/gobench reads and writes with yaml.v3.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/yaml/reader.h"
#include "platform/yaml/writer.h"

namespace {

// One manifest; i varies names, numbers and list lengths.
std::string Manifest(int i) {
  std::string n = std::to_string(i);
  std::string s;
  s += "# Deployment " + n + "\n";
  s += "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n";
  s += "  name: app-" + n + "\n  namespace: team-" + std::to_string(i % 17) + "\n";
  s += "  labels:\n    app.kubernetes.io/name: app-" + n + "\n    tier: \"backend\"\n";
  s += "  annotations:\n    # set by the pipeline\n    deploy/revision: \"" + std::to_string(i * 7) + "\"\n";
  s += "spec:\n  replicas: " + std::to_string(1 + i % 5) + " # scaled\n";
  s += "  selector:\n    matchLabels: {app.kubernetes.io/name: app-" + n + "}\n";
  s += "  template:\n    spec:\n      containers:\n";
  for (int c = 0; c < 1 + i % 3; c++) {
    std::string cn = std::to_string(c);
    s += "      - name: c" + cn + "\n";
    s += "        image: registry.example.test/app:" + std::to_string(i % 100) + "." + cn + "\n";
    s += "        args: [\"--port\", \"80" + cn + "\", --verbose]\n";
    s += "        env:\n";
    s += "        - name: MODE\n          value: 'production'\n";
    s += "        - name: SCRIPT\n          value: |\n            echo start\n            run --id " + n + "\n";
    s += "        resources:\n          limits: {cpu: 500m, memory: 256Mi}\n";
  }
  s += "---\n";
  return s;
}

const std::string& Stream() {
  static const std::string text = [] {
    std::string t;
    for (int i = 0; t.size() < 10 * 1024 * 1024; i++) t += Manifest(i);
    return t;
  }();
  return text;
}

void BM_YamlRead(benchmark::State& state) {
  const std::string& text = Stream();
  for (auto _ : state) {
    auto docs = platform::yaml::ReadAll(text);
    if (!docs) state.SkipWithError(docs.error().Message().c_str());
    benchmark::DoNotOptimize(docs);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_YamlRead)->Unit(benchmark::kMillisecond);

void BM_YamlWrite(benchmark::State& state) {
  const std::string& text = Stream();
  auto docs = platform::yaml::ReadAll(text);
  if (!docs) {
    state.SkipWithError(docs.error().Message().c_str());
    return;
  }
  for (auto _ : state) {
    std::string out = platform::yaml::WriteAll(*docs);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_YamlWrite)->Unit(benchmark::kMillisecond);

void BM_YamlReadWrite(benchmark::State& state) {
  const std::string& text = Stream();
  for (auto _ : state) {
    auto docs = platform::yaml::ReadAll(text);
    if (!docs) {
      state.SkipWithError(docs.error().Message().c_str());
      break;
    }
    std::string out = platform::yaml::WriteAll(*docs);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_YamlReadWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
