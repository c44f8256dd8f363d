// Workloads as the workload commands print them: one WorkloadRow per
// workload, carrying the service's record (for JSON and YAML), flat text
// columns (for the table, CSV and custom columns) and, when asked for, the
// workload's impact figures; WorkloadOutput is the printable list of rows,
// sorted and filtered on the client through the shared Output interface.
//
//   WorkloadOutput out;
//   it.handle = [&](model::Workload& w) { out.Add(w); return Status(); };
//   ...
//   out.items[i].SetWorkloadOverview(&overview_item, show_impact);
//   printer.Fprint(os, platform::value::Ref(out));
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

const platform::value::RecordType& DescribeRecord(const JSONImpact*);
const platform::value::RecordType& DescribeRecord(const CSVImpact*);
const platform::value::RecordType& DescribeRecord(const WorkloadRow*);
const platform::value::RecordType& DescribeRecord(const WorkloadOutput*);

}  // namespace veltrane::command::resources::workloads
