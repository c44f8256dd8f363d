// The service API client against the loopback fake service: listing a
// large workload list page by page with the records decoded, beside curl
// fetching the same pages; and a scan whose every item fetch waits a
// fixed time on the server, serial and concurrent.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "platform/proc/command.h"
#include "tests/fakes/service/service.h"
#include "veltrane-sdk/pkg/api/veltrane.h"

namespace {

namespace api = veltrane_sdk::api;
namespace core = platform::core;
namespace fake = tests::fakes::service;

constexpr int kWorkloads = 100'000;
constexpr int kPage = 1000;

struct Fixture {
  fake::FakeService service;
  std::unique_ptr<api::Veltrane> client;

  explicit Fixture(int workloads) {
    (void)service.Start();
    service.Seed([&](fake::State& s) {
      for (int i = 0; i < workloads; ++i) {
        s.AddWorkload(fake::MakeWorkload("cluster-" + std::to_string(i % 7), "deployments",
                                         "namespace-" + std::to_string(i % 113), "workload-" + std::to_string(i),
                                         {{"app", "app-" + std::to_string(i % 50)}, {"team", "platform"}}));
      }
    });
    ambrell::hjson::Client json;
    json.base = *platform::url::Parse(service.URL());
    client = api::NewWithServer(std::make_shared<api::JSONTransport>(json), "");
  }
};

Fixture& Large() {
  static Fixture f(kWorkloads);
  return f;
}

void BM_ListWorkloadsDecoded(benchmark::State& state) {
  Fixture& f = Large();
  for (auto _ : state) {
    size_t items = 0;
    auto page = f.client->ListWorkloads({}, {.limit = kPage});
    if (!page) return state.SkipWithError(page.error().Message().c_str());
    for (;;) {
      items += (*page)->Items().size();
      benchmark::DoNotOptimize((*page)->Items().back().name.data());
      if ((*page)->Next({})) break;
    }
    if (items != kWorkloads) return state.SkipWithError("short listing");
  }
  state.SetItemsProcessed(state.iterations() * kWorkloads);
}
BENCHMARK(BM_ListWorkloadsDecoded)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The same hundred pages transferred by one curl process over one
// connection, bodies discarded.
void BM_CurlSamePages(benchmark::State& state) {
  Fixture& f = Large();
  platform::proc::Command cmd;
  cmd.program = "curl";
  cmd.args = {"-s", "-f", "-H", "Accept: application/json"};
  for (int offset = 0; offset < kWorkloads; offset += kPage) {
    cmd.args.push_back(f.service.URL() + "/v3/workloads?limit=" + std::to_string(kPage) +
                       "&offset=" + std::to_string(offset));
    cmd.args.push_back("-o");
    cmd.args.push_back("/dev/null");
  }
  for (auto _ : state) {
    auto result = platform::proc::Run({}, cmd);
    if (result.err) return state.SkipWithError(result.err.Message().c_str());
  }
  state.SetItemsProcessed(state.iterations() * kWorkloads);
}
BENCHMARK(BM_CurlSamePages)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// 60 workloads, each fetch held 10 ms by the server; the argument is the
// scan's concurrency (0 is serial).
void BM_ScanWithSlowFetches(benchmark::State& state) {
  static Fixture f(60);
  static bool slowed = [] {
    f.service.AddFault(
        {.method = "GET", .path = "/v3/workloads/", .times = -1, .delay = std::chrono::milliseconds(10)});
    return true;
  }();
  (void)slowed;
  for (auto _ : state) {
    std::atomic<int> handled{0};
    api::WorkloadIteration it;
    it.chunk_size = 20;
    it.concurrency = static_cast<uint8_t>(state.range(0));
    it.accept = [](const veltrane_sdk::model::WorkloadItem&, int32_t) { return core::Status(); };
    it.handle = [&](veltrane_sdk::model::Workload&) {
      ++handled;
      return core::Status();
    };
    if (core::Error err = f.client->ScanWorkloads({}, it)) return state.SkipWithError(err.Message().c_str());
    if (handled != 60) return state.SkipWithError("items missing");
  }
}
BENCHMARK(BM_ScanWithSlowFetches)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
