// The recommendation's reason table, creation and deletion steps, the
// deployability and summary rules, and the not-matched message.
#include <algorithm>

#include "platform/core/quote.h"
#include "platform/core/time.h"
#include "platform/value/format.h"
#include "veltrane-sdk/pkg/model/recommendation.h"

namespace veltrane_sdk::model {

namespace core = platform::core;
namespace value = platform::value;

namespace {

// Condition type names as ProductName returns them, which is the form stored in Condition::type,
// so comparisons must use these strings and not the bare constants.
struct Types {
  std::string created = ProductName(condition::kCreated);
  std::string computed = ProductName(condition::kComputed);
  std::string failed = ProductName(condition::kFailed);
  std::string applied = ProductName(condition::kApplied);
  std::string bounded = ProductName(condition::kBounded);
  std::string inactive_hpa = ProductName(condition::kInactiveHPA);
  std::string scaled_to_zero = ProductName(condition::kScaledToZero);
  std::string rollout_validated = ProductName(condition::kRolloutValidated);
};

// Builds the names on first use and keeps them for the rest of the program. Summary relies on this
// lifetime, since its rules hold references to these strings.
const Types& T() {
  static const Types types;
  return types;
}

// Strict comparison: two equal times give false in either order, which decides what happens
// exactly at a deadline in SetStateDeleted.
bool Before(const value::TimeValue& a, const value::TimeValue& b) {
  return value::ToCoreTime(a).Before(value::ToCoreTime(b));
}

}  // namespace

// Only appends: details already on a condition stay, and passing the same detail twice stores it
// twice. Unknown conditions are skipped, so Apply calls set for the type first and this
// afterwards.
void RecommendationStatus::IncludeDetails(std::string_view type, const std::vector<ConditionDetails>& details,
                                          const Reasons& allowed) {
  for (Condition& c : conditions) {
    if (c.type != type || CanonicalConditionStatus(c.status) == kConditionUnknown) continue;
    for (const ConditionDetails& d : details) {
      if (std::find(allowed.begin(), allowed.end(), d.reason) != allowed.end()) c.details.push_back(d);
    }
  }
}

// Runs one callback per change through ApplyChanges. The callback edits conditions and phase
// directly, so each change sees the effect of those before it and their order matters. For
// example, MissingData marks the failed condition True without moving the phase, and a Computed
// change after it then moves the phase to failed-to-generate.
core::Status RecommendationStatus::Apply(const std::vector<StatusChange>& changes, const value::TimeValue& now) {
  const Types& t = T();
  auto set = [&](const std::string& type, std::string_view status, std::string_view reason, std::string_view message) {
    SetStatusCondition(conditions, type, status, reason, message, now);
  };
  return ApplyChanges(changes, [&](const StatusChange& change, core::Error& abort) {
    const std::string& code = change.reason;
    const std::string& message = change.message;
    if (code == "Computed") {
      // Only an undecided condition is turned True here, so a verdict already recorded, such as
      // InsufficientData or Infeasible, keeps its status and reason.
      if (Check(t.computed, kConditionUnknown)) set(t.computed, kConditionTrue, "", "");
      // Failure is tested first and wins over success. Otherwise only a requested recommendation
      // becomes generated; one that is already ready or applied keeps its phase.
      if (Check(t.failed, kConditionTrue))
        UpdateState(state::kFailedToGenerate);
      else if (phase == state::kRequested)
        UpdateState(state::kGenerated);
    } else if (code == "InsufficientData") {
      set(t.computed, kConditionTrue, "InsufficientData", message);
    } else if (code == "HighResourceUsageVariance") {
      // The pointer is read only once Check has found the condition True. The variance warning
      // fills a reason that is still empty, so it never replaces InsufficientData, and it has no
      // effect when it comes before Computed.
      const Condition* c = FindCondition(conditions, t.computed);
      if (Check(t.computed, kConditionTrue) && c->reason.empty())
        set(t.computed, kConditionTrue, "HighResourceUsageVariance", message);
    } else if (code == "Infeasible") {
      set(t.computed, kConditionFalse, "Infeasible", message);
      IncludeDetails(t.computed, change.details, {"RequestsExceedLimits"});
    } else if (code == "Expired") {
      set(t.computed, kConditionFalse, "Expired", message);
      UpdateState(state::kInactive);
    } else if (code == "MissingData") {
      set(t.failed, kConditionTrue, "MissingData", message);
      IncludeDetails(t.failed, change.details, {""});
    } else if (code == "NotSupported") {
      set(t.computed, kConditionTrue, "", "");
      set(t.failed, kConditionTrue, "NotSupported", message);
      // These three reasons are the ones Summary turns into its own Unsupported codes. A new one
      // needs an entry here as well as a rule there, since a detail filtered out here never
      // reaches Summary.
      IncludeDetails(t.failed, change.details,
                     {"OscillatingReplicas", "UnsupportedHPAMetrics", "TargetUtilizationMax"});
      UpdateState(state::kFailedToGenerate);
    } else if (code == "RecommenderFailure") {
      set(t.failed, kConditionTrue, "RecommenderFailure", message);
      UpdateState(state::kFailedToGenerate);
    } else if (code == "ScaledToZero") {
      set(t.scaled_to_zero, kConditionTrue, "", message);
    } else if (code == "ScaledToZeroFailure") {
      set(t.scaled_to_zero, kConditionTrue, "", "");
      set(t.failed, kConditionTrue, "ScaledToZero", message);
      // The message goes on the failed condition and not on scaled_to_zero, because Summary
      // reports Error-ScaledToZero with the message of the former. The plain ScaledToZero change
      // leaves failed and the phase alone.
      UpdateState(state::kFailedToGenerate);
    } else if (code == "InactiveHPA") {
      set(t.inactive_hpa, kConditionTrue, "", message);
    } else if (code == "Bounded") {
      set(t.bounded, kConditionTrue, "", message);
      IncludeDetails(t.bounded, change.details,
                     {"RequestsLimit", "RequestsMaximum", "RequestsMinimum", "LimitsLimit", "LimitsMaximum",
                      "LimitsMinimum", "TargetMaximum", "TargetMinimum", "Constrained"});
    } else if (code == "ApplyNow" || code == "ApplyNowSafe") {
      // Both refusals come before the first set call, so a refused change alters nothing itself.
      // ApplyNow skips this one, which is the override the error text mentions.
      if (code == "ApplyNowSafe" && Check(t.computed, kConditionTrue, {"InsufficientData"})) {
        abort = core::New("refusing to apply recommendation with insufficient data, use 'ApplyNow' to override");
        return true;
      }
      if (phase == state::kInactive || phase == state::kDeleted) {
        abort = core::MakeError<IllegalStateChangeError>(phase, std::string(state::kReady));
        return true;
      }
      // A recommendation that failed or was not computed cannot become ready, so the request to
      // apply is recorded as failed to apply.
      if (Check(t.failed, kConditionTrue)) {
        set(t.applied, kConditionFalse, "Failed", "");
        UpdateState(state::kFailedToApply);
      } else if (Check(t.computed, kConditionFalse)) {
        set(t.applied, kConditionFalse, "NotComputed", "");
        UpdateState(state::kFailedToApply);
      } else if (CheckState({state::kRequested, state::kGenerated, state::kApplied, state::kFailedToApply})) {
        set(t.applied, kConditionFalse, "Ready", "");
        set(t.rollout_validated, kConditionUnknown, "", "");
        // Reached from requested, generated, applied or failed-to-apply. Setting rollout_validated
        // back to unknown keeps the verdict of an earlier rollout from being taken for this one. A
        // recommendation that is already ready matches no branch, so repeating the request changes
        // nothing yet still counts as handled.
        UpdateState(state::kReady);
      }
    } else if (code == "ApplierSuccess") {
      set(t.applied, kConditionTrue, "", "");
      UpdateState(state::kApplied);
    } else if (code == "ApplierFailure") {
      set(t.applied, kConditionFalse, "ApplierFailure", message);
      // Summary lists this reason under Error-ApplierFailure. ApplierNotMatched, by contrast,
      // leaves the phase as it is and is summarised as Ready-DoesNotMeetThreshold.
      UpdateState(state::kFailedToApply);
    } else if (code == "ApplierNotMatched") {
      set(t.applied, kConditionFalse, "ApplierNotMatched", message);
    } else if (code == "RolloutValidationSuccess") {
      set(t.rollout_validated, kConditionTrue, "", "");
    } else if (code == "RolloutValidationFailure") {
      set(t.rollout_validated, kConditionFalse, "WorkloadUnhealthy", message);
    } else if (code == "RolloutValidationTimedOut") {
      set(t.rollout_validated, kConditionFalse, "ValidationTimedOut", message);
    } else {
      // Tells ApplyChanges that the code has no branch here; changes that are recognised but have
      // no effect return true instead.
      return false;
    }
    return true;
  });
}

// Returns false without touching anything when the created condition is already True, so a
// repeated call neither resets the phase nor renews the timestamp.
bool RecommendationStatus::SetCreated(const value::TimeValue& now) {
  if (Check(T().created, kConditionTrue)) return false;
  UpdateState(state::kRequested);
  SetStatusCondition(conditions, T().created, kConditionTrue, "", "", now);
  return true;
}

// Takes at most one step per call: requested to inactive, or inactive to deleted. A requested
// recommendation therefore needs two calls to be deleted, and the keep flag matters only for the
// second step. Other phases are left alone.
void RecommendationStatus::SetStateDeleted(bool keep, std::chrono::nanoseconds offset, const value::TimeValue& deadline,
                                           const value::TimeValue& now) {
  if (phase == state::kRequested) {
    // At the exact deadline the recommendation is not yet expired; it has to be past it.
    if (Before(deadline, now)) {
      UpdateState(state::kInactive);
      SetStatusCondition(conditions, T().computed, kConditionFalse, "Expired", "", now);
    }
  } else if (phase == state::kInactive) {
    value::TimeValue later = value::FromCoreTime(value::ToCoreTime(now).Add(offset));
    // Here the exact moment counts as reached. With a deadline of 12:00 and an offset of minus one
    // hour, a call at 12:30 gives 11:30 and returns, while one at 13:00 gives 12:00 and deletes.
    if (keep || Before(later, deadline)) return;
    UpdateState(state::kDeleted);
    SetStatusCondition(conditions, T().created, kConditionFalse, "Deleted", "", now);
  }
}

// Derives the code from conditions alone, never from the phase. The first match wins, in the order
// unsupported details, rule table, bounded, inactive HPA, plain Ready.
std::pair<RecommendationConditionSummary, std::string> RecommendationStatus::Summary() const {
  const Types& t = T();
  auto message_of = [&](const std::string& type) {
    const Condition* c = FindCondition(conditions, type);
    return c ? c->message : std::string();
  };
  const StatusDetails& unsupported = GetDetails(t.failed, kConditionTrue, {"NotSupported"});
  // The message of the first detail with the reason and a message among
  // all failed conditions, else the failed condition's own.
  auto detail_message = [&](std::string_view reason) {
    for (const Condition& c : conditions) {
      if (c.type != t.failed) continue;
      for (const ConditionDetails& d : c.details) {
        if (d.reason == reason && !d.message.empty()) return d.message;
      }
    }
    return message_of(t.failed);
  };
  struct DetailRule {
    std::string_view reason, code;
  };
  // Tried before the table so that a known detail gives a more precise code than plain
  // Unsupported. With both OscillatingReplicas and TargetUtilizationMax present, the result is
  // Unsupported-HPAOscillating.
  for (const DetailRule& rule : {DetailRule{"OscillatingReplicas", "Unsupported-HPAOscillating"},
                                 DetailRule{"UnsupportedHPAMetrics", "Unsupported-HPAScalingMetrics"},
                                 DetailRule{"TargetUtilizationMax", "Unsupported-HPATargetUtilOver100"}}) {
    if (Has(unsupported, rule.reason)) return {std::string(rule.code), detail_message(rule.reason)};
  }
  struct Rule {
    const std::string& type;
    std::string_view status;
    Reasons reasons;
    std::string_view code;
  };
  // Row order is priority: errors come before Learning and warnings, and those before the
  // applier's outcome. An applied recommendation whose computed reason is InsufficientData thus
  // reports Learning, not Ready-Applied. The bare "Error" row must stay behind the failed rows
  // that name a reason, or it would hide them.
  const Rule rules[] = {
      {t.failed, kConditionTrue, {"NotSupported"}, "Unsupported"},
      {t.failed, kConditionTrue, {"RecommenderFailure"}, "Error-RecommenderFailure"},
      {t.failed, kConditionTrue, {"ScaledToZero"}, "Error-ScaledToZero"},
      {t.failed, kConditionTrue, {"MissingData"}, "Error-MissingData"},
      {t.computed, kConditionFalse, {"Infeasible"}, "Error-Infeasible"},
      {t.computed, kConditionFalse, {"Expired"}, "Error-Expired"},
      {t.applied, kConditionFalse, {"Failed", "ApplierFailure"}, "Error-ApplierFailure"},
      {t.failed, kConditionTrue, {}, "Error"},
      {t.computed, kConditionTrue, {"InsufficientData"}, "Learning"},
      {t.computed, kConditionTrue, {"HighResourceUsageVariance"}, "Warning-HighResourceUsageVariance"},
      {t.applied, kConditionFalse, {"ApplierNotMatched"}, "Ready-DoesNotMeetThreshold"},
      {t.applied, kConditionTrue, {}, "Ready-Applied"},
  };
  for (const Rule& rule : rules) {
    if (Check(rule.type, rule.status, rule.reasons)) return {std::string(rule.code), message_of(rule.type)};
  }
  // Of the bounding details only RequestsLimit gets a code, and it comes without a message; other
  // bounds fall through to the lines below.
  if (Check(t.bounded, kConditionTrue) && Has(GetDetails(t.bounded, kConditionTrue), "RequestsLimit"))
    return {"Ready-BoundedByExistingLimit", ""};
  if (Check(t.inactive_hpa, kConditionTrue)) return {"Ready-HPAInactive", message_of(t.inactive_hpa)};
  // Also the answer when no condition has been decided beyond created, so Ready here does not mean
  // that the phase is ready.
  return {"Ready", ""};
}

bool Recommendation::IsLatest() const {
  return status.CheckState(
      {state::kGenerated, state::kFailedToGenerate, state::kReady, state::kApplied, state::kFailedToApply});
}

// The auto-deploy label works both ways: any value other than "true" blocks deployment, while
// "true" lifts only the insufficient data check at the end. It does not override the initial
// label, an inactive or deleted phase, a failure or a computed condition that is False.
bool Recommendation::IsDeployable() const {
  bool forced = false;
  if (auto it = labels.find(ProductName("/auto-deploy")); it != labels.end()) {
    if (it->second != "true") return false;
    forced = true;
  }
  if (auto it = labels.find(ProductName("/initial")); it != labels.end() && it->second == "true") return false;
  if (status.CheckState({state::kInactive, state::kDeleted})) return false;
  const Types& t = T();
  if (status.Check(t.failed, kConditionTrue) || status.Check(t.computed, kConditionFalse)) return false;
  if (status.Check(t.computed, kConditionTrue, {"InsufficientData"})) return forced;
  return true;
}

// Reports a single cause when it can: the first error that is of another type or names a selector
// decides the whole message, even if threshold errors precede it. Thresholds are listed only when
// no such error exists.
std::string ApplierNotMatchedMessage(const std::vector<core::Error>& errors) {
  static constexpr std::string_view kPrefix = "The recommendation wasn't applied because";
  if (errors.empty()) return "";
  std::string out(kPrefix);
  for (const core::Error& err : errors) {
    const auto* match = core::As<RecommendationMatchError>(err);
    if (!match) return out + " an unknown error occurred";
    if (match->selector.empty()) continue;
    // The wording, typing slip included, is what readers of the message
    // already match on.
    if (match->parse_error) return out + " it has an invalid label selector (" + core::Quote(match->selector) + ")";
    return out + " it did't match the label selector " + core::Quote(match->selector);
  }
  out += " it didn't satisfy the minimum change threshold for";
  bool first_error = true;
  for (const core::Error& err : errors) {
    // Needs no null check, because the first loop has returned for errors of another type.
    const auto* match = core::As<RecommendationMatchError>(err);
    if (!first_error) out += " or";
    first_error = false;
    bool first_threshold = true;
    // Thresholds within one error are joined by "and", separate errors by "or". With cpu and
    // memory in the first error, cpu in the second and no figures, the text reads "CPU and memory
    // or CPU".
    for (const RecommendationThreshold& th : match->unmatched_thresholds) {
      if (!first_threshold) out += " and";
      first_threshold = false;
      out += th.name == "cpu" ? " CPU" : " " + th.name;
      bool percent = th.percent_change > 0;
      if (th.unit_change && percent)
        out += " (" + th.unit_change->String() + " and " + std::to_string(th.percent_change) + "%)";
      else if (th.unit_change)
        out += " (" + th.unit_change->String() + ")";
      else if (percent)
        out += " (" + std::to_string(th.percent_change) + "%)";
    }
  }
  out += " for any container in the workload";
  return out;
}

}  // namespace veltrane_sdk::model
