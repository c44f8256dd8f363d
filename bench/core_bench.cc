#include <benchmark/benchmark.h>

#include "platform/core/error.h"

namespace {

void BM_WrapChain(benchmark::State& state) {
  using namespace platform::core;
  const Error base = New("root cause");
  for (auto _ : state) {
    Error err = Wrap(Wrap(base, "inner"), "outer");
    benchmark::DoNotOptimize(Is(err, base));
  }
}
BENCHMARK(BM_WrapChain);

}  // namespace

BENCHMARK_MAIN();
