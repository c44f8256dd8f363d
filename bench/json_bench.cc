// Reading and writing a large JSON document of workload records.
//
// The document (about 20 MB) is generated (bench/json_document.h): a list
// of deployments with metadata, labels, containers, resource requests and
// usage figures, the shape of what the service exchanges. Set
// JSON_BENCH_DUMP=path to write it to a file, e.g. to time another
// implementation on the same bytes; bench/json_process.sh times whole
// processes beside Go.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/json_document.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace {

using platform::json::NumberMode;
using platform::json::Parse;
using platform::json::ReadOptions;
using platform::json::Write;

const std::string& Document() {
  static const std::string doc = [] {
    std::string out = bench_json::Document(20u * 1000 * 1000);
    if (const char* dump = std::getenv("JSON_BENCH_DUMP")) std::ofstream(dump, std::ios::binary) << out;
    return out;
  }();
  return doc;
}

void BM_Read(benchmark::State& state, NumberMode mode) {
  const std::string& doc = Document();
  ReadOptions options;
  options.numbers = mode;
  size_t before = mallinfo2().uordblks;
  double ratio = 0;
  for (auto _ : state) {
    auto v = Parse(doc, options);
    if (!v) {
      state.SkipWithError(v.error().Message().c_str());
      return;
    }
    ratio = static_cast<double>(mallinfo2().uordblks - before) / static_cast<double>(doc.size());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
  state.counters["memory_per_input_byte"] = ratio;
}
BENCHMARK_CAPTURE(BM_Read, exact, NumberMode::kExact)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, float64, NumberMode::kFloat64)->Unit(benchmark::kMillisecond);

void BM_Write(benchmark::State& state) {
  auto v = Parse(Document());
  if (!v) {
    state.SkipWithError(v.error().Message().c_str());
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    auto text = Write(*v);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

void BM_RoundTrip(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    auto v = Parse(doc);
    auto text = Write(*v);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
