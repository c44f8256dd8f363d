// The parts every service record shares: label and annotation maps, the
// named texts and their vocabularies, status conditions, status-change
// messages, and the model's error values.
//
// Records follow one convention for their JSON forms: a member tagged
// omitempty is left out when empty; any other member is always written,
// an absent list, map or optional value as null (which is why such members
// are held as std::optional). Unknown members are ignored when reading.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/value/record.h"
#include "platform/value/value.h"

namespace veltrane_sdk::model {

using Labels = std::map<std::string, std::string>;
using Annotations = std::map<std::string, std::string>;

// Named texts of the records; the vocabularies below give their values.
using ConditionStatus = std::string;
using ConditionType = std::string;
using State = std::string;
using StatusChangeCode = std::string;
using RecommendationConditionSummary = std::string;
using RecommendationGoal = std::string;
using NodeAffinityType = std::string;

inline constexpr std::string_view kConditionTrue = "True";
inline constexpr std::string_view kConditionFalse = "False";
inline constexpr std::string_view kConditionUnknown = "Unknown";
// "True" and "False" stay; every other text (case matters) is "Unknown".
std::string_view CanonicalConditionStatus(std::string_view status);

// The product domain followed by a suffix such as "/created".
std::string ProductName(std::string_view suffix);
namespace condition {
inline constexpr std::string_view kActive = "/active";
inline constexpr std::string_view kCreated = "/created";
inline constexpr std::string_view kDeleted = "/deleted";
inline constexpr std::string_view kSynchronized = "/synchronized";
inline constexpr std::string_view kPatchable = "/patchable";
inline constexpr std::string_view kComputed = "/computed";
inline constexpr std::string_view kFailed = "/failed";
inline constexpr std::string_view kApplied = "/applied";
inline constexpr std::string_view kBounded = "/bounded";
inline constexpr std::string_view kInactiveHPA = "/inactive-hpa";
inline constexpr std::string_view kScaledToZero = "/scaled-to-zero";
inline constexpr std::string_view kRolloutValidated = "/rollout-validated";
}  // namespace condition

namespace state {
inline constexpr std::string_view kCreated = "Created";
inline constexpr std::string_view kInactive = "Inactive";
inline constexpr std::string_view kDeleted = "Deleted";
inline constexpr std::string_view kRequested = "Requested";
inline constexpr std::string_view kGenerated = "Generated";
inline constexpr std::string_view kFailedToGenerate = "FailedToGenerate";
inline constexpr std::string_view kReady = "Ready";
inline constexpr std::string_view kApplied = "Applied";
inline constexpr std::string_view kFailedToApply = "FailedToApply";
}  // namespace state

// The state vocabularies, in the order the command line offers them.
const std::vector<std::string_view>& ClusterStates();
const std::vector<std::string_view>& WorkloadStates();
const std::vector<std::string_view>& RecommendationStates();
const std::vector<std::string_view>& ClusterStatusChangeCodes();
const std::vector<std::string_view>& WorkloadStatusChangeCodes();
const std::vector<std::string_view>& RecommendationStatusChangeCodes();
const std::vector<std::string_view>& RecommendationConditionSummaries();

namespace goal {
inline constexpr std::string_view kSavings = "savings";
inline constexpr std::string_view kBalanced = "balanced";
inline constexpr std::string_view kReliability = "reliability";
}  // namespace goal

struct ConditionDetails {
  std::string cluster_name;
  std::string pod_name;
  std::string container_name;
  std::string resource_name;
  std::string reason;
  std::string message;
  friend bool operator==(const ConditionDetails&, const ConditionDetails&) = default;
};
using StatusDetails = std::vector<ConditionDetails>;

struct Condition {
  ConditionType type;
  ConditionStatus status;
  platform::value::TimeValue last_probe_time;
  platform::value::TimeValue last_transition_time;
  std::string reason;
  std::string message;
  std::vector<ConditionDetails> details;
};

struct StatusChange {
  StatusChangeCode reason;
  std::string message;
  std::vector<ConditionDetails> details;
};

struct Messages {
  std::vector<StatusChange> messages;
};

const platform::value::RecordType& DescribeRecord(const ConditionDetails*);
const platform::value::RecordType& DescribeRecord(const Condition*);
const platform::value::RecordType& DescribeRecord(const StatusChange*);
const platform::value::RecordType& DescribeRecord(const Messages*);

// ---- Error values ----

// "cannot transition to state %s from %s".
class IllegalStateChangeError : public platform::core::ErrorBase {
 public:
  IllegalStateChangeError(State current, State desired)
      : current_state(std::move(current)), desired_state(std::move(desired)) {}
  std::string Message() const override;
  State current_state;
  State desired_state;
};

// "invalid status change: %s" with the explanation.
class InvalidStatusChangeError : public platform::core::ErrorBase {
 public:
  InvalidStatusChangeError(StatusChange change, std::string explanation)
      : change(std::move(change)), explanation(std::move(explanation)) {}
  std::string Message() const override { return "invalid status change: " + explanation; }
  StatusChange change;
  std::string explanation;
};

// "unknown status change: %s" with the change's code.
class UnknownStatusChangeError : public platform::core::ErrorBase {
 public:
  explicit UnknownStatusChangeError(StatusChange change) : change(std::move(change)) {}
  std::string Message() const override { return "unknown status change: " + change.reason; }
  StatusChange change;
};

}  // namespace veltrane_sdk::model
