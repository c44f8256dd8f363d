// Parsing the embedded template set into a fresh root set, as every start
// of the program does before it builds its command tree.
#include <benchmark/benchmark.h>

#include "docs/templates.h"

namespace {

void BM_IncludeTemplates(benchmark::State& state) {
  size_t bytes = 0;
  for (const veltrane::docs::EmbeddedFile& f : veltrane::docs::EmbeddedFiles()) bytes += f.content.size();
  for (auto _ : state) {
    platform::tmpl::Template set("root");
    if (auto err = veltrane::docs::ParseTemplates(set, veltrane::docs::EmbeddedFiles())) {
      state.SkipWithError(err.Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(set);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_IncludeTemplates);

}  // namespace

BENCHMARK_MAIN();
