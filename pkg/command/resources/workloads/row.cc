/*
 * Turns workload records, list items and overview items into what the workload commands print. One
 * path fills a WorkloadRow, whose record descriptions at the end say which fields go to table, CSV
 * and JSON. The other, WorkloadTable, keeps just the text of the table cells, packed into one
 * string per row. On both paths a row is first made from a record or a list item and may then be
 * completed from an overview, which adds efficiency, impact and reasons. The two must agree on
 * column names and number formats, so a change to one usually needs the same change in the other.
 */
#include "pkg/command/resources/workloads/row.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <fmt/ranges.h>

#include "pkg/command/internal/shared/age.h"
#include "platform/core/format.h"

namespace veltrane::command::resources::workloads {

namespace model = veltrane_sdk::model;
namespace value = platform::value;

namespace {

constexpr std::string_view kUnavailable = "UNAVAILABLE";

// The shortest text that reads back as the same value, in exponent form
// from one million up and below 0.0001 (1e+06, 2.5e-05).
std::string General(double v) { return platform::core::Sprintf("%v", v); }

std::string Fixed2(double v) { return platform::core::Sprintf("%.2f", v); }

// The map's entry for key in "%.2f", empty when absent.
std::string Cost(const model::FloatMap& values, std::string_view key) {
  // The map itself may be unset, so this test has to come before the lookup dereferences it.
  if (!values) return "";
  auto it = values->find(std::string(key));
  return it == values->end() ? "" : Fixed2(it->second);
}

// Fills the gaps in the impact summary, where an empty part would leave "(/)". CSV cells keep the
// empty text instead.
std::string OrDashes(std::string text) { return text.empty() ? "--" : text; }

// Both parts are needed: a handlers object whose applier is empty still counts as no automatic
// deployment.
bool AutoDeploys(const model::Workload& w) {
  return w.recommendation_handlers && !w.recommendation_handlers->applier.empty();
}

// One pod entry whose autoscaler target is filled in is enough. Auto-scaling settings with an
// empty target do not count.
bool HasAutoscaler(const model::Workload& w) {
  for (const model::Pod& pod : w.pods) {
    if (pod.values.auto_scaling && !pod.values.auto_scaling->autoscaler_target_ref.Empty()) return true;
  }
  return false;
}

}  // namespace

// Precision depends on the key: cpu 0.25 gives "0.250", memory 1536.7 gives "1537", and other keys
// get the shortest exact text. An unset map or a missing key gives an empty string, so callers can
// tell "no value" from zero, which prints as "0.000" for cpu.
std::string FormatFloat(const model::FloatMap& values, std::string_view key) {
  if (!values) return "";
  auto it = values->find(std::string(key));
  if (it == values->end()) return "";
  if (key == "cpu") return platform::core::Sprintf("%0.3f", it->second);
  if (key == "memory") return platform::core::Sprintf("%.f", it->second);
  return General(it->second);
}

// Keeps the whole record for JSON output and copies single fields out of it for the table and CSV
// columns. Efficiency, impact and the status reason are not known here; they keep their defaults
// until SetWorkloadOverview is called.
WorkloadRow NewWorkloadRow(const model::Workload& workload) {
  WorkloadRow row;
  row.workload = workload;
  row.cluster_name = workload.cluster_name;
  row.namespace_ = workload.namespace_;
  row.resource = workload.resource;
  row.name = workload.name;
  row.schedule = workload.schedule;
  row.auto_deploy = AutoDeploys(workload) ? "true" : "false";
  row.hpa_enabled = HasAutoscaler(workload) ? "true" : "false";
  row.status = workload.status.phase;
  row.labels = workload.labels;
  row.age = internal::shared::Age(workload.status);
  return row;
}

WorkloadRow NewWorkloadItemRow(const model::WorkloadItem& item) {
  WorkloadRow row;
  // Starts from a fresh row because the setter assigns only what an item carries. Age and the
  // overview fields are left as they were, so a reused row would show the values of its previous
  // workload.
  SetWorkloadItemRow(row, item);
  return row;
}

// What NewWorkloadRow gives for a workload that holds only the item's
// fields: nothing else of the record is set, and with no conditions there
// is no age.
void SetWorkloadItemRow(WorkloadRow& row, const model::WorkloadItem& item) {
  SetWorkloadFromItem(row.workload, item);
  row.cluster_name = item.cluster_name;
  row.namespace_ = item.namespace_;
  row.resource = item.resource;
  row.name = item.name;
  // A list item has neither pods nor recommendation handlers, so working these out from it would
  // give a misleading "false". The marker says that the answer is not known.
  row.schedule = kUnavailable;
  row.auto_deploy = kUnavailable;
  row.hpa_enabled = kUnavailable;
  row.status = item.state;
  row.labels = item.labels;
}

namespace {

// The fields a list item carries, each beside the record's own, for
// copying and for exchanging alike.
template <class Item, class Each>
void ItemFields(model::Workload& w, Item& item, Each each) {
  // The record's field is passed first and the item's second, so the direction of the copy is
  // decided by the callback. Item is deduced as const for copying and as mutable for exchanging. A
  // field added here is picked up by both SetWorkloadFromItem and SwapWorkloadWithItem.
  each(w.cluster_name, item.cluster_name);
  each(w.resource, item.resource);
  each(w.namespace_, item.namespace_);
  each(w.name, item.name);
  each(w.labels, item.labels);
  each(w.status.phase, item.state);
}

}  // namespace

void SetWorkloadFromItem(model::Workload& w, const model::WorkloadItem& item) {
  ItemFields(w, item, [](auto& to, const auto& from) { to = from; });
}

namespace {

// A text short enough to sit inside the string is copied: that costs less
// than exchanging two such strings, and neither gives up its own room. The
// copy is made in line, into room that every string has for such a text.
void Take(std::string& to, std::string& from) {
  const size_t n = from.size();
  // A text of at most 15 bytes, such as "web", is copied and stays in the source too. From 16
  // bytes on the two strings trade buffers, so the source ends up with the target's old text.
  if (n < 16) {
    to.resize_and_overwrite(n, [&from, n](char* p, size_t) noexcept {
      std::memcpy(p, from.data(), n);
      return n;
    });
  } else {
    to.swap(from);
  }
}
// Serves the labels map. For strings the plain overload above wins, since a non-template function
// is preferred on an equal match.
template <class T>
void Take(T& to, T& from) {
  to.swap(from);
}

}  // namespace

// Afterwards the item holds a mixture: its short texts unchanged, and the record's former long
// texts and labels. Callers must treat its contents as used up and fill it again before reading
// it.
void SwapWorkloadWithItem(model::Workload& w, model::WorkloadItem& item) {
  ItemFields(w, item, [](auto& to, auto& from) { Take(to, from); });
}

void WorkloadRow::SetWorkloadOverview(const model::WorkloadOverviewItem* item, bool include_impact) {
  // Without an overview the row is left untouched.
  if (!item) return;
  const model::WorkloadImpact& wi = item->impact;
  // When impact is not asked for, the JSON object and the table summary stay unset, but the
  // efficiency and CSV fields below are still filled.
  if (include_impact) {
    // A time the service leaves out is the epoch, as the service's own
    // clients show it.
    impact = JSONImpact{
        .next_scheduled_recommendation = item->next_scheduled_recommendation.String(),
        .state = item->state,
        .status_reason = item->status_reason,
        .status_message = item->status_message,
        .impact = wi,
    };
    // The sign shows the direction: a cost of 12.5 on an under-provisioned workload becomes -12.5.
    // With a cpu impact of 0.25 and no memory entry, the summary reads "$-12.50 (0.250/--)".
    const double total = wi.under_provisioned ? -wi.impact_cost : wi.impact_cost;
    impact_summary = platform::core::Sprintf("$%s (%s/%s)", Fixed2(total), OrDashes(FormatFloat(wi.impact, "cpu")),
                                             OrDashes(FormatFloat(wi.impact, "memory")));
  }
  status_reason = item->status_reason;
  status_message = item->status_message;
  efficiency = wi.efficiency_score ? std::to_string(*wi.efficiency_score) : "--";

  CSVImpact& c = csv_impact;
  // Unlike the table text above, a missing score leaves the CSV cell empty rather than "--". A
  // score of zero is present and prints as "0".
  if (wi.efficiency_score) c.efficiency = std::to_string(*wi.efficiency_score);
  if (wi.optimization_score) c.optimization_score = std::to_string(*wi.optimization_score);
  // Written without the sign flip used in the summary; the under_provisioned column next to it
  // carries the direction.
  c.impact_cost = General(wi.impact_cost);
  c.under_provisioned = wi.under_provisioned ? "true" : "false";
  c.replicas = General(wi.replicas);
  c.efficiency_cpu = FormatFloat(wi.efficiency, "cpu");
  c.efficiency_memory = FormatFloat(wi.efficiency, "memory");
  c.usage_cpu = FormatFloat(wi.usage, "cpu");
  c.usage_memory = FormatFloat(wi.usage, "memory");
  c.current_cpu = FormatFloat(wi.current, "cpu");
  c.current_memory = FormatFloat(wi.current, "memory");
  c.recommended_cpu = FormatFloat(wi.recommended, "cpu");
  c.recommended_memory = FormatFloat(wi.recommended, "memory");
  c.impact_cpu = FormatFloat(wi.impact, "cpu");
  c.impact_memory = FormatFloat(wi.impact, "memory");
  c.usage_cost_cpu = Cost(wi.usage_cost, "cpu");
  c.usage_cost_memory = Cost(wi.usage_cost, "memory");
  c.current_cost_cpu = Cost(wi.current_cost, "cpu");
  c.current_cost_memory = Cost(wi.current_cost, "memory");
  c.recommended_cost_cpu = Cost(wi.recommended_cost, "cpu");
  c.recommended_cost_memory = Cost(wi.recommended_cost, "memory");
  c.node_instance_categories = fmt::format("{}", fmt::join(wi.instance_categories, ","));
}

// Packs the cells end to end and records where each one stops. The cells "c1", "ns",
// "deployments", "web" and an empty one give the text "c1nsdeploymentsweb" with ends 2, 4, 15, 18,
// 18; an empty cell repeats the end before it. Summing the sizes first lets the text be reserved
// once. Offsets are 32 bits wide, which bounds the text of one row.
WorkloadTable::Row WorkloadTable::Make(const std::array<std::string_view, kColumns>& cells) {
  Row row;
  size_t size = 0;
  for (std::string_view c : cells) size += c.size();
  row.text.reserve(size);
  for (size_t i = 0; i < kColumns; ++i) {
    row.text += cells[i];
    row.ends[i] = static_cast<uint32_t>(row.text.size());
  }
  return row;
}

// As the table builder shows a labels map: its pairs as key=value, sorted,
// between blanks.
std::string WorkloadTable::LabelsCell(const model::Labels& labels) const {
  // With the labels column off, the cell stays empty and the joining and sorting are skipped.
  if (!labels_ || labels.empty()) return {};
  std::vector<std::string> pairs;
  pairs.reserve(labels.size());
  for (const auto& [key, value] : labels) pairs.push_back(key + "=" + value);
  // Sorts the joined texts, not the bare keys: "a-b=2" comes before "a=1" because '-' sorts before
  // '='.
  std::sort(pairs.begin(), pairs.end());
  std::string cell;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i) cell += ' ';
    cell += pairs[i];
  }
  return cell;
}

