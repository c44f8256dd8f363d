// Reading and writing a 10 MB stream of commented Kubernetes manifests.
// The same stream (see Manifest) is what the Go comparison in
// platform/yaml/testdata/gobench reads and writes with yaml.v3.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "bench/yaml_document.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/writer.h"

namespace {

using bench_yaml::Manifest;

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

// The bytes in use on the heap, large blocks (mapped on their own) included.
size_t HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// What reading a 4 MB stream leaves allocated, per byte of input (the input
// text itself not counted): the trees alone, and with their written text.
void BM_YamlReadMemory(benchmark::State& state) {
  std::string text;
  for (int i = 0; text.size() < 4 * 1024 * 1024; i++) text += Manifest(i);
  double tree = 0;
  double with_output = 0;
  for (auto _ : state) {
    size_t before = HeapInUse();
    auto docs = platform::yaml::ReadAll(text);
    if (!docs) {
      state.SkipWithError(docs.error().Message().c_str());
      break;
    }
    size_t read = HeapInUse();
    std::string out = platform::yaml::WriteAll(*docs);
    size_t written = HeapInUse();
    tree = double(read - before) / double(text.size());
    with_output = double(written - before) / double(text.size());
    benchmark::DoNotOptimize(out);
  }
  state.counters["tree_bytes_per_input_byte"] = tree;
  state.counters["tree_and_output_bytes_per_input_byte"] = with_output;
}
BENCHMARK(BM_YamlReadMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
