// Gathering a directory of manifest files against reading and writing the
// same documents as one stream with the YAML library (what gathering costs
// beyond parsing), and gathering a plain directory against kubectl
// kustomize over the same files listed in a kustomization.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/kyaml/stream.h"
#include "platform/proc/command.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/writer.h"
#include "tessold/pkg/readers/file_reader.h"

namespace {

namespace fs = std::filesystem;

std::string Manifest(int i) {
  return "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: app-" + std::to_string(i) +
         "\n  namespace: team\n  labels:\n    app: app-" + std::to_string(i) +
         "\n    tier: web # served tier\nspec:\n  replicas: 3\n  selector:\n    matchLabels:\n      app: app-" +
         std::to_string(i) + "\n  template:\n    metadata:\n      labels:\n        app: app-" + std::to_string(i) +
         "\n    spec:\n      containers:\n      - name: app\n        image: registry.example.com/app:1.2.3\n"
         "        ports:\n        - containerPort: 8080\n        resources:\n          requests: {cpu: 100m, memory: "
         "128Mi}\n"
         "          limits: {cpu: 500m, memory: 256Mi}\n        env:\n        - name: MODE\n          value: "
         "production\n";
}

// A directory of n manifest files (made once per size), and their stream.
struct Corpus {
  std::string dir;
  std::string stream;
};

const Corpus& Files(int n) {
  static std::map<int, Corpus> made;
  auto it = made.find(n);
  if (it != made.end()) return it->second;
  std::string t = (fs::temp_directory_path() / "gather-benchXXXXXX").string();
  Corpus c{::mkdtemp(t.data()), {}};
  std::ofstream kustomization(c.dir + "/kustomization.yaml");
  fs::create_directories(c.dir + "/files");
  kustomization << "resources:\n";
  for (int i = 0; i < n; i++) {
    std::string name = "m" + std::to_string(i) + ".yaml";
    std::string text = Manifest(i);
    std::ofstream(c.dir + "/files/" + name) << text;
    kustomization << "- files/" << name << "\n";
    c.stream += (i ? "---\n" : "") + text;
  }
  return made.emplace(n, std::move(c)).first->second;
}

// The files read on the threads gathering sizes for the machine (the
// second argument 0), or on the calling thread alone (1). The CPU column
// counts every thread's time, the writer's too.
void BM_GatherDirectory(benchmark::State& state) {
  const Corpus& c = Files(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tessold::readers::FileReader reader;
    reader.file.path = c.dir + "/files";
    reader.threads = static_cast<size_t>(state.range(1));
    auto nodes = reader.Read();
    if (!nodes) state.SkipWithError(nodes.error().Message().c_str());
    std::string out = platform::kyaml::WriteStream(*nodes);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.stream.size()));
}
BENCHMARK(BM_GatherDirectory)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_YamlStream(benchmark::State& state) {
  const Corpus& c = Files(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto docs = platform::yaml::ReadAll(c.stream);
    if (!docs) state.SkipWithError(docs.error().Message().c_str());
    std::string out = platform::yaml::WriteAll(*docs, {.indent_sequences = false});
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.stream.size()));
}
BENCHMARK(BM_YamlStream)->Arg(10000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The built driver over a plain directory, as a user runs it.
void BM_GatherProgram(benchmark::State& state) {
  const Corpus& c = Files(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    platform::proc::Command cmd{.program = VELTRANE_BINARY_DIR "/bin/gather", .args = {c.dir + "/files"}};
    cmd.output = platform::proc::Sink::Discard();
    auto r = platform::proc::Run(platform::core::Background(), cmd);
    if (r.err) state.SkipWithError(r.error_output.c_str());
  }
}
BENCHMARK(BM_GatherProgram)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KubectlKustomize(benchmark::State& state) {
  const Corpus& c = Files(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    platform::proc::Command cmd{.program = "kubectl", .args = {"kustomize", c.dir}};
    cmd.output = platform::proc::Sink::Discard();
    auto r = platform::proc::Run(platform::core::Background(), cmd);
    if (r.err) state.SkipWithError(r.error_output.c_str());
  }
}
BENCHMARK(BM_KubectlKustomize)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