void WorkloadTable::Add(const model::Workload& workload) {
  // Age and labels need named strings because the cells are only views. Both must live until Make
  // has copied them into the row.
  const std::string age = internal::shared::Age(workload.status);
  const std::string labels = LabelsCell(workload.labels);
  std::array<std::string_view, kColumns> cells{};
  cells[kCluster] = workload.cluster_name;
  cells[kNamespace] = workload.namespace_;
  cells[kType] = workload.resource;
  cells[kName] = workload.name;
  cells[kStatus] = workload.status.phase;
  cells[kAge] = age;
  cells[kLabels] = labels;
  rows_.push_back(Make(cells));
}

void WorkloadTable::AddItem(const model::WorkloadItem& item) {
  const std::string labels = LabelsCell(item.labels);
  // Starts with every cell empty. Age stays that way, since an item has no conditions to derive it
  // from, and so do the overview columns until SetOverview.
  std::array<std::string_view, kColumns> cells{};
  cells[kCluster] = item.cluster_name;
  cells[kNamespace] = item.namespace_;
  cells[kType] = item.resource;
  cells[kName] = item.name;
  cells[kStatus] = item.state;
  cells[kLabels] = labels;
  rows_.push_back(Make(cells));
}

// A packed row cannot be changed in place, because a longer cell would shift all that follow. The
// row is therefore taken apart, the overview cells are replaced and it is packed anew. The index
// must name an existing row.
void WorkloadTable::SetOverview(size_t index, const model::WorkloadOverviewItem& item, bool include_impact) {
  Row& row = rows_[index];
  std::array<std::string_view, kColumns> cells;
  for (size_t i = 0; i < kColumns; ++i) cells[i] = row.Cell(i);
  const model::WorkloadImpact& wi = item.impact;
  // Declared outside the block because the cell set inside it is a view that Make reads later.
  std::string impact;
  if (include_impact) {
    const double total = wi.under_provisioned ? -wi.impact_cost : wi.impact_cost;
    impact = platform::core::Sprintf("$%s (%s/%s)", Fixed2(total), OrDashes(FormatFloat(wi.impact, "cpu")),
                                     OrDashes(FormatFloat(wi.impact, "memory")));
    cells[kImpact] = impact;
  }
  const std::string efficiency = wi.efficiency_score ? std::to_string(*wi.efficiency_score) : "--";
  cells[kEfficiency] = efficiency;
  cells[kReason] = item.status_reason;
  cells[kMessage] = item.status_message;
  // The untouched cells still point into the old row's text. That works because Make finishes its
  // copy before the assignment replaces the row.
  row = Make(cells);
}

