#include <benchmark/benchmark.h>

#include "platform/text/csv_reader.h"
#include "platform/text/csv_writer.h"
#include "platform/text/tabwriter.h"

namespace {

using namespace platform::text;

// A table of the shape commands print: a name, a few short cells and a
// free-text cell that sometimes needs quoting.
std::vector<std::vector<std::string>> Rows(size_t n) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    rows.push_back({"workload-" + std::to_string(i), "prod", std::to_string(i % 97) + "%",
                    i % 3 == 0 ? "scaled down, \"idle\"" : "ok", "3 days"});
  }
  return rows;
}

void BM_CsvWrite(benchmark::State& state) {
  const auto rows = Rows(1000);
  std::string out;
  for (auto _ : state) {
    out.clear();
    CsvWriter w(ToString(&out));
    for (const auto& r : rows) benchmark::DoNotOptimize(w.Write(r));
    benchmark::DoNotOptimize(w.Flush());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_CsvWrite);

void BM_CsvRead(benchmark::State& state) {
  std::string text;
  CsvWriter w(ToString(&text));
  for (const auto& r : Rows(1000)) (void)w.Write(r);
  (void)w.Flush();
  std::vector<std::string> record;
  for (auto _ : state) {
    CsvReader r(text);
    while (r.Read(record).value_or(false)) benchmark::DoNotOptimize(record.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CsvRead);

void BM_TabWriter(benchmark::State& state) {
  std::string text;
  for (const auto& r : Rows(1000)) {
    for (const auto& cell : r) {
      text += cell;
      text += '\t';
    }
    text += '\n';
  }
  std::string out;
  for (auto _ : state) {
    out.clear();
    TabWriter w(ToString(&out), 0, 8, 3, ' ', 0);
    benchmark::DoNotOptimize(w.Write(text));
    benchmark::DoNotOptimize(w.Flush());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TabWriter);

}  // namespace

BENCHMARK_MAIN();
