// The experiment manifest tools over 1,000 experiment manifests of every
// version, beside a plain YAML read and write of the same documents:
// `fix` (migration, label moves, formatting) and `check experiment`
// (schema validation and the lint walk).
#include <benchmark/benchmark.h>

#include <string>

#include "benchvale-controller/pkg/application/migrate.h"
#include "benchvale-controller/pkg/experiment/lint.h"
#include "benchvale-controller/pkg/experiment/migrate.h"
#include "benchvale-controller/pkg/vlio/filters.h"
#include "benchvale-controller/pkg/vlio/object_list.h"
#include "platform/kyaml/stream.h"

namespace {

namespace kyaml = platform::kyaml;

// Builds one YAML stream whose documents cycle through three schema versions by i % 3, so i = 0,
// 1, 2 give v1alpha1, v1beta1 and v1beta2. Over 1,000 documents that makes 334 of the first and
// 333 of each other. The index goes into the name, which keeps the names distinct, e0 to e999.
std::string Manifests() {
  std::string out;
  for (int i = 0; i < 1000; ++i) {
    std::string n = std::to_string(i);
    switch (i % 3) {
      case 0:
        // The oldest form has three nested templates, each with a trailing YAML comment, so
        // reading and writing must deal with comments as well as values. The Go template queries
        // are single-quoted because a bare {{ would start a flow mapping.
        out +=
            "apiVersion: legacy.veltrane.example/v1alpha1\nkind: Experiment\nmetadata:\n  name: e" + n +
            "\n  labels:\n    legacy.veltrane.example/application: shop\nspec:\n  parameters:\n"
            "  - name: cpu\n    min: 100\n    max: 4000\n  - name: mode\n    min: 0\n    max: 0\n    values: [a, b]\n"
            "  metrics:\n  - name: cost\n    type: pods\n    selector:\n      matchLabels: {app: web}\n"
            "    query: '{{ resourceRequests .Pods \"cpu=1\" }}'\n  - name: time\n    type: local\n"
            "    query: '{{ duration .StartTime .CompletionTime }}'\n  template: # trial\n    spec:\n"
            "      template: # job\n        spec:\n          template: # pod\n            spec:\n"
            "              containers: [{name: load, image: load:1}]\n";
        break;
      case 1:
        // The patch is a literal block scalar, which makes its {{ .Values.replicas }} plain text
        // to the YAML reader. Its lines must stay indented deeper than the patch key, or the block
        // would end early.
        out += "apiVersion: legacy.veltrane.example/v1beta1\nkind: Experiment\nmetadata:\n  name: e" + n +
               "\nspec:\n  parameters: [{name: replicas, min: 1, max: 8}]\n  metrics: [{name: p95, query: '1'}]\n"
               "  patches:\n  - targetRef: {kind: Deployment, name: api}\n    patch: |\n      spec:\n"
               "        replicas: {{ .Values.replicas }}\n    readinessGates:\n"
               "    - conditionType: legacy.veltrane.example/app-ready\n";
        break;
      default:
        out += "apiVersion: tunora.veltrane.example/v1beta2\nkind: Experiment\nmetadata:\n  name: e" + n +
               "\n  labels:\n    veltrane.example/application: shop\n    veltrane.example/scenario: peak\nspec:\n"
               "  optimization: [{name: experimentBudget, value: '20'}]\n"
               "  parameters: [{name: buffers, min: 64, max: 2000000, baseline: 1500000}]\n"
               "  metrics: [{name: throughput, query: '{{ cpuRequests . \"app=db\" }}', type: prometheus}]\n"
               "  patches: [{targetRef: {apiVersion: apps/v1, kind: StatefulSet, name: db}, patch: 'spec: {}'}]\n"
               "  trialTemplate:\n    spec:\n      setupTasks: [{args: [prometheus, $(MODE)]}, {image: x}]\n";
    }
    // The separator follows each document, the last one included, so the stream ends in "---".
    out += "---\n";
  }
  return out;
}

// Built on the first call and shared by the benchmarks after that, so they all read identical
// bytes.
const std::string& Text() {
  static const std::string t = Manifests();
  return t;
}

// The baseline: BM_Fix does the same read and write with the filters in between, so the difference
// between the two times is the cost of the filters.
void BM_PlainYAMLReadWrite(benchmark::State& state) {
  for (auto _ : state) {
    auto nodes = kyaml::ReadStream(Text());
    std::string out = kyaml::WriteStream(*nodes);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PlainYAMLReadWrite)->Unit(benchmark::kMillisecond);

void BM_Fix(benchmark::State& state) {
  for (auto _ : state) {
    // The stream is parsed again in each iteration because the filters work on the nodes
    // themselves: their results are dropped and the same nodes are written below. Reusing the
    // nodes would time documents that are already migrated.
    auto nodes = kyaml::ReadStream(Text());
    // Each document goes through all four steps whatever its version. Formatting comes last so
    // that it covers what the migrations changed.
    for (const auto& n : *nodes) {
      (void)benchvale_controller::application::MigrateFilter{}.Filter(n);
      (void)benchvale_controller::experiment::MigrateFilter{}.Filter(n);
      (void)benchvale_controller::vlio::MigrateMetadataFilter{}.Filter(n);
      (void)benchvale_controller::vlio::FormatDocument(*n);
    }
    std::string out = kyaml::WriteStream(*nodes);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Fix)->Unit(benchmark::kMillisecond);

void BM_CheckExperiment(benchmark::State& state) {
  // Linted after fix, as users run it.
  auto fixed = kyaml::ReadStream(Text());
  // Only the experiment migration runs here, outside the timed loop; the application, metadata and
  // formatting steps of BM_Fix do not.
  for (const auto& n : *fixed) {
    (void)benchvale_controller::experiment::MigrateFilter{}.Filter(n);
  }
  std::string text = kyaml::WriteStream(*fixed);
  for (auto _ : state) {
    size_t bytes = 0;
    // The reporter adds up line lengths instead of printing, which leaves terminal output out of
    // the time. It holds a reference to bytes, and the writer below holds a pointer to the
    // reporter, so the three must be declared in this order.
    benchvale_controller::experiment::Reporter reporter([&bytes](std::string_view l) { bytes += l.size(); }, false);
    auto nodes = kyaml::ReadStream(text);
    benchvale_controller::experiment::LintWriter writer({.reporter = &reporter}, true);
    (void)writer.Write(*nodes);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_CheckExperiment)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
