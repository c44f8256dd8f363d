// The printer over a listing of 10,000 rows: the aligned table (the table
// builder plus the column aligner) and CSV.
#include <benchmark/benchmark.h>

#include <map>
#include <sstream>

#include "ambrell/pkg/formatting/printer.h"
#include "platform/value/record.h"

namespace {

using platform::value::RecordBuilder;
using platform::value::RecordType;

struct Row {
  std::string name;
  std::string status;
  int64_t replicas = 0;
  std::string reason;
  std::map<std::string, std::string> labels;
};
const RecordType& DescribeRecord(const Row*) {
  static const RecordType type =
      RecordBuilder<Row>("bench.Row")
          .Field("Name", &Row::name, R"(table:"name,name" csv:"name")")
          .Field("Status", &Row::status, R"(table:"status" csv:"status")")
          .Field("Replicas", &Row::replicas, R"(table:"replicas" csv:"replicas")")
          .Field("Reason", &Row::reason, R"(table:"reason,wide,omitempty" csv:"reason,omitempty")")
          .Field("Labels", &Row::labels, R"(table:"labels,labels" csv:"label_,labels,flatten")")
          .Build();
  return type;
}
struct Rows {
  std::vector<Row> items;
};
const RecordType& DescribeRecord(const Rows*) {
  static const RecordType type = RecordBuilder<Rows>("bench.Rows").Field("Items", &Rows::items).Build();
  return type;
}

Rows Sample() {
  Rows rows;
  for (int i = 0; i < 10000; ++i)
    rows.items.push_back({"workload-" + std::to_string(i), i % 7 ? "Ready" : "Failed", i % 5,
                          i % 7 ? "" : "OOMKilled", {{"app", "web"}, {"tier", i % 2 ? "front" : "back"}}});
  return rows;
}

void Print(benchmark::State& state, const char* format) {
  Rows rows = Sample();
  ambrell::formatting::Printer p;
  p.allowed_formats = {"", "wide", "csv"};
  p.show_labels = true;
  for (auto _ : state) {
    p.output_format = format;
    std::ostringstream out;
    if (auto err = p.Fprint(out, platform::value::Ref(rows))) state.SkipWithError(err.Message().c_str());
    benchmark::DoNotOptimize(out.str().size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.items.size()));
}

void BM_PrintWideTable(benchmark::State& state) { Print(state, "wide"); }
void BM_PrintCsv(benchmark::State& state) { Print(state, "csv"); }
BENCHMARK(BM_PrintWideTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintCsv)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
