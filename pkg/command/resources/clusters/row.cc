/*
 * Turns cluster and API resource records into printable rows and describes those rows to the
 * output code. The New...Row functions copy the whole record and, next to it, the flat columns
 * drawn from it. The two list types hold such rows and let shared code read, remove and swap them
 * by index. The DescribeRecord overloads then split the fields by format: the record is inlined in
 * JSON and hidden from table and CSV, and the columns the other way round. Only ClusterOutput::Add
 * takes the mutex, so the index methods must wait until no scan task is adding rows.
 */
#include "pkg/command/resources/clusters/row.h"

#include <utility>

#include "pkg/command/internal/shared/age.h"

namespace veltrane::command::resources::clusters {

namespace model = veltrane_sdk::model;
namespace value = platform::value;

ClusterRow NewClusterRow(const model::Cluster& cluster) {
  ClusterRow row;
  row.cluster = cluster;
  row.name = cluster.name;
  // A product that is not in the list leaves its column empty. With only "ombrant" at "1.4"
  // present, ombrant_version is "1.4" and the agent and applier versions stay "".
  for (const model::VeltraneProduct& p : cluster.veltrane.products) {
    if (p.name == "ombrant") row.ombrant_version = p.version;
    if (p.name == "veltrane-agent") row.agent_version = p.version;
    if (p.name == "veltrane-applier") row.applier_version = p.version;
  }
  row.kubernetes_version = cluster.kubernetes.version;
  row.status = cluster.status.phase;
  row.labels = cluster.labels;
  row.age = internal::shared::Age(cluster.status);
  return row;
}

void ClusterOutput::Add(const model::Cluster& cluster) {
  // The copying is done before the lock, so tasks that add at the same time wait only for the
  // push_back.
  ClusterRow row = NewClusterRow(cluster);
  // The columns own their strings, so emptying the record afterwards leaves them whole and saves
  // holding every cluster in full.
  if (!records) row.cluster = {};
  std::lock_guard lock(mu_);
  items.push_back(std::move(row));
}

// The index must be below Len(). Later rows move down by one: after Del(1) on a, b, c, row c is at
// index 1, so a loop that deletes must not step past it.
void ClusterOutput::Del(size_t index) { items.erase(items.begin() + static_cast<std::ptrdiff_t>(index)); }

// The index is not checked against Len(); that is up to the caller.
std::unique_ptr<internal::shared::Row> ClusterOutput::Item(size_t index) const {
  return std::make_unique<internal::shared::TableRow>(value::Ref(items[index]));
}

// Takes no lock, like Del and Item, since rows are reordered only after the scan has returned.
void ClusterOutput::Swap(size_t i, size_t j) { std::swap(items[i], items[j]); }

ClusterAPIResourceRow NewClusterAPIResourceRow(const model::APIResource& resource) {
  ClusterAPIResourceRow row;
  row.resource = resource;
  row.name = resource.name;
  // The comma goes before each name but the first: "po" and "pod" give "po,pod", one name gives no
  // comma, and an empty list leaves the text empty.
  for (size_t i = 0; i < resource.short_names.size(); ++i) {
    if (i) row.short_names += ',';
    row.short_names += resource.short_names[i];
  }
  row.api_version = resource.api_version;
  row.namespaced = resource.namespaced;
  row.kind = resource.kind;
  return row;
}

void ClusterAPIResourceListOutput::Del(size_t index) {
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
}

std::unique_ptr<internal::shared::Row> ClusterAPIResourceListOutput::Item(size_t index) const {
  return std::make_unique<internal::shared::TableRow>(value::Ref(items[index]));
}

void ClusterAPIResourceListOutput::Swap(size_t i, size_t j) { std::swap(items[i], items[j]); }

// The unnamed pointer only picks the overload and is not read. The description is built on the
// first call and kept for the life of the program, so the returned reference stays valid.
const value::RecordType& DescribeRecord(const ClusterRow*) {
  static const value::RecordType type =
      value::RecordBuilder<ClusterRow>("clusters.ClusterRow")
          .Embed(&ClusterRow::cluster, R"(table:"-" csv:"-" json:",inline")")
          .Field("Name", &ClusterRow::name, R"(table:"name" csv:"name" json:"-")")
          .Field("OmbrantVersion", &ClusterRow::ombrant_version,
                 R"(table:"ombrant_version,omitempty" csv:"ombrant_version" json:"-")")
          .Field("KubernetesVersion", &ClusterRow::kubernetes_version,
                 R"(table:"kubernetes_version,wide" csv:"kubernetes_version" json:"-")")
          .Field("AgentVersion", &ClusterRow::agent_version,
                 R"(table:"agent_version,wide" csv:"agent_version" json:"-")")
          .Field("ApplierVersion", &ClusterRow::applier_version,
                 R"(table:"applier_version,wide" csv:"applier_version" json:"-")")
          .Field("Status", &ClusterRow::status, R"(table:"status" csv:"status" json:"-")")
          .Field("Labels", &ClusterRow::labels, R"(table:"labels,labels" csv:"label_,labels,flatten" json:"-")")
          .Field("Age", &ClusterRow::age, R"(table:"age,omitempty" csv:"age" json:"-")")
          .Build();
  return type;
}

// Only the items are described, so the records switch and the mutex do not show in the output.
const value::RecordType& DescribeRecord(const ClusterOutput*) {
  static const value::RecordType type = value::RecordBuilder<ClusterOutput>("clusters.ClusterOutput")
                                            .Field("Items", &ClusterOutput::items, R"(json:"items")")
                                            .Build();
  return type;
}

// As with ClusterRow, a new column needs a json tag of "-", or JSON would show it beside the
// inlined record that already holds the value.
const value::RecordType& DescribeRecord(const ClusterAPIResourceRow*) {
  static const value::RecordType type =
      value::RecordBuilder<ClusterAPIResourceRow>("clusters.ClusterAPIResourceRow")
          .Embed(&ClusterAPIResourceRow::resource, R"(table:"-" csv:"-" json:",inline")")
          .Field("Name", &ClusterAPIResourceRow::name, R"(table:"name" csv:"name" json:"-")")
          .Field("ShortNames", &ClusterAPIResourceRow::short_names, R"(table:"shortnames" csv:"short_names" json:"-")")
          .Field("APIVersion", &ClusterAPIResourceRow::api_version, R"(table:"apiversion" csv:"api_version" json:"-")")
          .Field("Namespaced", &ClusterAPIResourceRow::namespaced, R"(table:"namespaced" csv:"namespaced" json:"-")")
          .Field("Kind", &ClusterAPIResourceRow::kind, R"(table:"kind" csv:"kind" json:"-")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const ClusterAPIResourceListOutput*) {
  static const value::RecordType type =
      value::RecordBuilder<ClusterAPIResourceListOutput>("clusters.ClusterAPIResourceListOutput")
          .Field("Items", &ClusterAPIResourceListOutput::items, R"(json:"items")")
          .Build();
  return type;
}

}  // namespace veltrane::command::resources::clusters
