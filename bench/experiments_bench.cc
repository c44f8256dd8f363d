// The experiments service client against the loopback fake: 10,000 trials
// listed over 20 pages, decoded into rows and printed as a table, beside
// curl transferring the same pages; and 100,000 rows sorted by name with
// the collator.
#include <benchmark/benchmark.h>

#include <sstream>

#include "ambrell/pkg/formatting/printer.h"
#include "bench/trial_seed.h"
#include "benchvale-sdk/pkg/api/experiments/v1alpha1/lister.h"
#include "benchvale-sdk/pkg/command/rows.h"
#include "platform/proc/command.h"
#include "tests/fakes/service/service.h"

namespace {

namespace core = platform::core;
namespace fake = tests::fakes::service;
namespace v1alpha1 = benchvale_sdk::api::experiments::v1alpha1;
using platform::value::Value;

constexpr int kTrials = 10'000;
constexpr int kPage = 500;

struct Fixture {
  fake::FakeService service;

  Fixture() {
    (void)service.Start();
    service.Seed([](fake::State& s) { bench::SeedTrials(s, kTrials, kPage); });
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

void BM_ListTrialsAsTable(benchmark::State& state) {
  Fixture& f = Shared();
  auto client = benchvale_sdk::api::NewClient(f.service.URL() + "/");
  if (!client) return state.SkipWithError(client.error().Message().c_str());
  ambrell::formatting::Printer printer;
  printer.allowed_formats = {""};
  for (auto _ : state) {
    v1alpha1::Lister lister{v1alpha1::NewAPI(*client), 0};
    benchvale_sdk::command::TrialOutput out;
    core::Status err = lister.ForEachNamedTrial(core::Background(), {"bench"}, {}, false,
                                                [&out](v1alpha1::TrialItem& t) { return out.Add(t); });
    if (err) return state.SkipWithError(err.Message().c_str());
    if (out.items.size() != kTrials) return state.SkipWithError("short listing");
    std::ostringstream table;
    if (core::Status e = printer.Fprint(table, platform::value::Ref(out)))
      return state.SkipWithError(e.Message().c_str());
    benchmark::DoNotOptimize(table.str().size());
  }
  state.SetItemsProcessed(state.iterations() * kTrials);
}
BENCHMARK(BM_ListTrialsAsTable)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The experiment and the same twenty pages by one curl process over one
// connection, bodies discarded.
void BM_CurlSamePages(benchmark::State& state) {
  Fixture& f = Shared();
  platform::proc::Command cmd;
  cmd.program = "curl";
  cmd.args = {"-s", "-f", f.service.URL() + "/v1/experiments/bench", "-o", "/dev/null"};
  for (int offset = 0; offset < kTrials; offset += kPage) {
    cmd.args.push_back(f.service.URL() + "/v1/experiments/bench/trials" +
                       (offset ? "?limit=" + std::to_string(kPage) + "&offset=" + std::to_string(offset) : ""));
    cmd.args.push_back("-o");
    cmd.args.push_back("/dev/null");
  }
  for (auto _ : state) {
    auto result = platform::proc::Run({}, cmd);
    if (result.err) return state.SkipWithError(result.err.Message().c_str());
  }
}
BENCHMARK(BM_CurlSamePages)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_SortTrialRowsByName(benchmark::State& state) {
  // 1000 experiments whose order is numeric, not textual, 100 trials each,
  // in scrambled order.
  std::vector<std::shared_ptr<const v1alpha1::Experiment>> experiments;
  for (int i = 0; i < 1000; ++i) {
    auto e = std::make_shared<v1alpha1::Experiment>();
    e->name = "exp-" + std::to_string(i);
    experiments.push_back(std::move(e));
  }
  benchvale_sdk::command::TrialOutput rows;
  rows.items.reserve(100'000);
  // In 64 bits: i * 104729 overflowed an int past row 20,505, and the
  // compiler, free to assume it did not, dropped the loop's end, so the
  // rows were built until the memory ran out. Each experiment gets trials
  // 0 to 99, in a scrambled order.
  for (int64_t i = 0; i < 100'000; ++i) {
    v1alpha1::TrialItem t;
    t.number = (i / 1000 * 37) % 100;
    t.experiment = experiments[static_cast<size_t>((i * 7919) % 1000)];
    rows.items.push_back(benchvale_sdk::command::NewTrialRow(t));
  }
  for (auto _ : state) {
    state.PauseTiming();
    benchvale_sdk::command::TrialOutput copy = rows;
    state.ResumeTiming();
    if (core::Status err = copy.SortBy("name")) return state.SkipWithError(err.Message().c_str());
    benchmark::DoNotOptimize(copy.items.front().name.data());
  }
  state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_SortTrialRowsByName)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
