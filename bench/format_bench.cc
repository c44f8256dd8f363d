/*
 * Times Sprintf and float formatting one call shape at a time: mixed verbs, quoting, padding, a
 * prebuilt argument array, and shortest against fixed-precision floats. Each loop hands its result
 * to DoNotOptimize, since the compiler could otherwise drop work nobody reads. The cases share no
 * state.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "platform/core/format.h"

namespace {

using namespace platform::core;

void BM_SprintfMessage(benchmark::State& state) {
  const std::string name = "deployment/web";
  for (auto _ : state) {
    benchmark::DoNotOptimize(Sprintf("%s: %d of %d replicas ready (%.1f%%)", name, 3, 4, 75.0));
  }
}
BENCHMARK(BM_SprintfMessage);

void BM_SprintfQuoted(benchmark::State& state) {
  const std::string value = "línea\tcon \"comillas\"";
  for (auto _ : state) benchmark::DoNotOptimize(Sprintf("invalid value %q for %s", value, "--output"));
}
BENCHMARK(BM_SprintfQuoted);

void BM_SprintfWidths(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Sprintf("%-20s|%8d|%08.3f|%x", "name", 123456, 3.14159, 48879));
}
BENCHMARK(BM_SprintfWidths);

void BM_SprintfSpan(benchmark::State& state) {
  // Built once outside the loop, so the timing leaves out wrapping the values.
  const FormatArg args[] = {FormatArg("a"), FormatArg(1), FormatArg(2.5), FormatArg(true)};
  for (auto _ : state) benchmark::DoNotOptimize(Sprintf("%v %v %v %v", args));
}
BENCHMARK(BM_SprintfSpan);

void BM_FormatFloatShortest(benchmark::State& state) {
  double v = 0.1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatFloat(v, 'g', -1, 64));
    // Moves through 0.1, 1.47, 2.84 and so on, so that the timing doesn't rest on the digits of
    // one number.
    v += 1.37;
  }
}
BENCHMARK(BM_FormatFloatShortest);

void BM_FormatFloatFixed(benchmark::State& state) {
  double v = 0.1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatFloat(v, 'f', 3, 64));
    v += 1.37;
  }
}
BENCHMARK(BM_FormatFloatFixed);

void BM_AppendFloatShortestReusedBuffer(benchmark::State& state) {
  std::string out;
  double v = 12345.678;
  for (auto _ : state) {
    // Empties the string but in practice keeps its capacity, so later passes append without
    // allocating.
    out.clear();
    AppendFloat(out, v, 'g', -1, 64);
    benchmark::DoNotOptimize(out.data());
    v *= 1.0001;
  }
}
BENCHMARK(BM_AppendFloatShortestReusedBuffer);

}  // namespace

BENCHMARK_MAIN();
