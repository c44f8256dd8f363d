// Decoding a page of 1,000 workload records into the service model and
// encoding it back. MODEL_BENCH_DUMP=page.json model_bench writes the page,
// for timing Go's encoding/json on the same bytes with
// veltrane-sdk/pkg/model/testdata/gobench/main.go.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "veltrane-sdk/pkg/model/workload.h"

namespace {

using veltrane_sdk::model::Workload;

// A xorshift generator with a fixed starting state, so a fresh Rng repeats the same sequence in
// each run and the pages do not vary from one run to the next.
struct Rng {
  // Must not be zero: shifting and xoring zero gives zero again, and each later draw would be zero
  // too.
  uint64_t state = 0x9e3779b97f4a7c15ull;
  uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // Gives 0 to n - 1, so Below(6) can index the six-entry tables in Record directly. n must not be
  // zero, since it is the divisor.
  unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }
};

// Appends one JSON object without a separator; the caller adds the commas. The index fixes the
// cluster and service names, so i = 25 gives cluster-5 and service-25, while the generator picks
// the rest.
void Record(std::string& out, int i, Rng& rng) {
  static const char* kCpu[] = {"100m", "250m", "500m", "1", "1500m", "2"};
  static const char* kMem[] = {"64Mi", "128Mi", "256Mi", "512Mi", "1Gi", "1536Mi"};
  static const char* kGoal[] = {"savings", "balanced", "reliability"};
  // snprintf cuts off what does not fit, which would leave a record with broken JSON. A longer
  // template must still fit in this buffer once its values are filled in.
  char buf[4096];
  // The arguments must match the placeholders one for one in order and type. Each draw stands
  // alone, so a minimum can exceed its maximum and the namespace can name another team than the
  // label does. Days are 1 + Below(28), giving 1 to 28, which exist in every month. One condition
  // has whole seconds and the other milliseconds, so both timestamp forms get decoded. C++ leaves
  // the evaluation order of arguments open, so which field gets which draw may differ between
  // compilers.
  std::snprintf(
      buf, sizeof(buf),
      R"({"cluster":"cluster-%d","resource":"deployments","namespace":"team-%u","name":"service-%d",)"
      R"("labels":{"app":"service-%d","team":"team-%u","tier":"%s"},)"
      R"("annotations":{"veltrane.example/schedule":"P1D","owner":"team-%u@example.com"},)"
      R"("schedule":"%s","recommendationHandlers":{"applier":[{"selector":"tier=%s",)"
      R"("thresholds":[{"name":"cpu","percentChange":%u,"unitChange":"%s"},{"name":"memory","percentChange":%u}]}]},)"
      R"("patchTarget":{"apiVersion":"apps/v1","kind":"Deployment","name":"service-%d"},)"
      R"("pods":[{"goal":"%s","values":{"containerResources":[)"
      R"({"containerName":"app","requests":{"cpu":{"min":"%s","max":"%s","step":"%s"},"memory":{"min":"%s","max":"%s"}},)"
      R"("limits":{"memory":{"preserveAsMin":true,"limitRequestRatio":1.5}}},)"
      R"({"containerName":"proxy","requests":{"cpu":{"min":"%s","preserve":true}}}],)"
      R"("scheduling":{"nodeAffinity":{"preferredDuringSchedulingIgnoredDuringExecution":[{"weight":%u,)"
      R"("preference":{"matchExpressions":[{"key":"veltrane.example/instance-category","operator":"In","values":["c","m"]}]}}]},)"
      R"("instanceCategories":{"nodeAffinityType":"preferredDuringSchedulingIgnoredDuringExecution","weight":70}}}}],)"
      R"("status":{"phase":"Created","conditions":[)"
      R"({"type":"veltrane.example/created","status":"True","lastProbeTime":"2024-05-%02uT%02u:%02u:%02uZ",)"
      R"("lastTransitionTime":"2024-04-%02uT10:00:00Z"},)"
      R"({"type":"veltrane.example/synchronized","status":"True","lastProbeTime":"2024-05-%02uT%02u:%02u:%02u.%03uZ",)"
      R"("lastTransitionTime":"2024-04-%02uT10:00:00Z","reason":"Synchronized","message":"synchronized %u times"}]}})",
      i % 20, rng.Below(50), i, i, rng.Below(50), rng.Below(2) ? "backend" : "frontend", rng.Below(50),
      rng.Below(2) ? "P7D" : "0 0 * * 0", rng.Below(2) ? "backend" : "frontend", 5 + rng.Below(20), kCpu[rng.Below(6)],
      5 + rng.Below(20), i, kGoal[rng.Below(3)], kCpu[rng.Below(6)], kCpu[rng.Below(6)], kCpu[rng.Below(3)],
      kMem[rng.Below(6)], kMem[rng.Below(6)], kCpu[rng.Below(6)], 1 + rng.Below(100), 1 + rng.Below(28), rng.Below(24),
      rng.Below(60), rng.Below(60), 1 + rng.Below(28), 1 + rng.Below(28), rng.Below(24), rng.Below(60), rng.Below(60),
      rng.Below(1000), 1 + rng.Below(28), rng.Below(1000));
  out += buf;
}

