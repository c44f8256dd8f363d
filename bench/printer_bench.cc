// The printer over a listing of 10,000 rows: the aligned table (the table
// builder plus the column aligner) and CSV; and 10,000 workload records of
// list items written one by one as indented JSON, as `get workloads -o
// json` streams them.
#include <benchmark/benchmark.h>

#include <map>
#include <sstream>

#include "ambrell/pkg/formatting/printer.h"
#include "platform/value/record.h"
#include "veltrane-sdk/pkg/model/workload.h"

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
    rows.items.push_back({"workload-" + std::to_string(i),
                          i % 7 ? "Ready" : "Failed",
                          i % 5,
                          i % 7 ? "" : "OOMKilled",
                          {{"app", "web"}, {"tier", i % 2 ? "front" : "back"}}});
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

// Takes text and drops it.
class Discard final : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

void BM_StreamJSONItems(benchmark::State& state) {
  std::vector<veltrane_sdk::model::Workload> items(10000);
  for (size_t i = 0; i < items.size(); ++i) {
    veltrane_sdk::model::Workload& w = items[i];
    w.cluster_name = "cluster-" + std::to_string(i % 7);
    w.resource = "deployments";
    w.namespace_ = "namespace-" + std::to_string(i % 113);
    w.name = "workload-" + std::to_string(i);
    w.labels = {{"app", "app-" + std::to_string(i % 50)}, {"team", "platform"}};
    w.status.phase = "Created";
  }
  ambrell::formatting::Printer p;
  p.allowed_formats = {"json"};
  p.output_format = "json";
  // The command hands the writer one Value for every item.
  std::vector<platform::value::Value> refs;
  for (const auto& w : items) refs.push_back(platform::value::Ref(w));
  Discard discard;
  std::ostream out(&discard);
  for (auto _ : state) {
    auto writer = p.StreamItems(out, "items");
    for (const auto& ref : refs) {
      if (auto err = writer->Add(ref)) state.SkipWithError(err.Message().c_str());
    }
    if (auto err = writer->Close()) state.SkipWithError(err.Message().c_str());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(items.size()));
}
BENCHMARK(BM_StreamJSONItems)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