namespace {

// The column names of the table tags of WorkloadRow, by column.
constexpr std::array<std::string_view, WorkloadTable::kColumns> kColumnTags = {
    "cluster", "namespace", "type",    "name", "efficiency", "impact_(cpu/memory)",
    "status",  "reason",    "message", "age",  "labels"};

// A row as sort-by and the field selector see it: its columns named as
// TableRow names WorkloadRow's (the impact column as "impact"; labels are
// no column), each of them text.
class CellsRow final : public internal::shared::Row {
 public:
  explicit CellsRow(const WorkloadTable::Row& row) : row_(row) {}

  // An unknown column and an empty cell both give an empty string; Has tells them apart.
  std::string Get(std::string_view column) const override {
    auto c = Find(column);
    return c ? std::string(row_.Cell(*c)) : std::string();
  }
  bool Has(std::string_view column) const override { return Find(column).has_value(); }
  platform::core::Result<std::optional<std::string>> KeyForField(internal::shared::Collator& collator,
                                                                 std::string& buffer,
                                                                 std::string_view column) const override {
    auto c = Find(column);
    // An unknown column gives no key at all, which differs from the key of an empty cell.
    if (!c) return std::optional<std::string>();
    return std::optional<std::string>(collator.Key(row_.Cell(*c), buffer));
  }

