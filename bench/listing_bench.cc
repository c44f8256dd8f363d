// `veltrane get workloads` as a whole process against the loopback fake,
// beside one curl process fetching the very pages the program fetched (its
// list pages and its impact-overview pages), over 1,000, 10,000 and
// 100,000 workloads. The fake keeps its answers and serves them from
// memory, so both clients measure themselves rather than the fake.
//
// Each iteration runs curl and the program one after the other (in turns,
// so that neither always runs on a warmed machine); the benchmark's time is
// the program's wall time. Counters: the medians of wall and CPU time as
// ratios to curl's, the program's peak memory against the bytes of the
// pages, and the first (cold) run's ratios. A listing of no workloads
// gives the memory any listing needs before its pages (the program, its
// libraries, its threads): what the pages add to it is shown against their
// bytes too.
//
// With VELTRANE_JSON_PEER naming the built Go client of
// bench/peers/workloads_json, it runs in the same turns and its output is
// checked to be the program's byte for byte.
//
// The table (BM_GetWorkloadsTable) is timed the same way, and beside the
// Go client of bench/peers/workloads_table when VELTRANE_TABLE_PEER names
// its built program (`go build` it by hand; CI has no Go): the peer's
// output is checked to be the program's byte for byte. BM_GetTrials times
// `get trials` over 10,000 trials beside curl fetching the same pages.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/child_process.h"
#include "bench/trial_seed.h"
#include "platform/value/value.h"
#include "tests/fakes/service/service.h"

