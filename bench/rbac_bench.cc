// rbac over 100 experiment manifests (patches with their readiness checks,
// readiness gates, kubernetes metrics, chart and Prometheus setup tasks),
// beside a plain YAML read and write of the same documents.
#include <benchmark/benchmark.h>

#include <string>

#include "benchvale-controller/pkg/experiment/rbac.h"
#include "benchvale-controller/pkg/vlio/object_list.h"
#include "benchvale-controller/pkg/vlio/rest_mapper.h"
#include "platform/kyaml/stream.h"

namespace {

namespace kyaml = platform::kyaml;

std::string Manifests() {
  std::string out;
  for (int i = 0; i < 100; ++i) {
    std::string n = std::to_string(i);
    out += "apiVersion: tunora.veltrane.example/v1beta2\nkind: Experiment\nmetadata:\n  name: e" + n +
           "\n  namespace: ns" + std::to_string(i % 7) +
           "\nspec:\n  parameters:\n  - {name: cpu, min: 100, max: 4000}\n  - {name: replicas, min: 1, max: 8}\n"
           "  - {name: mode, values: [fast, slow]}\n"
           "  metrics:\n  - {name: time, type: kubernetes, target: {apiVersion: batch/v1, kind: Job}}\n"
           "  - {name: pods, type: kubernetes, target: {apiVersion: v1, kind: Pod, matchLabels: {app: web}}}\n"
           "  - {name: cost, type: prometheus, query: 'sum(rate(x[1m]))'}\n"
           "  patches:\n  - targetRef: {apiVersion: apps/v1, kind: Deployment, name: web}\n    patch: |\n"
           "      spec:\n        replicas: {{ .Values.replicas }}\n        template:\n          spec:\n"
           "            containers:\n            - name: web\n              resources:\n"
           "                limits: {cpu: \"{{ .Values.cpu }}m\"}\n"
           "  - patch: |\n      apiVersion: v1\n      kind: ConfigMap\n      metadata: {name: settings}\n"
           "      data: {mode: \"{{ .Values.mode }}\"}\n    readinessGates: []\n"
           "  trialTemplate:\n    spec:\n      readinessGates:\n"
           "      - {apiVersion: apps/v1, kind: StatefulSet, name: db, conditionTypes: [Ready]}\n"
           "      setupTasks:\n      - {name: monitoring, helmChart: "
           "oci://registry.veltrane.example/benchvale/prometheus}\n      - {name: seed, image: busybox}\n"
           "---\n";
  }
  return out;
}

const std::string& Text() {
  static const std::string t = Manifests();
  return t;
}

void BM_PlainYAMLReadWrite(benchmark::State& state) {
  for (auto _ : state) {
    auto nodes = kyaml::ReadStream(Text());
    std::string out = kyaml::WriteStream(*nodes);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PlainYAMLReadWrite)->Unit(benchmark::kMillisecond);

void BM_RBAC(benchmark::State& state) {
  benchvale_controller::vlio::RESTMapper mapper = benchvale_controller::vlio::SchemeMapper();
  benchvale_controller::experiment::RBACFilter filter;
  filter.rest_mapper = &mapper;
  filter.default_namespace = "default";
  for (auto _ : state) {
    auto nodes = kyaml::ReadStream(Text());
    auto generated = filter.Filter(std::move(*nodes));
    if (!generated) {
      state.SkipWithError(generated.error().Message().c_str());
      break;
    }
    for (const auto& n : *generated) (void)benchvale_controller::vlio::FormatDocument(*n);
    std::string out = kyaml::WriteStream(*generated);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RBAC)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