 private:
  static std::optional<size_t> Find(std::string_view column) {
    if (column == "impact") return WorkloadTable::kImpact;
    // Stops before the labels column, which must therefore stay last. Impact is skipped because
    // its header text, "impact_(cpu/memory)", is not the name it is looked up by.
    for (size_t i = 0; i < WorkloadTable::kLabels; ++i) {
      if (i != WorkloadTable::kImpact && kColumnTags[i] == column) return i;
    }
    return std::nullopt;
  }

  // Refers to a row inside the table's vector, so it is valid only until rows are added or
  // removed.
  const WorkloadTable::Row& row_;
};

}  // namespace

// Later rows move down by one, so a caller that deletes while walking forward must look at the
// same index again.
void WorkloadTable::Del(size_t index) { rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index)); }

std::unique_ptr<internal::shared::Row> WorkloadTable::Item(size_t index) const {
  return std::make_unique<CellsRow>(rows_[index]);
}

// Cluster, namespace, type, name and status are always shown. Efficiency, impact and age appear
// once some row has text there, reason and message need the wide flag as well, and labels follow
// the table's own setting even if every cell is empty. A "--" counts as text, so efficiency shows
// up as soon as one row has an overview.
platform::core::Status WorkloadTable::Print(ambrell::formatting::Printer& printer, std::ostream& out, bool wide) const {
  auto any = [this](size_t column) {
    for (const Row& row : rows_) {
      if (!row.Cell(column).empty()) return true;
    }
    return false;
  };
  std::vector<size_t> shown = {kCluster, kNamespace, kType, kName};
  for (size_t c : {kEfficiency, kImpact}) {
    if (any(c)) shown.push_back(c);
  }
  shown.push_back(kStatus);
  if (wide) {
    for (size_t c : {kReason, kMessage}) {
      if (any(c)) shown.push_back(c);
    }
  }
  if (any(kAge)) shown.push_back(kAge);
  if (labels_) shown.push_back(kLabels);
  std::vector<std::string> names;
  for (size_t c : shown) names.emplace_back(kColumnTags[c]);
  // The printer counts only the columns shown, and the list maps its number back to the stored
  // cell. With no optional column, printed column 4 is status, although efficiency and impact lie
  // before it in the row.
  return printer.FprintTable(out, names, rows_.size(),
                             [&](size_t row, size_t column) { return rows_[row].Cell(shown[column]); });
}

