// The resource writer on 10,000 resources, and the memory a kubectl patch
// pipeline holds while it streams resources into the program.
//
// The resources are the manifests of yaml_bench.cc (Manifest), 10,000 of
// them; a Go program running yaml.v3's encoder (indentation 2) over the
// same documents decoded into nodes gives the comparison figure.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <thread>

#include "bench/yaml_document.h"
#include "platform/kyaml/stream.h"
#include "tessold/pkg/pipes/exec.h"
#include "tessold/pkg/writer/writer.h"

namespace {

namespace kyaml = platform::kyaml;
namespace core = platform::core;

constexpr int kResources = 10000;

using bench_yaml::Manifest;

kyaml::Nodes Resources(int count, bool annotated) {
  std::string text;
  for (int i = 0; i < count; i++) text += Manifest(i);
  return kyaml::ReadStream(text, {.index_annotations = annotated}).value();
}

// What the writer produced, counted and dropped.
platform::text::WriteFunc Discard(size_t* bytes) {
  return [bytes](std::string_view s) -> core::Status {
    *bytes += s.size();
    benchmark::DoNotOptimize(s.data());
    return {};
  };
}

void Write(benchmark::State& state, const std::string& format, bool annotated) {
  kyaml::Nodes nodes = Resources(kResources, annotated);
  size_t bytes = 0;
  tessold::writer::Writer w{.format = format, .writer = Discard(&bytes)};
  for (auto _ : state) {
    if (auto err = w.Write(nodes)) state.SkipWithError(err.Message().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["resources/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kResources, benchmark::Counter::kIsRate);
}

// Nodes as read from a stream, with the index annotations the writer removes.
void BM_WriteYaml(benchmark::State& state) { Write(state, "yaml", true); }
BENCHMARK(BM_WriteYaml)->Unit(benchmark::kMillisecond);

// The same nodes without reader annotations: the writer's own work alone,
// which is what the yaml.v3 comparison measures.
void BM_WriteYamlPlain(benchmark::State& state) { Write(state, "yaml", false); }
BENCHMARK(BM_WriteYamlPlain)->Unit(benchmark::kMillisecond);

void BM_WriteNdjson(benchmark::State& state) { Write(state, "ndjson", true); }
BENCHMARK(BM_WriteNdjson)->Unit(benchmark::kMillisecond);

// Heap in use above the level before the write, sampled while resources
// stream into a program that reads and drops them: it stays near the size
// of one chunk whatever the number of resources.
void BM_PatchPipelineStreams(benchmark::State& state) {
  kyaml::Nodes nodes = Resources(static_cast<int>(state.range(0)), true);
  size_t peak = 0;
  for (auto _ : state) {
    size_t base = mallinfo2().uordblks;
    std::atomic<bool> done = false;
    std::atomic<size_t> high = 0;
    std::thread sampler([&] {
      while (!done.load()) {
        size_t used = mallinfo2().uordblks;
        if (used > base && used - base > high.load()) high = used - base;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    tessold::pipes::ExecWriter patch(
        tessold::pipes::Process{.command = {.program = "sh", .args = {"-c", "cat >/dev/null"}}});
    core::Status err = patch.Write(nodes);
    done = true;
    sampler.join();
    if (err) state.SkipWithError(err.Message().c_str());
    peak = std::max(peak, high.load());
  }
  state.counters["peak_heap_KiB"] = static_cast<double>(peak) / 1024;
  state.counters["resources"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_PatchPipelineStreams)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
