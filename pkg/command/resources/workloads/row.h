// Workloads as the workload commands print them: one WorkloadRow per
// workload, carrying the service's record (for JSON and YAML), flat text
// columns (for the table, CSV and custom columns) and, when asked for, the
// workload's impact figures; WorkloadOutput is the printable list of rows,
// sorted and filtered on the client through the shared Output interface.
// The table and wide formats keep WorkloadTable's rows instead: their
// cells' texts alone.
//
//   WorkloadOutput out;
//   it.handle = [&](model::Workload& w) { out.Add(w); return Status(); };
//   ...
//   out.items[i].SetWorkloadOverview(&overview_item, show_impact);
//   printer.Fprint(os, platform::value::Ref(out));
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ambrell/pkg/formatting/printer.h"
#include "pkg/command/internal/shared/output.h"
#include "platform/value/record.h"
#include "veltrane-sdk/pkg/model/workload.h"

namespace veltrane::command::resources::workloads {

// The impact object that JSON and YAML show under "impact".
struct JSONImpact {
  std::string next_scheduled_recommendation;
  std::string state;
  std::string status_reason;
  std::string status_message;
  veltrane_sdk::model::WorkloadImpact impact;
};

// The flat impact columns of the CSV format.
struct CSVImpact {
  std::string efficiency;
  std::string optimization_score;
  std::string impact_cost;
  std::string under_provisioned;
  std::string replicas;
  std::string efficiency_cpu;
  std::string efficiency_memory;
  std::string usage_cpu;
  std::string usage_memory;
  std::string current_cpu;
  std::string current_memory;
  std::string recommended_cpu;
  std::string recommended_memory;
  std::string impact_cpu;
  std::string impact_memory;
  std::string usage_cost_cpu;
  std::string usage_cost_memory;
  std::string current_cost_cpu;
  std::string current_cost_memory;
  std::string recommended_cost_cpu;
  std::string recommended_cost_memory;
  std::string node_instance_categories;
};

struct WorkloadRow {
  veltrane_sdk::model::Workload workload;
  std::optional<JSONImpact> impact;
  std::string cluster_name;
  std::string namespace_;
  std::string resource;
  std::string name;
  std::string schedule;
  std::string auto_deploy;
  std::string hpa_enabled;
  std::string efficiency;
  std::string impact_summary;
  CSVImpact csv_impact;
  std::string status;
  std::string status_reason;
  std::string status_message;
  std::string age;
  veltrane_sdk::model::Labels labels;

  // Merges the figures of the workload's impact overview item; the JSON
  // impact object and the impact column only with include_impact. A null
  // item changes nothing.
  void SetWorkloadOverview(const veltrane_sdk::model::WorkloadOverviewItem* item, bool include_impact);
};

// A row of a full workload record.
WorkloadRow NewWorkloadRow(const veltrane_sdk::model::Workload& workload);
// A row of a list item, which lacks what only the full record carries: its
// schedule, auto-deploy and HPA columns read "UNAVAILABLE".
WorkloadRow NewWorkloadItemRow(const veltrane_sdk::model::WorkloadItem& item);
// Makes row, a fresh one, what NewWorkloadItemRow gives, in place.
void SetWorkloadItemRow(WorkloadRow& row, const veltrane_sdk::model::WorkloadItem& item);
// Sets in w the fields a list item carries (names, labels, phase), leaving
// the rest of the record as it was.
void SetWorkloadFromItem(veltrane_sdk::model::Workload& w, const veltrane_sdk::model::WorkloadItem& item);
// The same by exchange: w takes the item's fields, and the item is left
// holding what w held in them (short texts are copied instead, and the
// item keeps its own).
void SwapWorkloadWithItem(veltrane_sdk::model::Workload& w, veltrane_sdk::model::WorkloadItem& item);

// The value of the map's key as a column shows it: cpu with three
// decimals, memory with none, anything else in the shortest form; empty
// when the key is absent.
std::string FormatFloat(const veltrane_sdk::model::FloatMap& values, std::string_view key);

// The rows in print order, shown under "items".
struct WorkloadOutput final : internal::shared::Output {
  std::vector<WorkloadRow> items;

  void Add(const veltrane_sdk::model::Workload& workload) { items.push_back(NewWorkloadRow(workload)); }
  // Built where it stays: a row is large, and moving it costs as much as
  // making it.
  void AddItem(const veltrane_sdk::model::WorkloadItem& item) { SetWorkloadItemRow(items.emplace_back(), item); }

  void Del(size_t index) override;
  std::unique_ptr<internal::shared::Row> Item(size_t index) const override;
  size_t Len() const override { return items.size(); }
  void Swap(size_t i, size_t j) override;
};

// The rows of the table and wide formats, which hold only what those
// formats show, sort and select by: each row's cell texts in one string,
// never the records they come from. The other formats take WorkloadOutput.
//
//   WorkloadTable table(printer.show_labels);
//   it.accept = [&](const model::WorkloadItem& item, int32_t) { table.AddItem(item); ... };
//   ...
//   table.SetOverview(i, overview_item, show_impact);
//   table.Print(printer, os, wide);
class WorkloadTable final : public internal::shared::Output {
 public:
  // The columns, in the order they are shown.
  enum Column : uint8_t {
    kCluster,
    kNamespace,
    kType,
    kName,
    kEfficiency,
    kImpact,
    kStatus,
    kReason,
    kMessage,
    kAge,
    kLabels,
    kColumns,
  };

  // A row's cells, one after another in text; ends[i] is where cell i ends.
  struct Row {
    std::string text;
    std::array<uint32_t, kColumns> ends{};

    std::string_view Cell(size_t column) const {
      const uint32_t start = column == 0 ? 0 : ends[column - 1];
      return std::string_view(text).substr(start, ends[column] - start);
    }
  };

  // labels: whether the labels column is shown (--show-labels), so its
  // text is made.
  explicit WorkloadTable(bool labels) : labels_(labels) {}

  // The row of a full record, as NewWorkloadRow makes it.
  void Add(const veltrane_sdk::model::Workload& workload);
  // The row of a list item, as NewWorkloadItemRow makes it.
  void AddItem(const veltrane_sdk::model::WorkloadItem& item);
  // Merges the figures of the row's impact overview item, as
  // WorkloadRow::SetWorkloadOverview does for the columns shown here.
  void SetOverview(size_t index, const veltrane_sdk::model::WorkloadOverviewItem& item, bool include_impact);
  void Reserve(size_t rows) { rows_.reserve(rows); }
  const std::vector<Row>& rows() const { return rows_; }

  // Prints the rows in the table format, or the wide one: the columns
  // WorkloadRow's table tags name, those marked omitempty only when some
  // row has text in them.
  platform::core::Status Print(ambrell::formatting::Printer& printer, std::ostream& out, bool wide) const;

  void Del(size_t index) override;
  std::unique_ptr<internal::shared::Row> Item(size_t index) const override;
  size_t Len() const override { return rows_.size(); }
  void Swap(size_t i, size_t j) override { std::swap(rows_[i], rows_[j]); }

 private:
  static Row Make(const std::array<std::string_view, kColumns>& cells);
  std::string LabelsCell(const veltrane_sdk::model::Labels& labels) const;

  bool labels_;
  std::vector<Row> rows_;
};

const platform::value::RecordType& DescribeRecord(const JSONImpact*);
const platform::value::RecordType& DescribeRecord(const CSVImpact*);
const platform::value::RecordType& DescribeRecord(const WorkloadRow*);
const platform::value::RecordType& DescribeRecord(const WorkloadOutput*);

}  // namespace veltrane::command::resources::workloads
