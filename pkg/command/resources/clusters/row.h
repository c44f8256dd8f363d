// Clusters and their API resources as the cluster commands print them:
// ClusterRow and ClusterAPIResourceRow carry the service's record (for
// JSON and YAML) and flat text columns (for the table, CSV and custom
// columns); the two output lists are sorted and filtered on the client
// through the shared Output interface. The table of API resources is also
// the input of "edit api-resources".
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pkg/command/internal/shared/output.h"
#include "platform/value/record.h"
#include "veltrane-sdk/pkg/model/cluster.h"

namespace veltrane::command::resources::clusters {

struct ClusterRow {
  veltrane_sdk::model::Cluster cluster;
  std::string name;
  std::string ombrant_version;
  std::string kubernetes_version;
  std::string agent_version;
  std::string applier_version;
  std::string status;
  veltrane_sdk::model::Labels labels;
  std::string age;
};

// The row of a cluster record; of several products with one name the last
// gives the version.
ClusterRow NewClusterRow(const veltrane_sdk::model::Cluster& cluster);

// The rows in print order, shown under "items". Add may be called from
// several scan tasks at once. Rows held for a format that shows only
// their texts (records false) keep no cluster record.
struct ClusterOutput final : internal::shared::Output {
  std::vector<ClusterRow> items;
  bool records = true;

  void Add(const veltrane_sdk::model::Cluster& cluster);

  void Del(size_t index) override;
  std::unique_ptr<internal::shared::Row> Item(size_t index) const override;
  size_t Len() const override { return items.size(); }
  void Swap(size_t i, size_t j) override;

 private:
  std::mutex mu_;
};

struct ClusterAPIResourceRow {
  veltrane_sdk::model::APIResource resource;
  std::string name;
  std::string short_names;  // joined with ","
  std::string api_version;
  // A flag, not text: the shared sort refuses to order it.
  bool namespaced = false;
  std::string kind;
};

ClusterAPIResourceRow NewClusterAPIResourceRow(const veltrane_sdk::model::APIResource& resource);

struct ClusterAPIResourceListOutput final : internal::shared::Output {
  std::vector<ClusterAPIResourceRow> items;

  void Add(const veltrane_sdk::model::APIResource& resource) { items.push_back(NewClusterAPIResourceRow(resource)); }

  void Del(size_t index) override;
  std::unique_ptr<internal::shared::Row> Item(size_t index) const override;
  size_t Len() const override { return items.size(); }
  void Swap(size_t i, size_t j) override;
};

const platform::value::RecordType& DescribeRecord(const ClusterRow*);
const platform::value::RecordType& DescribeRecord(const ClusterOutput*);
const platform::value::RecordType& DescribeRecord(const ClusterAPIResourceRow*);
const platform::value::RecordType& DescribeRecord(const ClusterAPIResourceListOutput*);

}  // namespace veltrane::command::resources::clusters