// The lambda runs once, on the first call, and later calls return the same string. Callers fetch
// it before their timed loop, which keeps the building out of the figures.
const std::string& Page() {
  static const std::string page = [] {
    std::string out = "[";
    Rng rng;
    for (int i = 0; i < 1000; ++i) {
      if (i) out += ',';
      Record(out, i, rng);
    }
    out += "]";
    // Runs while the static is initialised, so the file is written at most once per process, and
    // only when a benchmark asks for the page.
    if (const char* dump = std::getenv("MODEL_BENCH_DUMP")) std::ofstream(dump, std::ios::binary) << out;
    return out;
  }();
  return page;
}

void BM_WorkloadPageDecode(benchmark::State& state) {
  const std::string& page = Page();
  // What the records hold, from a decode of its own before the timed ones:
  // mallinfo2 consolidates the allocator's free lists, which would both
  // cost time and change the allocations that follow.
  double held = 0;
  {
    // A throwaway decode: whatever a first decode allocates and keeps is already in place when the
    // next block takes its starting value.
    std::vector<Workload> warm;
    (void)platform::json::Unmarshal(page, warm);
  }
  {
    // uordblks counts the bytes in use in malloc's heap, without blocks that malloc maps
    // separately. This is a glibc call.
    size_t before = mallinfo2().uordblks;
    std::vector<Workload> workloads;
    if (auto err = platform::json::Unmarshal(page, workloads); err) {
      state.SkipWithError(err.Message().c_str());
      return;
    }
    // Read while workloads is still alive, so the growth is what the records keep. A growth of 3
    // MB for a 2 MB page would give 1.5.
    held = static_cast<double>(mallinfo2().uordblks - before) / static_cast<double>(page.size());
  }
  for (auto _ : state) {
    // A new vector for each iteration, so decoding never reuses earlier storage. Its destruction
    // at the end of the body is part of the measured time.
    std::vector<Workload> workloads;
    if (auto err = platform::json::Unmarshal(page, workloads); err) {
      state.SkipWithError(err.Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(workloads);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["records_bytes_per_input_byte"] = held;
}
BENCHMARK(BM_WorkloadPageDecode)->Unit(benchmark::kMillisecond);

// The most memory a decode holds at once: the parsed document and the
// records bound from it, both alive until binding ends.
void BM_WorkloadPagePeakMemory(benchmark::State& state) {
  const std::string& page = Page();
  double peak = 0;
  for (auto _ : state) {
    size_t before = mallinfo2().uordblks;
    // Parsing and binding are separate calls here, unlike in BM_WorkloadPageDecode, so that the
    // parsed document stays in scope until memory is read.
    auto v = platform::json::Parse(page);
    std::vector<Workload> workloads;
    // A failed parse is caught first, so v is dereferenced only when it holds a document.
    // FromValue returns an error that tests true on failure.
    if (!v || platform::value::FromValue(*v, workloads)) {
      state.SkipWithError("decode failed");
      return;
    }
    // Must come before the end of the body, where both the document and the records are freed.
    // Each iteration overwrites the value, so the counter shows the last one.
    peak = static_cast<double>(mallinfo2().uordblks - before) / static_cast<double>(page.size());
    benchmark::DoNotOptimize(workloads);
  }
  state.counters["peak_bytes_per_input_byte"] = peak;
}
BENCHMARK(BM_WorkloadPagePeakMemory)->Unit(benchmark::kMillisecond);

void BM_WorkloadPageEncode(benchmark::State& state) {
  // Decoded once outside the timed loop, which leaves only the encoding in the time.
  std::vector<Workload> workloads;
  if (auto err = platform::json::Unmarshal(Page(), workloads); err) {
    state.SkipWithError(err.Message().c_str());
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    auto text = platform::json::Marshal(workloads);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  // Throughput here is counted in encoded output bytes, where the decoding benchmarks count input
  // bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WorkloadPageEncode)->Unit(benchmark::kMillisecond);

void BM_WorkloadPageRoundTrip(benchmark::State& state) {
  const std::string& page = Page();
  for (auto _ : state) {
    std::vector<Workload> workloads;
    if (auto err = platform::json::Unmarshal(page, workloads); err) {
      state.SkipWithError(err.Message().c_str());
      return;
    }
    auto text = platform::json::Marshal(workloads);
    benchmark::DoNotOptimize(text);
  }
  // Counts the input page once per iteration, not input plus output, so the rate compares directly
  // with that of BM_WorkloadPageDecode.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_WorkloadPageRoundTrip)->Unit(benchmark::kMillisecond);

// Element by element, each decoded straight from its text, as the JSON
// client decodes a list page.
void BM_WorkloadPageStreamedRoundTrip(benchmark::State& state) {
  const std::string& page = Page();
  double peak = 0;
  for (auto _ : state) {
    size_t before = mallinfo2().uordblks;
    std::vector<Workload> workloads;
    std::string_view rest(page);
    // Drops the opening bracket. The loop then checks single characters without skipping
    // whitespace, which works because Page() puts none between elements. For "[{},{}]" the rest
    // goes from "{},{}]" to ",{}]", then "{}]", and ends at "]".
    rest.remove_prefix(1);
    while (!rest.empty() && rest.front() != ']') {
      size_t used = 0;
      // Each record is decoded in place in the vector's new last element. The reference from
      // emplace_back is used for this call only, as later growth may move the elements.
      if (auto err = platform::json::UnmarshalPrefix(rest, used, workloads.emplace_back()); err) {
        state.SkipWithError(err.Message().c_str());
        return;
      }
      rest.remove_prefix(used);
      if (!rest.empty() && rest.front() == ',') rest.remove_prefix(1);
    }
    // Taken before Marshal so that the encoded text is not counted. No parsed document for the
    // whole page exists here, unlike in BM_WorkloadPagePeakMemory.
    peak = static_cast<double>(mallinfo2().uordblks - before) / static_cast<double>(page.size());
    auto text = platform::json::Marshal(workloads);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["held_bytes_per_input_byte"] = peak;
}
BENCHMARK(BM_WorkloadPageStreamedRoundTrip)->Unit(benchmark::kMillisecond);

// The page the workload list returns: 1,000 list entries.
const std::string& IndexPage() {
  static const std::string page = [] {
    std::string out = R"({"workloads":[)";
    Rng rng;
    char buf[1024];
    for (int i = 0; i < 1000; ++i) {
      if (i) out += ',';
      // The href and the cluster field both use i % 20 and so agree, while the team is drawn anew
      // in each place. Below(4) is zero for one value in four, so about a quarter of the entries
      // are Inactive.
      std::snprintf(buf, sizeof(buf),
                    R"({"href":"/v3/clusters/cluster-%d/deployments/team-%u/service-%d","cluster":"cluster-%d",)"
                    R"("resource":"deployments","namespace":"team-%u","name":"service-%d","state":"%s",)"
                    R"("labels":{"app":"service-%d","team":"team-%u","tier":"%s"}})",
                    i % 20, rng.Below(50), i, i % 20, rng.Below(50), i, rng.Below(4) ? "Created" : "Inactive", i,
                    rng.Below(50), rng.Below(2) ? "backend" : "frontend");
      out += buf;
    }
    out += "]}";
    // Has its own variable, separate from the one in Page(), so either page can be dumped alone.
    if (const char* dump = std::getenv("MODEL_BENCH_INDEX_DUMP")) std::ofstream(dump, std::ios::binary) << out;
    return out;
  }();
  return page;
}

void BM_WorkloadIndexRoundTrip(benchmark::State& state) {
  const std::string& page = IndexPage();
  double peak = 0;
  for (auto _ : state) {
    size_t before = mallinfo2().uordblks;
    auto v = platform::json::Parse(page);
    veltrane_sdk::model::WorkloadIndex index;
    if (!v || platform::value::FromValue(*v, index)) {
      state.SkipWithError("decode failed");
      return;
    }
    peak = static_cast<double>(mallinfo2().uordblks - before) / static_cast<double>(page.size());
    // Replaces the parsed document with an empty value, so that encoding runs with only the index
    // alive. It must follow the peak reading above, which is meant to include both.
    v = platform::value::Value();
    auto text = platform::json::Marshal(index);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["peak_bytes_per_input_byte"] = peak;
}
BENCHMARK(BM_WorkloadIndexRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