void WorkloadOutput::Del(size_t index) { items.erase(items.begin() + static_cast<std::ptrdiff_t>(index)); }

std::unique_ptr<internal::shared::Row> WorkloadOutput::Item(size_t index) const {
  return std::make_unique<internal::shared::TableRow>(value::Ref(items[index]));
}

void WorkloadOutput::Swap(size_t i, size_t j) { std::swap(items[i], items[j]); }

// The pointer parameter is never read; its type only selects the overload. The description is
// built on the first call and kept for the life of the program, so returning a reference is sound.
const value::RecordType& DescribeRecord(const JSONImpact*) {
  static const value::RecordType type =
      value::RecordBuilder<JSONImpact>("workloads.JSONImpact")
          .Field("NextScheduledRecommendation", &JSONImpact::next_scheduled_recommendation,
                 R"(json:"nextScheduledRecommendation,omitempty")")
          .Field("State", &JSONImpact::state, R"(json:"state,omitempty")")
          .Field("StatusReason", &JSONImpact::status_reason, R"(json:"statusReason,omitempty")")
          .Field("StatusMessage", &JSONImpact::status_message, R"(json:"statusMessage,omitempty")")
          .Embed(&JSONImpact::impact, R"(json:",inline")")
          .Build();
  return type;
}

// The tags give the CSV headers, which do not follow the member names: impact_cost is headed
// "impact", and usage_cpu becomes "cpu_usage". Renaming a tag changes the output that scripts
// read.
const value::RecordType& DescribeRecord(const CSVImpact*) {
  static const value::RecordType type =
      value::RecordBuilder<CSVImpact>("workloads.CSVImpact")
          .Field("Efficiency", &CSVImpact::efficiency, R"(csv:"efficiency")")
          .Field("OptimizationScore", &CSVImpact::optimization_score, R"(csv:"optimization_score")")
          .Field("ImpactCost", &CSVImpact::impact_cost, R"(csv:"impact")")
          .Field("UnderProvisioned", &CSVImpact::under_provisioned, R"(csv:"under_provisioned")")
          .Field("Replicas", &CSVImpact::replicas, R"(csv:"replicas")")
          .Field("EfficiencyCPU", &CSVImpact::efficiency_cpu, R"(csv:"cpu_efficiency")")
          .Field("EfficiencyMemory", &CSVImpact::efficiency_memory, R"(csv:"memory_efficiency")")
          .Field("UsageCPU", &CSVImpact::usage_cpu, R"(csv:"cpu_usage")")
          .Field("UsageMemory", &CSVImpact::usage_memory, R"(csv:"memory_usage")")
          .Field("CurrentCPU", &CSVImpact::current_cpu, R"(csv:"cpu_current")")
          .Field("CurrentMemory", &CSVImpact::current_memory, R"(csv:"memory_current")")
          .Field("RecommendedCPU", &CSVImpact::recommended_cpu, R"(csv:"cpu_recommended")")
          .Field("RecommendedMemory", &CSVImpact::recommended_memory, R"(csv:"memory_recommended")")
          .Field("ImpactCPU", &CSVImpact::impact_cpu, R"(csv:"cpu_impact")")
          .Field("ImpactMemory", &CSVImpact::impact_memory, R"(csv:"memory_impact")")
          .Field("UsageCostCPU", &CSVImpact::usage_cost_cpu, R"(csv:"cpu_usage_cost")")
          .Field("UsageCostMemory", &CSVImpact::usage_cost_memory, R"(csv:"memory_usage_cost")")
          .Field("CurrentCostCPU", &CSVImpact::current_cost_cpu, R"(csv:"cpu_current_cost")")
          .Field("CurrentCostMemory", &CSVImpact::current_cost_memory, R"(csv:"memory_current_cost")")
          .Field("RecommendedCostCPU", &CSVImpact::recommended_cost_cpu, R"(csv:"cpu_recommended_cost")")
          .Field("RecommendedCostMemory", &CSVImpact::recommended_cost_memory, R"(csv:"memory_recommended_cost")")
          .Field("NodeInstanceCategories", &CSVImpact::node_instance_categories, R"(csv:"node_instance_category")")
          .Build();
  return type;
}

