// What the status records of clusters, workloads and recommendations share:
// the Status interface (apply status changes, read, test and set
// conditions, change the phase), the validation of a change, and the
// condition functions.
//
// Conditions are only ever set through SetStatusCondition, which keeps one
// condition per type; every reader uses the first condition of a type.
// Statuses are compared and stored in canonical form ("True", "False" or
// "Unknown"). The zero time, where a condition is set, stands for now.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/value/value.h"
#include "veltrane-sdk/pkg/model/common.h"

namespace veltrane_sdk::model {

using Reasons = std::vector<std::string_view>;

class Status {
 public:
  virtual ~Status() = default;

  // Applies the changes in order, all at the same time now; rejected
  // changes are skipped and their errors returned joined into one.
  virtual platform::core::Status Apply(const std::vector<StatusChange>& changes,
                                       const platform::value::TimeValue& now) = 0;
  // Whether the condition of the type has the status (and, when reasons
  // are given, one of them); a missing condition counts as "Unknown" with
  // no reason.
  bool Check(std::string_view type, std::string_view status, const Reasons& reasons = {}) const;
  bool CheckState(const std::vector<std::string_view>& states) const;
  // The canonical status of the condition, "Unknown" when there is none.
  ConditionStatus Get(std::string_view type) const;
  // The details of the condition when it has the status and (when reasons
  // are given) one of them; the record's own list, empty otherwise.
  const StatusDetails& GetDetails(std::string_view type, std::string_view status, const Reasons& reasons = {}) const;
  // When the condition last changed status; the zero time for an
  // "Unknown" or missing condition.
  platform::value::TimeValue LastTransition(std::string_view type) const;
  // Marks the record created; whether anything changed.
  virtual bool SetCreated(const platform::value::TimeValue& now) = 0;
  // Applies one change with a message made from values: a format and its
  // arguments when the first is text and more follow, else the values
  // printed one after another.
  platform::core::Status Update(std::string_view code, const platform::value::TimeValue& now,
                                std::span<const platform::value::Value> values = {});
  // Sets the phase; whether it changed.
  bool UpdateState(std::string_view state);

 protected:
  Status() = default;
  Status(const Status&) = default;
  Status& operator=(const Status&) = default;

  virtual State& phase_ref() = 0;
  virtual std::vector<Condition>& conditions_ref() = 0;
  virtual const State& phase_ref() const = 0;
  virtual const std::vector<Condition>& conditions_ref() const = 0;
};

// "reason is required", a detail's message without the change's own, or
// a resource other than cpu and memory: an InvalidStatusChangeError.
platform::core::Status ValidateStatusChange(const StatusChange& change);

// The message of Status::Update.
std::string UpdateMessage(std::span<const platform::value::Value> values);

const StatusDetails& GetStatusDetails(const std::vector<Condition>& conditions, std::string_view type,
                                      std::string_view status, const Reasons& reasons);
bool CheckStatusCondition(const std::vector<Condition>& conditions, std::string_view type, std::string_view status,
                          const Reasons& reasons);
// Sets (or appends) the condition of the type: a change of status moves
// the transition time; reason, message and probe time are always replaced;
// a new "Unknown" condition is not added.
void SetStatusCondition(std::vector<Condition>& conditions, std::string_view type, std::string_view status,
                        std::string_view reason, std::string_view message, const platform::value::TimeValue& now);

// The first condition of the type, or nullptr.
const Condition* FindCondition(const std::vector<Condition>& conditions, std::string_view type);
Condition* FindCondition(std::vector<Condition>& conditions, std::string_view type);

// A condition without a type or never probed.
bool Empty(const Condition& condition);
// Whether some detail has the reason.
bool Has(const StatusDetails& details, std::string_view reason);

// The zero time as the current time in UTC.
platform::value::TimeValue ConditionTime(const platform::value::TimeValue& now);

// The frame of Apply: validates each change, hands the valid ones to act,
// and collects the errors. act answers whether it knew the code; an error
// it sets in abort ends the batch at once with that error alone.
platform::core::Status ApplyChanges(const std::vector<StatusChange>& changes,
                                    const std::function<bool(const StatusChange&, platform::core::Error& abort)>& act);

}  // namespace veltrane_sdk::model
