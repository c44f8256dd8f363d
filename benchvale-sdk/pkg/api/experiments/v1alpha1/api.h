// The experiments and trials of the experiments service: the records the
// service exchanges and the API over a Client that speaks its protocol.
// Every URL but the endpoint comes from the links of earlier answers.
//
//   auto api = NewAPI(client, cli_endpoint_override);
//   auto exp = api->GetExperimentByName(ctx, "my-exp");
//   auto trials = api->GetAllTrials(ctx, exp->metadata.Link(RelationTrials()), query);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "benchvale-sdk/pkg/api/client.h"
#include "benchvale-sdk/pkg/api/index_query.h"
#include "benchvale-sdk/pkg/api/metadata.h"
#include "benchvale-sdk/pkg/api/number_or_string.h"
#include "platform/core/result.h"
#include "platform/value/record.h"
#include "platform/value/slice.h"
#include "platform/value/value.h"

namespace benchvale_sdk::api::experiments::v1alpha1 {

inline constexpr std::string_view kErrExperimentNotFound = "experiment-not-found";
inline constexpr std::string_view kErrExperimentNameInvalid = "experiment-name-invalid";
inline constexpr std::string_view kErrExperimentNameConflict = "experiment-name-conflict";
inline constexpr std::string_view kErrExperimentInvalid = "experiment-invalid";
inline constexpr std::string_view kErrExperimentStopped = "experiment-stopped";
inline constexpr std::string_view kErrTrialUnavailable = "trial-unavailable";
inline constexpr std::string_view kErrTrialInvalid = "trial-invalid";
inline constexpr std::string_view kErrTrialNotFound = "trial-not-found";
inline constexpr std::string_view kErrTrialAlreadyReported = "trial-already-reported";

using ExperimentName = std::string;
using ParameterType = std::string;
using ConstraintType = std::string;
using TrialStatus = std::string;

inline constexpr std::string_view kParameterTypeInteger = "int";
inline constexpr std::string_view kParameterTypeDouble = "double";
inline constexpr std::string_view kParameterTypeCategorical = "categorical";
inline constexpr std::string_view kConstraintSum = "sum";
inline constexpr std::string_view kConstraintOrder = "order";

struct Optimization {
  std::string name;
  std::string value;
};

struct Metric {
  std::string name;
  bool minimize = false;
  std::optional<bool> optimize;
};

struct Bounds {
  NumberOrString min;
  NumberOrString max;
};

struct Parameter {
  std::string name;
  ParameterType type;
  std::optional<Bounds> bounds;
  std::vector<std::string> values;  // the categories, in order
};

struct SumConstraintParameter {
  std::string parameter_name;
  double weight = 0;
};

struct SumConstraint {
  bool is_upper_bound = false;
  double bound = 0;
  platform::value::Slice<SumConstraintParameter> parameters;
};

struct OrderConstraint {
  std::string lower_parameter;
  std::string upper_parameter;
};

struct Constraint {
  std::string name;
  ConstraintType constraint_type;
  // Their members stand in the constraint's own object; either is made
  // when any of its members is read.
  std::shared_ptr<SumConstraint> sum_constraint;
  std::shared_ptr<OrderConstraint> order_constraint;
};

// Lists the service always exchanges are Slices: one that no document gave
// is written as null, one a document gave as a list stays a list.
struct Experiment {
  Metadata metadata;
  // From the record's own address (its self link, else its Location); not
  // exchanged.
  ExperimentName name;
  std::string display_name;
  int64_t observations = 0;
  int64_t budget = 0;
  std::vector<Optimization> optimization;
  platform::value::Slice<Metric> metrics;
  std::vector<Constraint> constraints;
  platform::value::Slice<Parameter> parameters;
  std::map<std::string, std::string> labels;
};

// One experiment of a list page, with the links of its "_metadata".
struct ExperimentItem {
  Experiment experiment;
  // The item's "_metadata" member while it is read; cleared afterwards.
  MetadataMember metadata_member;
};

struct ExperimentList {
  Metadata metadata;
  std::vector<ExperimentItem> experiments;
  // The address the page was read from; not exchanged. The listers use it
  // to never ask for one page twice.
  std::string url;
};

struct ExperimentLabels {
  std::map<std::string, std::string> labels;
};
using TrialLabels = ExperimentLabels;

struct Assignment {
  std::string parameter_name;
  NumberOrString value;
};

struct TrialAssignments {
  Metadata metadata;
  platform::value::Slice<Assignment> assignments;
  std::map<std::string, std::string> labels;
};

struct Value {
  std::string metric_name;
  double value = 0;
  double error = 0;
};

struct TrialValues {
  std::vector<Value> values;
  bool failed = false;
  std::string failure_reason;
  std::string failure_message;
  std::optional<platform::value::TimeValue> start_time;
  std::optional<platform::value::TimeValue> completion_time;
};

// One trial of a list page: its assignments and values, status and
// number, with the links of its "_metadata".
struct TrialItem {
  Metadata metadata;
  platform::value::Slice<Assignment> assignments;
  std::map<std::string, std::string> labels;
  std::vector<Value> values;
  bool failed = false;
  std::string failure_reason;
  std::string failure_message;
  std::optional<platform::value::TimeValue> start_time;
  std::optional<platform::value::TimeValue> completion_time;
  TrialStatus status;
  int64_t number = 0;
  // The experiment the trial belongs to; set by the listers.
  std::shared_ptr<const Experiment> experiment;
  // The item's "_metadata" member while it is read; cleared afterwards.
  MetadataMember metadata_member;
};

struct TrialList {
  Metadata metadata;
  platform::value::Slice<TrialItem> trials;
  // The address the page was read from; not exchanged.
  std::string url;
};

struct ExperimentListQuery : IndexQuery {};

// The trial list query: the index query and the status filter.
struct TrialListQuery : IndexQuery {
  // "status" set to the statuses joined by ","; none changes nothing.
  void SetStatus(const std::vector<std::string>& statuses);
  // The status appended to the first existing value.
  void AddStatus(std::string_view status);
};

const platform::value::RecordType& DescribeRecord(const Optimization*);
const platform::value::RecordType& DescribeRecord(const Metric*);
const platform::value::RecordType& DescribeRecord(const Bounds*);
const platform::value::RecordType& DescribeRecord(const Parameter*);
const platform::value::RecordType& DescribeRecord(const SumConstraintParameter*);
const platform::value::RecordType& DescribeRecord(const SumConstraint*);
const platform::value::RecordType& DescribeRecord(const OrderConstraint*);
const platform::value::RecordType& DescribeRecord(const Constraint*);
const platform::value::RecordType& DescribeRecord(const Experiment*);
const platform::value::RecordType& DescribeRecord(const ExperimentItem*);
const platform::value::RecordType& DescribeRecord(const ExperimentList*);
const platform::value::RecordType& DescribeRecord(const ExperimentLabels*);
const platform::value::RecordType& DescribeRecord(const Assignment*);
const platform::value::RecordType& DescribeRecord(const TrialAssignments*);
const platform::value::RecordType& DescribeRecord(const Value*);
const platform::value::RecordType& DescribeRecord(const TrialValues*);
const platform::value::RecordType& DescribeRecord(const TrialItem*);
const platform::value::RecordType& DescribeRecord(const TrialList*);

// The operations of the experiments service. URLs given to them come from
// links; one that leaves the endpoint's origin (scheme, host and port) is
// refused before anything is sent, so that the user's token never goes
// there.
class API {
 public:
  virtual ~API() = default;
  using Context = platform::core::Context;
  template <class T>
  using Result = platform::core::Result<T>;
  using Status = platform::core::Status;

