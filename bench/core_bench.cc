#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/core/error.h"
#include "platform/core/file.h"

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

// A 4 MB file read whole: at its size in one read, beside the stream
// iterator reading into a growing string that it replaced.
// The path outlives every static, so that the file is still named when it
// is removed at exit.
const std::string& FourMegabyteFile() {
  static const std::string* path = [] {
    auto* p = new std::string("/tmp/core_bench_read_" + std::to_string(::getpid()));
    std::string bytes;
    for (int i = 0; bytes.size() < 4u * 1000 * 1000; ++i) bytes += "{\"line\":" + std::to_string(i) + "}\n";
    std::ofstream(*p, std::ios::binary) << bytes;
    std::atexit([] { ::unlink(FourMegabyteFile().c_str()); });
    return p;
  }();
  return *path;
}

void BM_ReadFile(benchmark::State& state) {
  const std::string& path = FourMegabyteFile();
  size_t bytes = 0;
  for (auto _ : state) {
    auto text = platform::core::ReadFile(path);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);

void BM_ReadFileStreamIterator(benchmark::State& state) {
  const std::string& path = FourMegabyteFile();
  size_t bytes = 0;
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReadFileStreamIterator)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
