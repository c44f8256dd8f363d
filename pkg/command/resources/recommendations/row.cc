/*
 * Turns recommendation records and list items into printable rows and describes to the printers
 * how rows and lists are shown. A list item is first widened into a full record, and that record
 * is then flattened, so both kinds of input pass through one place that fills the columns. The row
 * keeps the whole record for JSON beside the flat copies for table and CSV. The list type supplies
 * the removal, access and swapping that client-side sorting and filtering need.
 */
#include "pkg/command/resources/recommendations/row.h"

#include <utility>

#include "veltrane-sdk/pkg/api/veltrane.h"

namespace veltrane::command::resources::recommendations {

namespace api = veltrane_sdk::api;
namespace model = veltrane_sdk::model;
namespace value = platform::value;

RecommendationRow NewRecommendationRow(const model::Recommendation& r) {
  RecommendationRow row;
  row.recommendation = r;
  row.cluster_name = r.workload.cluster_name;
  row.namespace_ = r.workload.namespace_;
  row.resource = r.workload.resource;
  row.name = r.workload.name;
  // The time comes from the name, not from the record's own timestamp: a name of "1700000000"
  // gives 1700000000.
  row.timestamp = api::RecommendationName{{}, r.name}.Timestamp();
  row.status = r.status.phase;
  row.labels = r.labels;
  return row;
}

model::Recommendation RecommendationOfItem(const model::RecommendationItem& item) {
  model::Recommendation r;
  r.name = item.name;
  // A reference that does not parse leaves the workload fields empty; the name, labels, time and
  // state are still filled in.
  if (auto name = api::RecommendationItemToName(item)) {
    r.workload.cluster_name = name->cluster_name;
    r.workload.resource = name->workload_resource;
    r.workload.namespace_ = name->workload_namespace;
    r.workload.name = name->workload_name;
  }
  r.labels = item.labels;
  r.timestamp = model::Time{api::RecommendationName{{}, item.name}.Timestamp()};
  r.status.phase = item.state;
  return r;
}

RecommendationRow NewRecommendationItemRow(const model::RecommendationItem& item) {
  return NewRecommendationRow(RecommendationOfItem(item));
}

// The index must be below Len(). Later rows move down by one, so a loop that deletes while walking
// forward must look at the same index again.
void RecommendationOutput::Del(size_t index) { items.erase(items.begin() + static_cast<std::ptrdiff_t>(index)); }

std::unique_ptr<internal::shared::Row> RecommendationOutput::Item(size_t index) const {
  return std::make_unique<internal::shared::TableRow>(value::Ref(items[index]));
}

void RecommendationOutput::Swap(size_t i, size_t j) { std::swap(items[i], items[j]); }

const value::RecordType& DescribeRecord(const RecommendationRow*) {
  // Built on the first call and shared by later ones. The pointer parameter only selects the
  // overload and is not read. The tags keep the two views apart: the record is inlined in JSON and
  // hidden from table and CSV, the flat columns the reverse.
  static const value::RecordType type =
      value::RecordBuilder<RecommendationRow>("recommendations.RecommendationRow")
          .Embed(&RecommendationRow::recommendation, R"(table:"-" csv:"-" json:",inline")")
          .Field("ClusterName", &RecommendationRow::cluster_name, R"(table:"cluster" csv:"cluster" json:"-")")
          .Field("Namespace", &RecommendationRow::namespace_, R"(table:"namespace" csv:"namespace" json:"-")")
          .Field("Resource", &RecommendationRow::resource, R"(table:"type" csv:"resource" json:"-")")
          .Field("Name", &RecommendationRow::name, R"(table:"name" csv:"name" json:"-")")
          .Field("Timestamp", &RecommendationRow::timestamp, R"(table:"timestamp,name" csv:"time" json:"-")")
          .Field("Status", &RecommendationRow::status, R"(table:"status" csv:"status" json:"-")")
          .Field("Labels", &RecommendationRow::labels, R"(table:"labels,labels" csv:"label_,labels,flatten" json:"-")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationOutput*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationOutput>("recommendations.RecommendationOutput")
          .Field("Items", &RecommendationOutput::items, R"(json:"items")")
          .Build();
  return type;
}

}  // namespace veltrane::command::resources::recommendations