  virtual Status AbandonRunningTrial(const Context& ctx, std::string_view url) const = 0;
  virtual Result<Metadata> CheckEndpoint(const Context& ctx) const = 0;
  virtual Result<Experiment> CreateExperiment(const Context& ctx, std::string_view url,
                                              const Experiment& exp) const = 0;
  virtual Result<Experiment> CreateExperimentByName(const Context& ctx, const ExperimentName& name,
                                                    const Experiment& exp) const = 0;
  virtual Result<TrialAssignments> CreateTrial(const Context& ctx, std::string_view url,
                                               const TrialAssignments& assignments) const = 0;
  virtual Status DeleteExperiment(const Context& ctx, std::string_view url) const = 0;
  virtual Result<ExperimentList> GetAllExperiments(const Context& ctx, const ExperimentListQuery& query) const = 0;
  virtual Result<ExperimentList> GetAllExperimentsByPage(const Context& ctx, std::string_view url) const = 0;
  virtual Result<TrialList> GetAllTrials(const Context& ctx, std::string_view url,
                                         const TrialListQuery& query) const = 0;
  virtual Result<Experiment> GetExperiment(const Context& ctx, std::string_view url) const = 0;
  virtual Result<Experiment> GetExperimentByName(const Context& ctx, const ExperimentName& name) const = 0;
  virtual Status LabelExperiment(const Context& ctx, std::string_view url, const ExperimentLabels& labels) const = 0;
  virtual Status LabelTrial(const Context& ctx, std::string_view url, const TrialLabels& labels) const = 0;
  virtual Result<TrialAssignments> NextTrial(const Context& ctx, std::string_view url) const = 0;
  virtual Status ReportTrial(const Context& ctx, std::string_view url, const TrialValues& values) const = 0;
};

// The API over the client. endpoint_override is the value of
// VELTRANE_EXPERIMENTS_ENDPOINT as the invocation read it: when not empty
// it is the endpoint (with exactly one trailing "/"); otherwise the
// endpoint is "v1/experiments/" under the client's base address.
std::shared_ptr<const API> NewAPI(std::shared_ptr<const Client> client, std::string_view endpoint_override = "");

// The name as one path segment; "", "." and ".." name no experiment and
// are refused, since they would address the endpoint or its parent.
platform::core::Result<std::string> NameSegment(std::string_view name);

}  // namespace benchvale_sdk::api::experiments::v1alpha1
