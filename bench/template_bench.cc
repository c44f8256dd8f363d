// Rendering a range over 100,000 records with field access, printf and a
// pipeline; the same template and data as
// platform/template/testdata/gen/bench/main.go, for comparison with Go.
#include <benchmark/benchmark.h>

#include "platform/template/sprig.h"
#include "platform/template/template.h"

namespace {

using platform::value::Value;

constexpr std::string_view kText =
    "{{range .items}}{{.name}}: {{printf \"%05d %-8s %.2f\" .id .kind .ratio}} "
    "{{.kind | upper | len}}\n{{end}}";

Value MakeData() {
  platform::value::List items;
  items.reserve(100000);
  const char* kinds[] = {"pod", "service", "node", "volume"};
  for (int i = 0; i < 100000; ++i) {
    items.push_back(Value::MakeMap({{"name", "item-" + std::to_string(i)},
                                    {"id", Value::Int(i, platform::value::NumType::kInt64)},
                                    {"kind", kinds[i % 4]},
                                    {"ratio", i / 7.0}}));
  }
  return Value::MakeMap({{"items", Value(std::move(items))}});
}

void BM_RangeRecords(benchmark::State& state) {
  Value data = MakeData();
  platform::tmpl::Template t("bench");
  t.Funcs(platform::tmpl::SprigFunctions());
  if (auto err = t.Parse(kText)) {
    state.SkipWithError(err.Message().c_str());
    return;
  }
  std::string out;
  for (auto _ : state) {
    out.clear();
    if (auto err = t.Execute(out, data)) {
      state.SkipWithError(err.Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_RangeRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
