#include <benchmark/benchmark.h>

#include "platform/url/path.h"
#include "platform/url/url.h"

namespace {

using namespace platform::url;

constexpr std::string_view kUrl =
    "https://user:secret@api.example.com:8443/v1/clusters/prod%2Feu/workloads?limit=50&page=3#top";

void BM_Parse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Parse(kUrl));
}
BENCHMARK(BM_Parse);

void BM_String(benchmark::State& state) {
  const URL u = *Parse(kUrl);
  for (auto _ : state) benchmark::DoNotOptimize(u.String());
}
BENCHMARK(BM_String);

void BM_ResolveReference(benchmark::State& state) {
  const URL base = *Parse("https://api.example.com/v1/clusters/prod/workloads");
  for (auto _ : state) benchmark::DoNotOptimize(base.Parse("../recommendations?since=1h"));
}
BENCHMARK(BM_ResolveReference);

void BM_QueryRoundTrip(benchmark::State& state) {
  constexpr std::string_view kQuery = "name=web+frontend&namespace=prod&label=app%3Dweb&label=tier%3Ddb";
  for (auto _ : state) benchmark::DoNotOptimize(ParseQuery(kQuery)->Encode());
}
BENCHMARK(BM_QueryRoundTrip);

void BM_PathEscape(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(PathEscape("reports/2024 Q1/cpu & memory.csv"));
}
BENCHMARK(BM_PathEscape);

void BM_Clean(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(path::Clean("/a/b/../c/./d//e/../../f/"));
}
BENCHMARK(BM_Clean);

void BM_Match(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(path::Match("deploy-*-[0-9]?.y*ml", "deploy-frontend-canary-42.yaml"));
  }
}
BENCHMARK(BM_Match);

}  // namespace

BENCHMARK_MAIN();
