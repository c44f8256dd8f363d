/*
 * Supplies the shared vocabulary of the model: canonical condition statuses, names under the
 * product domain, the lists of states, change codes and summaries, and the JSON tables of the
 * condition and message records. The lists are built on first use and returned by reference, and
 * their entries view string literals, so callers may keep both. They only enumerate texts; acting
 * on a code is left to code such as ClusterStatus::Apply.
 */
#include "veltrane-sdk/pkg/model/common.h"

#include "ambrell/pkg/veltrane/profile.h"
#include "veltrane-sdk/pkg/model/values.h"
#include "veltrane-sdk/pkg/records/descriptions.h"

namespace veltrane_sdk::model {

namespace value = platform::value;

// Returns one of the constants and not a view of the argument, so the result stays valid after the
// caller's text is gone. An empty status gives "Unknown", and so does "true" in lower case.
std::string_view CanonicalConditionStatus(std::string_view status) {
  if (status == kConditionTrue) return kConditionTrue;
  if (status == kConditionFalse) return kConditionFalse;
  return kConditionUnknown;
}

// Joins the two parts with nothing in between, so the suffix has to bring its own slash, as the
// constants in the condition namespace do.
std::string ProductName(std::string_view suffix) {
  std::string out(ambrell::veltrane::kProductDomain);
  out += suffix;
  return out;
}

// The one state that ClusterStatus asks for, both on a heart beat and in SetCreated.
const std::vector<std::string_view>& ClusterStates() {
  static const std::vector<std::string_view> v = {state::kCreated};
  return v;
}
const std::vector<std::string_view>& WorkloadStates() {
  static const std::vector<std::string_view> v = {state::kCreated, state::kInactive, state::kDeleted};
  return v;
}
// Goes from request through generation to application, each success listed before its failure, and
// ends with the two closing states that workloads have too.
const std::vector<std::string_view>& RecommendationStates() {
  static const std::vector<std::string_view> v = {state::kRequested, state::kGenerated, state::kFailedToGenerate,
                                                  state::kReady,     state::kApplied,   state::kFailedToApply,
                                                  state::kInactive,  state::kDeleted};
  return v;
}
// Has to stay in step with the comparison in ClusterStatus::Apply, which knows this one code. An
// entry added only here would be listed but not handled.
const std::vector<std::string_view>& ClusterStatusChangeCodes() {
  static const std::vector<std::string_view> v = {"HeartBeat"};
  return v;
}
const std::vector<std::string_view>& WorkloadStatusChangeCodes() {
  static const std::vector<std::string_view> v = {"Delete", "Synchronize", "InvalidAnnotation",
                                                  "PatchTargetUnavailable"};
  return v;
}
const std::vector<std::string_view>& RecommendationStatusChangeCodes() {
  static const std::vector<std::string_view> v = {"Computed",
                                                  "InsufficientData",
                                                  "HighResourceUsageVariance",
                                                  "Infeasible",
                                                  "Expired",
                                                  "MissingData",
                                                  "NotSupported",
                                                  "RecommenderFailure",
                                                  "ScaledToZero",
                                                  "ScaledToZeroFailure",
                                                  "InactiveHPA",
                                                  "Bounded",
                                                  "ApplyNow",
                                                  "ApplyNowSafe",
                                                  "ApplierSuccess",
                                                  "ApplierFailure",
                                                  "ApplierNotMatched",
                                                  "RolloutValidationSuccess",
                                                  "RolloutValidationFailure",
                                                  "RolloutValidationTimedOut"};
  return v;
}
// Within a group the specific summaries come before the bare word, for example "Error-Expired"
// before "Error", so a new specific one belongs above its bare word.
const std::vector<std::string_view>& RecommendationConditionSummaries() {
  static const std::vector<std::string_view> v = {"Unsupported-HPAOscillating",
                                                  "Unsupported-HPAScalingMetrics",
                                                  "Unsupported-HPATargetUtilOver100",
                                                  "Unsupported",
                                                  "Error-RecommenderFailure",
                                                  "Error-ScaledToZero",
                                                  "Error-MissingData",
                                                  "Error-Infeasible",
                                                  "Error-Expired",
                                                  "Error-ApplierFailure",
                                                  "Error",
                                                  "Learning",
                                                  "Warning-HighResourceUsageVariance",
                                                  "Ready-DoesNotMeetThreshold",
                                                  "Ready-Applied",
                                                  "Ready-BoundedByExistingLimit",
                                                  "Ready-HPAInactive",
                                                  "Ready"};
  return v;
}

// The tables for this record and the next two come from helpers in records, which are given
// "model", the prefix that the other record names here carry. Messages has its table built in
// place.
const value::RecordType& DescribeRecord(const ConditionDetails* r) {
  return records::DescribeConditionDetails(r, "model");
}
const value::RecordType& DescribeRecord(const Condition* r) { return records::DescribeCondition(r, "model"); }
const value::RecordType& DescribeRecord(const StatusChange* r) { return records::DescribeStatusChange(r, "model"); }

const value::RecordType& DescribeRecord(const Messages*) {
  static const value::RecordType type = value::RecordBuilder<Messages>("model.Messages")
                                            .Field("Messages", &Messages::messages, R"(json:"messages,omitempty")")
                                            .Build();
  return type;
}

// Names the desired state first, although the constructor takes the current one first: current
// "Deleted" and desired "Created" give "cannot transition to state Created from Deleted".
std::string IllegalStateChangeError::Message() const {
  return "cannot transition to state " + desired_state + " from " + current_state;
}

}  // namespace veltrane_sdk::model