namespace {

namespace fake = tests::fakes::service;
namespace fs = std::filesystem;
using fake::Value;

struct Timed {
  bench::Child child;
  double wall = 0;
};

Timed RunTimed(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& dir, const std::string& out = "") {
  auto start = std::chrono::steady_clock::now();
  Timed t{bench::Run(program, args, env, dir, "", out), 0};
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return t;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Fixture {
  fake::FakeService service;
  fs::path dir;
  std::vector<std::string> env;
  std::vector<std::string> curl_args;
  std::vector<std::string> table_curl_args;
  std::string peer_list, peer_overview;
  std::string json_peer_list, json_peer_overview;
  int64_t page_bytes = 0;
  const std::string veltrane = VELTRANE_BINARY_DIR "/bin/veltrane";

  explicit Fixture(int workloads)
      : dir(fs::temp_directory_path() /
            ("listing-bench-" + std::to_string(::getpid()) + "-" + std::to_string(workloads))) {
    (void)service.Start();
    service.KeepAnswers(true);
    fs::create_directories(dir);
    env = {"HOME=" + dir.string(), "XDG_CONFIG_HOME=" + (dir / "cfg").string(), "PATH=/usr/bin:/bin",
           "VELTRANE_TOKEN=t", "VELTRANE_API_ENDPOINT=" + service.URL()};
    // Seven clusters, 113 namespaces, two labels each; every third
    // workload has impact figures in its overview item.
    service.Seed([&](fake::State& s) {
      for (int i = 0; i < workloads; ++i) {
        Value w = fake::MakeWorkload("cluster-" + std::to_string(i % 7), "deployments",
                                     "namespace-" + std::to_string(i % 113), "workload-" + std::to_string(i),
                                     {{"app", "app-" + std::to_string(i % 50)}, {"team", "platform"}});
        if (i % 3 == 0) {
          Value cpu_memory = Value::MakeMap({{"cpu", Value::Float(0.25 + i % 10)}, {"memory", Value::Float(1.5e8)}});
          s.workload_impacts[fake::WorkloadKeyOf(w)] = Value::MakeMap({
              {"efficiencyScore", Value::Int(i % 100)},
              {"impactCost", Value::Float(12.5)},
              {"underProvisioned", Value(i % 2 == 0)},
              {"impact", cpu_memory},
              {"current", cpu_memory},
              {"recommended", cpu_memory},
          });
        }
        s.AddWorkload(std::move(w));
      }
    });
    // One run of the program names the pages (and fills the fake's memory).
    bench::Child c = bench::Run(veltrane, {"get", "workloads", "-o", "json"}, env, dir.string());
    if (!bench::Ok(c)) return;
    curl_args = {"-s", "-f", "-H", "Accept: application/json"};
    for (const fake::RecordedRequest& r : service.Requests()) {
      const std::string ref = service.URL() + r.path + (r.raw_query.empty() ? "" : "?" + r.raw_query);
      curl_args.insert(curl_args.end(), {ref, "-o", "/dev/null"});
      if (r.path == "/v3/workloads" && json_peer_list.empty()) json_peer_list = ref;
      if (r.path == "/v3/workload-impact" && json_peer_overview.empty()) json_peer_overview = ref;
    }
    // The pages' bytes, as curl receives them.
    fs::path body = dir / "pages";
    std::vector<std::string> args = {"-s", "-f", "-H", "Accept: application/json"};
    for (size_t i = 4; i < curl_args.size(); i += 3) args.push_back(curl_args[i]);
    bench::Run("/usr/bin/curl", args, env, dir.string(), "", body.string());
    page_bytes = static_cast<int64_t>(fs::file_size(body));

    // The table's pages, and the first page of each listing for the peer,
    // which follows the links from there as the program does.
    service.ForgetRequests();
    if (!bench::Ok(bench::Run(veltrane, {"get", "workloads"}, env, dir.string(), "", (dir / "table").string()))) {
      return;
    }
    table_curl_args = {"-s", "-f", "-H", "Accept: application/json"};
    for (const fake::RecordedRequest& r : service.Requests()) {
      const std::string ref = service.URL() + r.path + (r.raw_query.empty() ? "" : "?" + r.raw_query);
      table_curl_args.insert(table_curl_args.end(), {ref, "-o", "/dev/null"});
      if (r.path == "/v3/workloads" && peer_list.empty()) peer_list = ref;
      if (r.path == "/v3/workload-impact" && peer_overview.empty()) peer_overview = ref;
    }
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& F(int workloads) {
  static std::map<int, std::unique_ptr<Fixture>> fixtures;
  auto& f = fixtures[workloads];
  if (!f) f = std::make_unique<Fixture>(workloads);
  return *f;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_GetWorkloadsJSON(benchmark::State& state) {
  const int workloads = static_cast<int>(state.range(0));
  Fixture& f = F(workloads);
  if (f.curl_args.empty()) return state.SkipWithError("veltrane failed");
  std::vector<double> ours_wall, ours_cpu, curl_wall, curl_cpu, go_wall, go_cpu;
  long peak_kb = 0, go_peak_kb = 0;
  bool first = true;
  // The Go client of bench/peers/workloads_json when VELTRANE_JSON_PEER
  // names its built program; its output must be the program's.
  const char* peer = std::getenv("VELTRANE_JSON_PEER");
  if (peer && *peer) {
    const fs::path mine = f.dir / "json", theirs = f.dir / "peer-json";
    bench::Run(f.veltrane, {"get", "workloads", "-o", "json"}, f.env, f.dir.string(), "", mine.string());
    bench::Child c =
        bench::Run(peer, {f.json_peer_list, f.json_peer_overview}, f.env, f.dir.string(), "", theirs.string());
    if (!bench::Ok(c)) return state.SkipWithError("the Go peer failed");
    state.counters["peer_same_output"] = ReadFile(mine) == ReadFile(theirs) ? 1 : 0;
  } else {
    peer = nullptr;
  }
  for (auto _ : state) {
    Timed ours, curl, go;
    auto run_ours = [&] { ours = RunTimed(f.veltrane, {"get", "workloads", "-o", "json"}, f.env, f.dir.string()); };
    auto run_curl = [&] { curl = RunTimed("/usr/bin/curl", f.curl_args, f.env, f.dir.string()); };
    auto run_go = [&] {
      if (peer) go = RunTimed(peer, {f.json_peer_list, f.json_peer_overview}, f.env, f.dir.string());
    };
    if (ours_wall.size() % 2 == 0) {
      run_ours();
      run_curl();
      run_go();
    } else {
      run_go();
      run_curl();
      run_ours();
    }
    if (!bench::Ok(ours.child)) return state.SkipWithError("veltrane failed");
    if (!bench::Ok(curl.child)) return state.SkipWithError("curl failed");
    if (peer) {
      if (!bench::Ok(go.child)) return state.SkipWithError("the Go peer failed");
      go_wall.push_back(go.wall);
      go_cpu.push_back(bench::CPUSeconds(go.child));
      go_peak_kb = std::max(go_peak_kb, go.child.peak_kb);
    }
    state.SetIterationTime(ours.wall);
    if (first) {
      state.counters["first_wall_x"] = ours.wall / curl.wall;
      state.counters["first_cpu_x"] = bench::CPUSeconds(ours.child) / bench::CPUSeconds(curl.child);
      first = false;
    }
    ours_wall.push_back(ours.wall);
    ours_cpu.push_back(bench::CPUSeconds(ours.child));
    curl_wall.push_back(curl.wall);
    curl_cpu.push_back(bench::CPUSeconds(curl.child));
    peak_kb = std::max(peak_kb, ours.child.peak_kb);
  }
  state.counters["wall_x"] = Median(ours_wall) / Median(curl_wall);
  state.counters["cpu_x"] = Median(ours_cpu) / Median(curl_cpu);
  state.counters["cpu_ms"] = Median(ours_cpu) * 1000;
  state.counters["curl_ms"] = Median(curl_wall) * 1000;
  state.counters["curl_cpu_ms"] = Median(curl_cpu) * 1000;
  state.counters["peak_kb"] = static_cast<double>(peak_kb);
  if (peer) {
    state.counters["wall_x_go"] = Median(ours_wall) / Median(go_wall);
    state.counters["cpu_x_go"] = Median(ours_cpu) / Median(go_cpu);
    state.counters["peak_x_go"] = static_cast<double>(peak_kb) / static_cast<double>(go_peak_kb);
    state.counters["go_cpu_ms"] = Median(go_cpu) * 1000;
  }
  state.counters["peak_per_page_byte"] = static_cast<double>(peak_kb) * 1024 / static_cast<double>(f.page_bytes);
  // The floor: the least peak of a few listings of no workloads.
  Fixture& none = F(0);
  long floor_kb = 0;
  for (int i = 0; i < 5 && !none.curl_args.empty(); ++i) {
    Timed t = RunTimed(none.veltrane, {"get", "workloads", "-o", "json"}, none.env, none.dir.string());
    if (bench::Ok(t.child) && (floor_kb == 0 || t.child.peak_kb < floor_kb)) floor_kb = t.child.peak_kb;
  }
  // Without a floor (the empty listing failed) there is nothing to show
  // above it.
  if (floor_kb > 0) {
    state.counters["floor_kb"] = static_cast<double>(floor_kb);
    state.counters["above_floor_per_page_byte"] =
        static_cast<double>(peak_kb - floor_kb) * 1024 / static_cast<double>(f.page_bytes);
  }
  state.counters["page_kb"] = static_cast<double>(f.page_bytes) / 1024;
}

// Programs run in turns, one after the other, each iteration starting
// with the next one, so that none always runs on a warmed machine.
struct Contender {
  std::string label;
  std::string program;
  std::vector<std::string> args;
  std::vector<double> wall, cpu;
  long peak_kb = 0;
};

// Runs each contender once per iteration; false (with the benchmark
// skipped) when one fails.
bool RunInTurns(benchmark::State& state, std::vector<Contender>& contenders, const std::vector<std::string>& env,
                const std::string& dir) {
  size_t turn = 0;
  for (auto _ : state) {
    double first_wall = 0;
    for (size_t i = 0; i < contenders.size(); ++i) {
      Contender& c = contenders[(turn + i) % contenders.size()];
      Timed t = RunTimed(c.program, c.args, env, dir);
      if (!bench::Ok(t.child)) {
        state.SkipWithError((c.label + " failed").c_str());
        return false;
      }
      c.wall.push_back(t.wall);
      c.cpu.push_back(bench::CPUSeconds(t.child));
      c.peak_kb = std::max(c.peak_kb, t.child.peak_kb);
      if (&c == &contenders.front()) first_wall = t.wall;
    }
    state.SetIterationTime(first_wall);
    ++turn;
  }
  return true;
}

// Each contender's medians and peak, and the first one's ratios to each of
// the others.
void Report(benchmark::State& state, const std::vector<Contender>& contenders) {
  for (const Contender& c : contenders) {
    state.counters[c.label + "_wall_ms"] = Median(c.wall) * 1000;
    state.counters[c.label + "_cpu_ms"] = Median(c.cpu) * 1000;
    state.counters[c.label + "_peak_kb"] = static_cast<double>(c.peak_kb);
  }
  const Contender& ours = contenders.front();
  for (size_t i = 1; i < contenders.size(); ++i) {
    const Contender& c = contenders[i];
    state.counters["wall_x_" + c.label] = Median(ours.wall) / Median(c.wall);
    state.counters["cpu_x_" + c.label] = Median(ours.cpu) / Median(c.cpu);
    state.counters["peak_x_" + c.label] = static_cast<double>(ours.peak_kb) / static_cast<double>(c.peak_kb);
  }
}

void BM_GetWorkloadsTable(benchmark::State& state) {
  const int workloads = static_cast<int>(state.range(0));
  Fixture& f = F(workloads);
  if (f.table_curl_args.empty()) return state.SkipWithError("veltrane failed");
  std::vector<Contender> contenders = {{"ours", f.veltrane, {"get", "workloads"}},
                                       {"curl", "/usr/bin/curl", f.table_curl_args}};
  if (const char* peer = std::getenv("VELTRANE_TABLE_PEER"); peer && *peer) {
    // The peer must print what the program printed.
    const fs::path out = f.dir / "peer-table";
    bench::Child c = bench::Run(peer, {f.peer_list, f.peer_overview}, f.env, f.dir.string(), "", out.string());
    if (!bench::Ok(c)) return state.SkipWithError("the Go peer failed");
    state.counters["peer_same_output"] = ReadFile(out) == ReadFile(f.dir / "table") ? 1 : 0;
    contenders.push_back({"go", peer, {f.peer_list, f.peer_overview}});
  }
  if (!RunInTurns(state, contenders, f.env, f.dir.string())) return;
  Report(state, contenders);
  state.counters["table_kb"] = static_cast<double>(fs::file_size(f.dir / "table")) / 1024;
}

// 10,000 trials of one experiment in pages of 500, as `get trials` lists
// them, beside curl fetching the pages the program fetched.
struct TrialsFixture {
  fake::FakeService service;
  fs::path dir = fs::temp_directory_path() / ("listing-bench-trials-" + std::to_string(::getpid()));
  std::vector<std::string> env;
  std::vector<std::string> curl_args;
  const std::string veltrane = VELTRANE_BINARY_DIR "/bin/veltrane";

  TrialsFixture() {
    (void)service.Start();
    service.KeepAnswers(true);
    fs::create_directories(dir);
    env = {"HOME=" + dir.string(), "XDG_CONFIG_HOME=" + (dir / "cfg").string(), "PATH=/usr/bin:/bin",
           "VELTRANE_TOKEN=t", "VELTRANE_EXPERIMENTS_ENDPOINT=" + service.URL() + "/v1/experiments/"};
    service.Seed([](fake::State& s) { bench::SeedTrials(s, 10'000, 500); });
    if (!bench::Ok(bench::Run(veltrane, {"get", "trials", "bench"}, env, dir.string()))) return;
    curl_args = {"-s", "-f", "-H", "Accept: application/json"};
    for (const fake::RecordedRequest& r : service.Requests()) {
      curl_args.insert(curl_args.end(),
                       {service.URL() + r.path + (r.raw_query.empty() ? "" : "?" + r.raw_query), "-o", "/dev/null"});
    }
  }
  ~TrialsFixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_GetTrials(benchmark::State& state) {
  static TrialsFixture f;
  if (f.curl_args.empty()) return state.SkipWithError("veltrane failed");
  std::vector<Contender> contenders = {{"ours", f.veltrane, {"get", "trials", "bench"}},
                                       {"curl", "/usr/bin/curl", f.curl_args}};
  if (!RunInTurns(state, contenders, f.env, f.dir.string())) return;
  Report(state, contenders);
  state.counters["pages"] = static_cast<double>((f.curl_args.size() - 4) / 3);
}

}  // namespace

BENCHMARK(BM_GetWorkloadsTable)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

BENCHMARK(BM_GetTrials)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

BENCHMARK(BM_GetWorkloadsJSON)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(9);

BENCHMARK_MAIN();
