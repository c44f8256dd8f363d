// The result views of the client's operations: each is the operation that
// ran, holding the decoded answer, with the accessors of its resource
// family. A view is handed out only after a successful exchange, and it
// belongs to its caller; Next and Prev move a page view in place.
#pragma once

#include <string>
#include <vector>

#include "veltrane-sdk/pkg/api/operation.h"
#include "veltrane-sdk/pkg/model/cluster.h"
#include "veltrane-sdk/pkg/model/recommendation.h"
#include "veltrane-sdk/pkg/model/workload.h"

namespace veltrane_sdk::api {

namespace model = veltrane_sdk::model;

class ClusterOK : public RecordOperation<model::Cluster> {
 public:
  using RecordOperation::RecordOperation;
  const model::Cluster& Cluster() const { return record(); }
};

// Ref is the new cluster's Location.
class ClusterCreated : public ClusterOK {
 public:
  using ClusterOK::ClusterOK;
};

class ClusterIndexOK : public PageOperation<model::ClusterIndex, &model::ClusterIndex::clusters> {
 public:
  using PageOperation::PageOperation;
  const model::ClusterIndex& ClusterIndex() const { return record(); }
};

class ClusterAPIResourcesOK : public RecordOperation<model::ClusterAPIResources> {
 public:
  using RecordOperation::RecordOperation;
  const model::ClusterAPIResources& ClusterAPIResources() const { return record(); }
};

class ConfigurationOK : public RecordOperation<model::Configuration> {
 public:
  using RecordOperation::RecordOperation;
  const model::Configuration& Configuration() const { return record(); }
};

class WorkloadOK : public RecordOperation<model::Workload> {
 public:
  using RecordOperation::RecordOperation;
  const model::Workload& Workload() const { return record(); }
};

class WorkloadIndexOK : public PageOperation<model::WorkloadIndex, &model::WorkloadIndex::workloads> {
 public:
  using PageOperation::PageOperation;
  const model::WorkloadIndex& WorkloadIndex() const { return record(); }
};

class WorkloadOverviewOK : public PageOperation<model::WorkloadOverview, &model::WorkloadOverview::workloads> {
 public:
  using PageOperation::PageOperation;
  const model::WorkloadOverview& WorkloadOverview() const { return record(); }
};

// An overview item of a page that is checked and counted, never bound.
struct CheckedItem {};

// The view of an overview page whose items nobody keeps: the answer is
// checked as JSON and for the page's shape (an object whose workloads are
// a list of objects), and its items are counted without being bound. A
// page of another shape fails as binding it would; what an item holds is
// not looked at.
class WorkloadOverviewCheckedOK : public Operation {
 public:
  WorkloadOverviewCheckedOK(std::shared_ptr<const Client> client, std::string_view id, std::string_view method,
                            std::string ref);

  const std::vector<CheckedItem>& Items() const { return items_; }
  std::vector<CheckedItem>& MutableItems() { return items_; }
  // X-Total-Count, else the number of items on this page.
  int32_t TotalCount() const { return Operation::TotalCount(static_cast<int32_t>(items_.size())); }

 private:
  class Check final : public ambrell::hjson::Target {
   public:
    explicit Check(std::vector<CheckedItem>& items) : items_(items) {}
    bool SetText(std::string_view text, size_t& consumed, const platform::json::DecodeOptions& o) override;
    platform::core::Status Set(const platform::value::Value& v, const platform::value::BindOptions& o) override;

   private:
    std::vector<CheckedItem>& items_;
  };

  std::vector<CheckedItem> items_;
  Check check_{items_};
};

class RecommendationOK : public RecordOperation<model::Recommendation> {
 public:
  using RecordOperation::RecordOperation;
  const model::Recommendation& Recommendation() const { return record(); }
};

// Ref is the new recommendation's Location.
class RecommendationCreated : public RecommendationOK {
 public:
  using RecommendationOK::RecommendationOK;
};

class RecommendationIndexOK
    : public PageOperation<model::RecommendationIndex, &model::RecommendationIndex::recommendations> {
 public:
  using PageOperation::PageOperation;
  const model::RecommendationIndex& RecommendationIndex() const { return record(); }
};

class RecommendationOverviewOK : public RecordOperation<model::RecommendationOverview> {
 public:
  using RecordOperation::RecordOperation;
  const model::RecommendationOverview& RecommendationOverview() const { return record(); }
};

class RecommendationPatchListOK : public RecordOperation<model::RecommendationPatchList> {
 public:
  using RecordOperation::RecordOperation;
  const model::RecommendationPatchList& RecommendationPatchList() const { return record(); }
};

// Newline-delimited exports of full records, page by page.
using ClusterExportOK = ExportOperation<model::Cluster>;
using WorkloadExportOK = ExportOperation<model::Workload>;
using RecommendationExportOK = ExportOperation<model::Recommendation>;

}  // namespace veltrane_sdk::api
