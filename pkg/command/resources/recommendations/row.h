// Recommendations as the recommendation commands print them: one
// RecommendationRow per recommendation, carrying the service's record (for
// JSON and YAML) and flat text columns (for the table, CSV and custom
// columns); RecommendationOutput is the printable list of rows, sorted and
// filtered on the client through the shared Output interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pkg/command/internal/shared/output.h"
#include "platform/value/record.h"
#include "veltrane-sdk/pkg/model/recommendation.h"

namespace veltrane::command::resources::recommendations {

struct RecommendationRow {
  veltrane_sdk::model::Recommendation recommendation;
  std::string cluster_name;
  std::string namespace_;
  std::string resource;
  std::string name;
  // The recommendation's name read as Unix seconds; 0 for a name that is
  // no number.
  int64_t timestamp = 0;
  std::string status;
  veltrane_sdk::model::Labels labels;
};

// The row of a full recommendation record.
RecommendationRow NewRecommendationRow(const veltrane_sdk::model::Recommendation& recommendation);
// The row of a list item alone: name, workload (read from the item's
// reference), labels and state. An item whose reference names no workload
// keeps empty workload columns.
RecommendationRow NewRecommendationItemRow(const veltrane_sdk::model::RecommendationItem& item);
// The recommendation record a list item describes, as its row embeds it.
veltrane_sdk::model::Recommendation RecommendationOfItem(const veltrane_sdk::model::RecommendationItem& item);

// The rows in print order, shown under "items".
struct RecommendationOutput final : internal::shared::Output {
  std::vector<RecommendationRow> items;

  void Add(const veltrane_sdk::model::Recommendation& r) { items.push_back(NewRecommendationRow(r)); }

  void Del(size_t index) override;
  std::unique_ptr<internal::shared::Row> Item(size_t index) const override;
  size_t Len() const override { return items.size(); }
  void Swap(size_t i, size_t j) override;
};

const platform::value::RecordType& DescribeRecord(const RecommendationRow*);
const platform::value::RecordType& DescribeRecord(const RecommendationOutput*);

}  // namespace veltrane::command::resources::recommendations