// Each field has one tag per output format, and "-" keeps it out of that format. JSON takes only
// the embedded record and the impact object; the flat text fields serve the table and CSV. Table
// names and the omitempty and wide marks have their counterpart in kColumnTags and
// WorkloadTable::Print, so the two are to be changed together.
const value::RecordType& DescribeRecord(const WorkloadRow*) {
  static const value::RecordType type =
      value::RecordBuilder<WorkloadRow>("workloads.WorkloadRow")
          .Embed(&WorkloadRow::workload, R"(table:"-" csv:"-" json:",inline")")
          .Field("Impact", &WorkloadRow::impact, R"(table:"-" csv:"-" json:"impact,omitempty")")
          .Field("ClusterName", &WorkloadRow::cluster_name, R"(table:"cluster" csv:"cluster" json:"-")")
          .Field("Namespace", &WorkloadRow::namespace_, R"(table:"namespace" csv:"namespace" json:"-")")
          .Field("Resource", &WorkloadRow::resource, R"(table:"type" csv:"resource" json:"-")")
          .Field("Name", &WorkloadRow::name, R"(table:"name,name" csv:"name" json:"-")")
          .Field("Schedule", &WorkloadRow::schedule, R"(table:"-" csv:"schedule" json:"-")")
          .Field("AutoDeploy", &WorkloadRow::auto_deploy, R"(table:"-" csv:"auto_deploy" json:"-")")
          .Field("HPAEnabled", &WorkloadRow::hpa_enabled, R"(table:"-" csv:"hpa_enabled" json:"-")")
          .Field("Efficiency", &WorkloadRow::efficiency, R"(table:"efficiency,omitempty" csv:"-" json:"-")")
          .Field("ImpactSummary", &WorkloadRow::impact_summary,
                 R"(table:"impact_(cpu/memory),omitempty" csv:"-" json:"-")")
          .Embed(&WorkloadRow::csv_impact, R"(table:"-" csv:",flatten" json:"-")")
          .Field("Status", &WorkloadRow::status, R"(table:"status" csv:"status" json:"-")")
          .Field("StatusReason", &WorkloadRow::status_reason, R"(table:"reason,wide,omitempty" csv:"reason" json:"-")")
          .Field("StatusMessage", &WorkloadRow::status_message,
                 R"(table:"message,wide,omitempty" csv:"message" json:"-")")
          .Field("Age", &WorkloadRow::age, R"(table:"age,omitempty" csv:"-" json:"-")")
          .Field("Labels", &WorkloadRow::labels, R"(table:"labels,labels" csv:"label_,labels,flatten" json:"-")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const WorkloadOutput*) {
  static const value::RecordType type = value::RecordBuilder<WorkloadOutput>("workloads.WorkloadOutput")
                                            .Field("Items", &WorkloadOutput::items, R"(json:"items")")
                                            .Build();
  return type;
}

}  // namespace veltrane::command::resources::workloads
