// The load-testing client as a whole process against the loopback fake,
// beside the tools it stands next to: bundling and uploading a test case of
// 300 modules beside esbuild alone on the same entry; a 50 MB upload beside
// gzip -6 and curl; printing a 200 MB log beside curl downloading it; and
// the CPU a watch spends between its polls. Peak memory of the program is
// reported as the counter peak_kb. The two "Beside" benchmarks run ours and
// the peer in turn and report the ratios the targets are stated in.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/child_process.h"
#include "tests/fakes/service/service.h"

namespace {

namespace fake = tests::fakes::service;
namespace fs = std::filesystem;
using bench::Child;
using bench::CPUSeconds;
using bench::Ok;
using bench::Run;

struct Fixture {
  fake::FakeService service;
  fs::path dir = fs::temp_directory_path() / ("perftest-bench-" + std::to_string(::getpid()));
  std::vector<std::string> env;
  const std::string veltrane = VELTRANE_BINARY_DIR "/bin/veltrane";

  Fixture() {
    (void)service.Start();
    fs::create_directories(dir / "mods");
    env = {"HOME=" + dir.string(), "XDG_CONFIG_HOME=" + (dir / "cfg").string(), "PATH=/usr/bin:/bin",
           "VELTRANE_TOKEN=t", "VELTRANE_PERFTEST_API_URL=" + service.URL() + "/perftest"};
    // 300 modules: an entry importing 299 helpers, each a few functions.
    std::ofstream entry(dir / "case.mjs");
    for (int i = 0; i < 299; ++i) {
      entry << "import m" << i << " from './mods/m" << i << ".mjs';\n";
      std::ofstream m(dir / "mods" / ("m" + std::to_string(i) + ".mjs"));
      m << "const table = [";
      for (int k = 0; k < 50; ++k) m << "{ path: '/p" << k << "', weight: " << (k * i) % 17 << " },";
      m << "];\nexport default function pick" << i << "(session, n) {\n"
        << "  const row = table[n % table.length];\n  return session.get(row.path + '?w=' + row.weight);\n}\n";
    }
    entry << "export default async function main(session) {\n";
    for (int i = 0; i < 299; ++i) entry << "  await m" << i << "(session, " << i << ");\n";
    entry << "}\n";
    entry.close();
    // 50 MB of log-like text with some randomness, so that it compresses
    // as real data does.
    std::ofstream big(dir / "big.js", std::ios::binary);
    std::mt19937 rng(7);
    std::string line;
    for (size_t written = 0; written < (50u << 20);) {
      line = "// " + std::to_string(rng()) + " GET /cart/" + std::to_string(rng() % 100000) + " 200\n";
      big << line;
      written += line.size();
    }
    service.Seed(
        [](fake::State& s) { s.perftest.generated_logs = {{.id = "big", .size = 200LL << 20, .announce = true}}; });
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

void Report(benchmark::State& state, const Child& c, int64_t bytes) {
  state.counters["peak_kb"] = static_cast<double>(c.peak_kb);
  if (bytes) state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_Bundle300ModulesAndUpload(benchmark::State& state) {
  Fixture& f = F();
  Child c;
  for (auto _ : state) {
    c = Run(f.veltrane, {"create", "test-case", "bench", "-f", "case.mjs"}, f.env, f.dir.string());
    if (!Ok(c)) return state.SkipWithError("veltrane failed");
  }
  Report(state, c, 0);
}

void BM_Esbuild300ModulesAlone(benchmark::State& state) {
  Fixture& f = F();
  Child c;
  for (auto _ : state) {
    c = Run("/usr/bin/esbuild", {"--bundle", "--platform=node", "--sourcemap=inline", "./case.mjs"}, f.env,
            f.dir.string());
    if (!Ok(c)) return state.SkipWithError("esbuild failed");
  }
  Report(state, c, 0);
}

void BM_Upload50MB(benchmark::State& state) {
  Fixture& f = F();
  Child c;
  for (auto _ : state) {
    c = Run(f.veltrane, {"create", "test-case", "big", "-f", "big.js"}, f.env, f.dir.string());
    if (!Ok(c)) return state.SkipWithError("veltrane failed");
    f.service.Seed([](fake::State& s) { s.perftest.uploads.clear(); });
  }
  Report(state, c, static_cast<int64_t>(fs::file_size(f.dir / "big.js")));
}

void BM_Gzip6ThenCurl50MB(benchmark::State& state) {
  Fixture& f = F();
  std::string gz = (f.dir / "big.js.gz").string();
  Child c;
  for (auto _ : state) {
    c = Run("/bin/gzip", {"-6", "-c", "big.js"}, f.env, f.dir.string(), "", gz);
    if (!Ok(c)) return state.SkipWithError("gzip failed");
    c = Run("/usr/bin/curl",
            {"-sS", "-o", "/dev/null", "-X", "PATCH", "-F",
             "test_case[javascript_definition]=@big.js.gz;type=application/javascript", "-F", "test_case[name]=big",
             f.service.URL() + "/perftest/v2/test_cases/big"},
            f.env, f.dir.string());
    if (!Ok(c)) return state.SkipWithError("curl failed");
    f.service.Seed([](fake::State& s) { s.perftest.uploads.clear(); });
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(f.dir / "big.js")));
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The targets as ratios to the peer, each pass of ours right after a pass
// of the peer, so that both see the same load on a shared machine; the
// first pair is reported on its own (cold_ratio), as the first use after a
// build is.
void BM_Bundle300ModulesBesideEsbuild(benchmark::State& state) {
  Fixture& f = F();
  std::vector<double> ours, peer, ratios;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    Child e = Run("/usr/bin/esbuild", {"--bundle", "--platform=node", "--sourcemap=inline", "./case.mjs"}, f.env,
                  f.dir.string());
    peer.push_back(Seconds(t));
    t = std::chrono::steady_clock::now();
    Child c = Run(f.veltrane, {"create", "test-case", "bench", "-f", "case.mjs"}, f.env, f.dir.string());
    ours.push_back(Seconds(t));
    if (!Ok(e) || !Ok(c)) return state.SkipWithError("esbuild or veltrane failed");
    ratios.push_back(ours.back() / peer.back());
  }
  state.counters["ours_ms"] = Median(ours) * 1000;
  state.counters["esbuild_ms"] = Median(peer) * 1000;
  state.counters["ratio"] = Median(ratios);
  state.counters["cold_ratio"] = ratios.front();
}

void BM_Upload50MBBesideGzip6ThenCurl(benchmark::State& state) {
  Fixture& f = F();
  const double size = static_cast<double>(fs::file_size(f.dir / "big.js"));
  std::vector<double> ratios;
  double peak = 0;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    Child g = Run("/bin/gzip", {"-6", "-c", "big.js"}, f.env, f.dir.string(), "", (f.dir / "big.js.gz").string());
    Child u = Run("/usr/bin/curl",
                  {"-sS", "-o", "/dev/null", "-X", "PATCH", "-F",
                   "test_case[javascript_definition]=@big.js.gz;type=application/javascript", "-F",
                   "test_case[name]=big", f.service.URL() + "/perftest/v2/test_cases/big"},
                  f.env, f.dir.string());
    double peer = Seconds(t);
    f.service.Seed([](fake::State& s) { s.perftest.uploads.clear(); });
    t = std::chrono::steady_clock::now();
    Child c = Run(f.veltrane, {"create", "test-case", "big", "-f", "big.js"}, f.env, f.dir.string());
    double ours = Seconds(t);
    f.service.Seed([](fake::State& s) { s.perftest.uploads.clear(); });
    if (!Ok(g) || !Ok(u) || !Ok(c)) return state.SkipWithError("gzip, curl or veltrane failed");
    // Throughput ours over theirs: the time theirs took over ours.
    ratios.push_back(peer / ours);
    peak = std::max(peak, static_cast<double>(c.peak_kb) * 1024);
  }
  state.counters["throughput_ratio"] = Median(ratios);
  state.counters["cold_throughput_ratio"] = ratios.front();
  state.counters["peak_to_file"] = peak / size;
}

void BM_PrintLog200MB(benchmark::State& state) {
  Fixture& f = F();
  Child c;
  for (auto _ : state) {
    c = Run(f.veltrane, {"get", "test-run-logs", "big"}, f.env, f.dir.string());
    if (!Ok(c)) return state.SkipWithError("veltrane failed");
  }
  Report(state, c, 200LL << 20);
}

void BM_CurlLog200MB(benchmark::State& state) {
  Fixture& f = F();
  Child c;
  for (auto _ : state) {
    c = Run("/usr/bin/curl", {"-sS", f.service.URL() + "/perftest/v2/logs/big/download"}, f.env, f.dir.string());
    if (!Ok(c)) return state.SkipWithError("curl failed");
  }
  Report(state, c, 200LL << 20);
}

// A watch of one run that stays in progress for three polls (15 s): the
// CPU seconds the whole process spent, of which start-up is most.
void BM_WatchCPU(benchmark::State& state) {
  Fixture& f = F();
  Child c;
  for (auto _ : state) {
    f.service.Seed([](fake::State& s) {
      s.perftest.test_runs = {
          platform::value::Value::MakeMap({{"id", "1"}, {"path", "bench/1"}, {"test_case", "42"}, {"polls", 0}})};
      s.perftest.run_plan.in_progress_polls = 3;
    });
    c = Run(f.veltrane, {"get", "test-runs", "uid:1", "--watch"}, f.env, f.dir.string());
    if (!Ok(c)) return state.SkipWithError("veltrane failed");
    state.counters["cpu_ms"] = CPUSeconds(c) * 1000;
  }
  Report(state, c, 0);
}

}  // namespace

BENCHMARK(BM_Bundle300ModulesAndUpload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Esbuild300ModulesAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Upload50MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gzip6ThenCurl50MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bundle300ModulesBesideEsbuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);
BENCHMARK(BM_Upload50MBBesideGzip6ThenCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PrintLog200MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlLog200MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WatchCPU)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
