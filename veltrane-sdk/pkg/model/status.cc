/*
 * Keeps and queries the list of conditions in a status record, and runs batches of status changes
 * against it. The free functions work on a plain vector of conditions; the Status methods reach
 * the record's own list and phase through virtual accessors and pass them on. Readers bring both
 * the stored and the requested status to canonical form before comparing, so an unrecognized text
 * counts as "Unknown". Status::Update builds a message and goes through the record's Apply, while
 * ApplyChanges supplies the loop that validates changes and gathers errors.
 */
#include "veltrane-sdk/pkg/model/status.h"

#include <algorithm>

#include "platform/core/quote.h"
#include "platform/core/time.h"
#include "platform/value/format.h"

namespace veltrane_sdk::model {

namespace core = platform::core;
namespace value = platform::value;

namespace {

// Reasons are matched exactly, case included.
bool InReasons(const Reasons& reasons, std::string_view reason) {
  return std::find(reasons.begin(), reasons.end(), reason) != reasons.end();
}

// A function-local static gives GetStatusDetails something to return by reference when nothing
// matches; a reference to a local list would dangle.
const StatusDetails& NoDetails() {
  static const StatusDetails empty;
  return empty;
}

}  // namespace

// The pointer leads into the caller's vector, so adding or removing conditions can invalidate it.
const Condition* FindCondition(const std::vector<Condition>& conditions, std::string_view type) {
  for (const Condition& c : conditions) {
    if (c.type == type) return &c;
  }
  return nullptr;
}

Condition* FindCondition(std::vector<Condition>& conditions, std::string_view type) {
  for (Condition& c : conditions) {
    if (c.type == type) return &c;
  }
  return nullptr;
}

bool Empty(const Condition& condition) {
  return condition.type.empty() || condition.last_probe_time == value::TimeValue{};
}

bool Has(const StatusDetails& details, std::string_view reason) {
  return std::any_of(details.begin(), details.end(), [&](const ConditionDetails& d) { return d.reason == reason; });
}

// A time that is not zero is returned untouched, its offset included.
value::TimeValue ConditionTime(const value::TimeValue& now) {
  if (now != value::TimeValue{}) return now;
  return value::FromCoreTime(core::Now().UTC());
}

core::Status ValidateStatusChange(const StatusChange& change) {
  // The error carries a copy of the rejected change, so callers can find out which one failed. The
  // first broken rule decides the explanation.
  auto invalid = [&](std::string explanation) {
    return core::MakeError<InvalidStatusChangeError>(change, std::move(explanation));
  };
  if (change.reason.empty()) return invalid("reason is required");
  for (const ConditionDetails& d : change.details) {
    // A detail that has just a reason passes without a top level message; a detail with the
    // message "m" does not.
    if (!d.message.empty() && change.message.empty())
      return invalid("details cannot have a message without a top level message");
    // An empty resource name means the detail concerns no resource and is accepted.
    if (!d.resource_name.empty() && d.resource_name != "cpu" && d.resource_name != "memory")
      return invalid("the resource name " + core::Quote(d.resource_name) + " is not supported");
  }
  return {};
}

std::string UpdateMessage(std::span<const value::Value> values) {
  if (values.empty()) return "";
  // A lone text is not used as a format, so "100% idle" keeps its percent sign.
  if (values.size() > 1 && values.front().IsString())
    return value::SprintfValues(values.front().AsString(), values.subspan(1));
  return value::SprintValues(values);
}

const StatusDetails& GetStatusDetails(const std::vector<Condition>& conditions, std::string_view type,
                                      std::string_view status, const Reasons& reasons) {
  std::string_view want = CanonicalConditionStatus(status);
  const Condition* c = FindCondition(conditions, type);
  // A missing condition has no details to give, even when "Unknown" is asked for;
  // CheckStatusCondition differs here and answers true.
  if (!c || CanonicalConditionStatus(c->status) != want) return NoDetails();
  if (!reasons.empty() && !InReasons(reasons, c->reason)) return NoDetails();
  return c->details;
}

bool CheckStatusCondition(const std::vector<Condition>& conditions, std::string_view type, std::string_view status,
                          const Reasons& reasons) {
  std::string_view want = CanonicalConditionStatus(status);
  const Condition* c = FindCondition(conditions, type);
  // An empty list therefore passes a check for "Unknown" and fails it once a reason is demanded.
  if (!c) return want == kConditionUnknown && reasons.empty();
  return CanonicalConditionStatus(c->status) == want && (reasons.empty() || InReasons(reasons, c->reason));
}

void SetStatusCondition(std::vector<Condition>& conditions, std::string_view type, std::string_view status,
                        std::string_view reason, std::string_view message, const value::TimeValue& now) {
  std::string_view canonical = CanonicalConditionStatus(status);
  // The time is settled once, so that the probe and transition times of one call agree even when
  // it stands for now.
  value::TimeValue at = ConditionTime(now);
  if (Condition* c = FindCondition(conditions, type)) {
    // Setting the same status again keeps the old transition time: "True" at 1 and again at 2
    // leaves the transition at 1 and the probe at 2.
    if (CanonicalConditionStatus(c->status) != canonical) {
      c->status = std::string(canonical);
      c->last_transition_time = at;
    }
    // The condition's details are left as they were; a caller that wants others has to replace
    // them itself.
    c->reason = std::string(reason);
    c->message = std::string(message);
    c->last_probe_time = at;
    return;
  }
  // Readers already take a missing condition as "Unknown", so storing one would add nothing. An
  // existing condition can still be turned to "Unknown" above.
  if (canonical == kConditionUnknown) return;
  Condition c;
  c.type = std::string(type);
  c.status = std::string(canonical);
  c.last_probe_time = at;
  c.last_transition_time = at;
  c.reason = std::string(reason);
  c.message = std::string(message);
  conditions.push_back(std::move(c));
}

core::Status ApplyChanges(const std::vector<StatusChange>& changes,
                          const std::function<bool(const StatusChange&, core::Error& abort)>& act) {
  std::vector<core::Error> errors;
  for (const StatusChange& change : changes) {
    if (core::Status invalid = ValidateStatusChange(change); invalid) {
      errors.push_back(invalid);
      continue;
    }
    // Declared anew for each change, so it starts out empty every time act is called.
    core::Error abort;
    bool known = act(change, abort);
    // Errors gathered so far are dropped and later changes are not tried. Nothing is rolled back,
    // so what act did for earlier changes remains.
    if (abort) return abort;
    if (!known) errors.push_back(core::MakeError<UnknownStatusChangeError>(change));
  }
  return core::Join(errors);
}

bool Status::Check(std::string_view type, std::string_view status, const Reasons& reasons) const {
  return CheckStatusCondition(conditions_ref(), type, status, reasons);
}

// Phases are compared exactly, and an empty list of states matches none.
bool Status::CheckState(const std::vector<std::string_view>& states) const {
  return std::find(states.begin(), states.end(), std::string_view(phase_ref())) != states.end();
}

ConditionStatus Status::Get(std::string_view type) const {
  const Condition* c = FindCondition(conditions_ref(), type);
  return std::string(c ? CanonicalConditionStatus(c->status) : kConditionUnknown);
}

const StatusDetails& Status::GetDetails(std::string_view type, std::string_view status, const Reasons& reasons) const {
  return GetStatusDetails(conditions_ref(), type, status, reasons);
}

value::TimeValue Status::LastTransition(std::string_view type) const {
  const Condition* c = FindCondition(conditions_ref(), type);
  // A stored status that is not recognized reads as "Unknown" too, so its recorded transition time
  // is withheld.
  if (!c || CanonicalConditionStatus(c->status) == kConditionUnknown) return value::TimeValue{};
  return c->last_transition_time;
}

core::Status Status::Update(std::string_view code, const value::TimeValue& now, std::span<const value::Value> values) {
  StatusChange change;
  change.reason = std::string(code);
  change.message = UpdateMessage(values);
  // Apply is virtual, so the concrete record decides what the code means, and its errors are
  // returned unchanged.
  return Apply({change}, now);
}

bool Status::UpdateState(std::string_view state) {
  if (phase_ref() == state) return false;
  phase_ref() = std::string(state);
  return true;
}

}  // namespace veltrane_sdk::model
