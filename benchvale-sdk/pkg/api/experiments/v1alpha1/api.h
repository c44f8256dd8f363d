// The experiments and trials of the experiments service: the records the
// service exchanges and the API over a Client that fetches them.
//
//   auto api = NewAPI(client, endpoint);  // VELTRANE_EXPERIMENTS_ENDPOINT, or empty
//   auto exp = api->GetExperimentByName(ctx, "my-exp");
//   auto trials = api->GetAllTrials(ctx, exp->metadata.Link(RelationTrials()), query);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "benchvale-sdk/pkg/api/client.h"
#include "benchvale-sdk/pkg/api/index_query.h"
#include "benchvale-sdk/pkg/api/metadata.h"
#include "benchvale-sdk/pkg/api/number_or_string.h"
#include "platform/core/result.h"
#include "platform/value/record.h"

namespace benchvale_sdk::api::experiments::v1alpha1 {

inline constexpr std::string_view kErrExperimentNotFound = "experiment-not-found";
inline constexpr std::string_view kErrTrialNotFound = "trial-not-found";

using ExperimentName = std::string;

struct Experiment {
  Metadata metadata;
  // From the record's own address; not exchanged.
  ExperimentName name;
  std::string display_name;
  int64_t observations = 0;
  int64_t budget = 0;
  std::map<std::string, std::string> labels;
};

struct Assignment {
  std::string parameter_name;
  NumberOrString value;
};

struct TrialItem {
  Metadata metadata;
  std::vector<Assignment> assignments;
  std::map<std::string, std::string> labels;
  bool failed = false;
  std::string failure_reason;
  std::string failure_message;
  std::string status;
  int64_t number = 0;
  // The experiment the trial belongs to; set by the listers.
  std::shared_ptr<const Experiment> experiment;
  // The item's "_metadata" member as read.
  platform::value::Value metadata_member;
};

struct TrialList {
  Metadata metadata;
  std::vector<TrialItem> trials;
};

// The trial list query: the index query and the status filter.
struct TrialListQuery : IndexQuery {
  // "status" set to the statuses joined by ","; none changes nothing.
  void SetStatus(const std::vector<std::string>& statuses);
  // The status appended to the first existing value.
  void AddStatus(std::string_view status);
};

const platform::value::RecordType& DescribeRecord(const Experiment*);
const platform::value::RecordType& DescribeRecord(const Assignment*);
const platform::value::RecordType& DescribeRecord(const TrialItem*);
const platform::value::RecordType& DescribeRecord(const TrialList*);

// The operations of the experiments service the program uses.
class API {
 public:
  virtual ~API() = default;
  virtual platform::core::Result<TrialList> GetAllTrials(const platform::core::Context& ctx, std::string_view url,
                                                         const TrialListQuery& query) const = 0;
  virtual platform::core::Result<Experiment> GetExperiment(const platform::core::Context& ctx,
                                                           std::string_view url) const = 0;
  virtual platform::core::Result<Experiment> GetExperimentByName(const platform::core::Context& ctx,
                                                                 const ExperimentName& name) const = 0;
};

// The API over the client; its endpoint is the given one (the program
// passes VELTRANE_EXPERIMENTS_ENDPOINT), with one trailing "/", when not
// empty, else "v1/experiments/" under the base.
std::shared_ptr<const API> NewAPI(std::shared_ptr<const Client> client, std::string_view endpoint);

}  // namespace benchvale_sdk::api::experiments::v1alpha1
