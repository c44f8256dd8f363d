/*
 * Pins down the behaviour of the status records for workloads, clusters and recommendations. The
 * first tests exercise the shared condition functions and the collection of errors; the next ones
 * apply change codes to each kind of record and look at the resulting phase and conditions. The
 * last tests cover what is derived from a recommendation's conditions, namely its summary, whether
 * it can be deployed, and the message for an unapplied one. Times are small second counts made by
 * At, so the order of events can be read straight from the numbers.
 */
#include <gtest/gtest.h>

#include "platform/core/time.h"
#include "platform/value/format.h"
#include "veltrane-sdk/pkg/model/cluster.h"
#include "veltrane-sdk/pkg/model/recommendation.h"
#include "veltrane-sdk/pkg/model/workload.h"

namespace veltrane_sdk::model {
namespace {

namespace core = platform::core;
namespace value = platform::value;

// Seconds since the Unix epoch. At(0) should be avoided where a real time is meant, since the zero
// time stands for now when a condition is set.
value::TimeValue At(int64_t seconds) {
  value::TimeValue t;
  t.unix_seconds = seconds;
  return t;
}

// Condition types are built through ProductName, as the tables of the records use the prefixed
// form and a bare suffix would match nothing.
std::string Type(std::string_view suffix) { return ProductName(suffix); }

// The defaults keep table rows short: a code alone is a complete change for codes that need no
// message.
StatusChange Change(std::string reason, std::string message = "", std::vector<ConditionDetails> details = {}) {
  return StatusChange{std::move(reason), std::move(message), std::move(details)};
}

// Covers reading: first with no condition at all, then with stored statuses in odd spelling and a
// duplicated type.
TEST(ConditionEngine, CheckGetAndLastTransition) {
  WorkloadStatus s;
  struct Case {
    std::string_view status;
    Reasons reasons;
    // The record has no conditions at this point. "bogus" is expected to succeed because it
    // becomes "Unknown", the status a missing condition has.
    bool want;
  } missing[] = {{"Unknown", {}, true}, {"Unknown", {"X"}, false}, {"True", {}, false}, {"bogus", {}, true}};
  for (const Case& c : missing) EXPECT_EQ(s.Check(Type("/x"), c.status, c.reasons), c.want) << c.status;

  // The first entry has a lower-case status and the type "/b" occurs twice, with different
  // statuses and times, so that a reader picking the wrong one is noticed.
  s.conditions = {{.type = Type("/a"), .status = "true", .last_transition_time = At(5)},
                  {.type = Type("/b"), .status = "False", .last_transition_time = At(7), .reason = "R"},
                  {.type = Type("/b"), .status = "True", .last_transition_time = At(9)}};
  EXPECT_EQ(s.Get(Type("/a")), "Unknown");  // case matters
  // Although 5 is stored as the transition time, the unrecognized status hides it.
  EXPECT_EQ(s.LastTransition(Type("/a")), value::TimeValue{});
  EXPECT_EQ(s.Get(Type("/b")), "False");  // the first of a type counts
  EXPECT_EQ(s.LastTransition(Type("/b")), At(7));
  // One match among the given reasons is enough; "Q" is not the condition's reason but "R" is.
  EXPECT_TRUE(s.Check(Type("/b"), "False", {"Q", "R"}));
  EXPECT_FALSE(s.Check(Type("/b"), "False", {"Q"}));
  // The stored "true" compares as "Unknown", not as "True".
  EXPECT_TRUE(s.Check(Type("/a"), "Unknown"));
}

// Walks one list through the life of a condition: refused as a new "Unknown", added, updated
// without a change of status, then changed. The steps build on each other, so their order matters.
TEST(ConditionEngine, SetStatusCondition) {
  std::vector<Condition> cs;
  SetStatusCondition(cs, "t", "Unknown", "R", "m", At(1));
  EXPECT_TRUE(cs.empty()) << "a new Unknown condition is not added";

  SetStatusCondition(cs, "t", "True", "R", "m", At(1));
  ASSERT_EQ(cs.size(), 1u);
  // Details are put in by hand because SetStatusCondition takes none; the next call must leave
  // them in place.
  cs[0].details = {{.reason = "D"}};
  // The status stays "True", so the transition time remains 1 while the probe time moves to 2. The
  // empty message replaces the old one and is not read as a request to keep it.
  SetStatusCondition(cs, "t", "True", "R2", "", At(2));
  EXPECT_EQ(cs[0].last_transition_time, At(1));
  EXPECT_EQ(cs[0].last_probe_time, At(2));
  EXPECT_EQ(cs[0].reason, "R2");
  EXPECT_EQ(cs[0].message, "");
  EXPECT_EQ(cs[0].details.size(), 1u);

  // "maybe" becomes "Unknown". Unlike in the first step the condition exists, so it is changed and
  // not ignored, and the transition time moves to 3.
  SetStatusCondition(cs, "t", "maybe", "", "", At(3));
  EXPECT_EQ(cs[0].status, "Unknown");
  EXPECT_EQ(cs[0].last_transition_time, At(3));
  EXPECT_EQ(cs.size(), 1u);

  // The zero time is now, in UTC.
  int64_t before = core::Now().Unix();
  SetStatusCondition(cs, "u", "False", "", "", value::TimeValue{});
  ASSERT_EQ(cs.size(), 2u);
  // The clock may advance between the two readings, so the lower bound is all that can be checked.
  EXPECT_GE(cs[1].last_probe_time.unix_seconds, before);
  EXPECT_EQ(cs[1].last_probe_time.offset_seconds, 0);
  EXPECT_EQ(cs[1].last_probe_time, cs[1].last_transition_time);
}

// Addresses are compared to show that a match hands out the stored list itself and not a copy. A
// wrong reason or status gives an empty list.
TEST(ConditionEngine, GetDetailsIsTheRecordsOwnList) {
  RecommendationStatus s;
  s.conditions = {{.type = "t", .status = "True", .reason = "R", .details = {{.reason = "D"}}}};
  EXPECT_EQ(&s.GetDetails("t", "True"), &s.conditions[0].details);
  EXPECT_TRUE(s.GetDetails("t", "True", {"Other"}).empty());
  EXPECT_TRUE(s.GetDetails("t", "False").empty());
  EXPECT_TRUE(Has(s.GetDetails("t", "True", {"R"}), "D"));
}

// First each faulty change runs alone on a new record, where it must leave no condition behind;
// then good and bad changes are mixed in one batch.
TEST(ConditionEngine, ValidationAndErrorCollection) {
  struct Case {
    StatusChange change;
    std::string_view message;
  } cases[] = {
      {Change(""), "invalid status change: reason is required"},
      {Change("Bounded", "", {{.reason = "RequestsLimit", .message = "m"}}),
       "invalid status change: details cannot have a message without a top level message"},
      {Change("Bounded", "top", {{.resource_name = "gpu"}}),
       "invalid status change: the resource name \"gpu\" is not supported"},
      {Change("Bogus"), "unknown status change: Bogus"},
  };
  for (const Case& c : cases) {
    RecommendationStatus s;
    core::Status err = s.Apply({c.change}, At(1));
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_TRUE(s.conditions.empty());
  }
  RecommendationStatus s;
  // The middle change is valid and takes effect between two rejected ones. The joined message has
  // one line for each error, in the order of the changes.
  core::Status err = s.Apply({Change(""), Change("InactiveHPA", "idle"), Change("Nope")}, At(1));
  EXPECT_EQ(err.Message(), "invalid status change: reason is required\nunknown status change: Nope");
  // Joining keeps the error types reachable: As finds each kind inside the combined error.
  EXPECT_TRUE(core::As<InvalidStatusChangeError>(err));
  EXPECT_EQ(core::As<UnknownStatusChangeError>(err)->change.reason, "Nope");
  EXPECT_TRUE(s.Check(Type("/inactive-hpa"), "True")) << "good changes keep their effect";
  // A batch without changes is a success.
  EXPECT_FALSE(s.Apply({}, At(1)));
}

// Follows the three ways a message is made: a format with arguments, one text by itself, and a row
// of values whose first is not text.
TEST(ConditionEngine, UpdateMessage) {
  RecommendationStatus s;
  value::Value formatted[] = {value::Value("%d of %s"), value::Value(3), value::Value("pods")};
  ASSERT_FALSE(s.Update("InactiveHPA", At(1), formatted));
  EXPECT_EQ(FindCondition(s.conditions, Type("/inactive-hpa"))->message, "3 of pods");
  // With a single value there are no arguments to format, so the percent sign must survive.
  value::Value single[] = {value::Value("100% idle")};
  ASSERT_FALSE(s.Update("InactiveHPA", At(1), single));
  EXPECT_EQ(FindCondition(s.conditions, Type("/inactive-hpa"))->message, "100% idle");
  // The first value is a number, so all are printed in a row. A space goes between neighbours when
  // neither is text: 1 and 2 are separated, while "x" joins directly to both 2 and 3.
  value::Value numbers[] = {value::Value(1), value::Value(2), value::Value("x"), value::Value(3)};
  EXPECT_EQ(UpdateMessage(numbers), "1 2x3");
  EXPECT_EQ(UpdateMessage({}), "");
}

// Looks at how Synchronize interacts with an earlier patch failure, and at a deletion that later
// changes in the batch must not undo.
TEST(WorkloadStatusTable, PatchableSynchronizeAndDelete) {
  WorkloadStatus s;
  // Both changes carry the time 10, and the failure has to outlast the Synchronize that comes with
  // it. The Synchronize at 20 then makes the workload patchable again.
  ASSERT_FALSE(s.Apply({Change("PatchTargetUnavailable", "gone"), Change("Synchronize")}, At(10)));
  EXPECT_EQ(s.Get(Type("/patchable")), "False");
  EXPECT_EQ(s.Get(Type("/synchronized")), "True");
  ASSERT_FALSE(s.Apply({Change("Synchronize")}, At(20)));
  EXPECT_EQ(s.Get(Type("/patchable")), "True");

  // Set directly to start from a phase other than Created; Synchronize is expected to bring the
  // workload back.
  s.phase = "Inactive";
  ASSERT_FALSE(s.Apply({Change("Synchronize")}, At(30)));
  EXPECT_EQ(s.phase, "Created");
  // Synchronize revived the Inactive phase above but must not revive a deleted workload, even when
  // it follows Delete in the same batch.
  ASSERT_FALSE(s.Apply({Change("Delete"), Change("Synchronize"), Change("InvalidAnnotation")}, At(40)));
  EXPECT_EQ(s.phase, "Deleted");
  EXPECT_EQ(s.Get(Type("/deleted")), "True");
}

// The result tells whether anything changed, so a second call on a created workload must answer
// false and a call on a deleted one true.
TEST(WorkloadStatusTable, SetCreated) {
  WorkloadStatus fresh;
  EXPECT_TRUE(fresh.SetCreated(At(1)));
  EXPECT_EQ(fresh.phase, "Created");
  EXPECT_EQ(fresh.Get(Type("/created")), "True");
  EXPECT_FALSE(fresh.SetCreated(At(2)));

  WorkloadStatus deleted;
  ASSERT_TRUE(deleted.SetCreated(At(1)));
  ASSERT_FALSE(deleted.Apply({Change("Delete")}, At(2)));
  // Creating a deleted workload again resets the phase and turns its deletion mark to "False".
  // After that it counts as created, and the next call reports no change.
  EXPECT_TRUE(deleted.SetCreated(At(3)));
  EXPECT_EQ(deleted.phase, "Created");
  EXPECT_EQ(deleted.Get(Type("/deleted")), "False");
  EXPECT_FALSE(deleted.SetCreated(At(4)));

  // A not-created workload with a false deletion mark has it renewed.
  WorkloadStatus marked;
  // Built without SetCreated, so the deletion mark exists while the record has no phase. The old
  // reason and probe time show whether the mark is rewritten.
  SetStatusCondition(marked.conditions, Type("/deleted"), "False", "Old", "old", At(1));
  EXPECT_TRUE(marked.SetCreated(At(5)));
  const Condition* d = FindCondition(marked.conditions, Type("/deleted"));
  EXPECT_EQ(d->reason, "");
  EXPECT_EQ(d->last_probe_time, At(5));
}

// Clusters know fewer codes than workloads: HeartBeat is accepted, Delete is reported as unknown.
TEST(ClusterStatusTable, HeartBeatAndCreation) {
  ClusterStatus s;
  // An arbitrary phase, to show that a heartbeat sets Created whatever was there before.
  s.phase = "Whatever";
  ASSERT_FALSE(s.Apply({Change("HeartBeat")}, At(3)));
  EXPECT_EQ(s.phase, "Created");
  const Condition* active = FindCondition(s.conditions, Type("/active"));
  ASSERT_TRUE(active);
  EXPECT_EQ(active->last_probe_time, At(3));
  EXPECT_EQ(s.Apply({Change("Delete")}, At(4)).Message(), "unknown status change: Delete");
  // The phase is Created already thanks to the heartbeat, yet the first SetCreated still has
  // something to change.
  EXPECT_TRUE(s.SetCreated(At(5)));
  EXPECT_FALSE(s.SetCreated(At(6)));
}

// Applies codes in order to a fresh, created recommendation in the given
// phase and gives the outcome.
struct Outcome {
  // Copied from the status after the batch, for short comparisons in the table.
  std::string phase;
  // The text of err, "" when the batch succeeded.
  std::string error;
  // Kept next to its text so that a test can also look for a specific error type in it.
  core::Error err;
  RecommendationStatus status;
};
// The phase is assigned after SetCreated because that call sets one of its own. Creation happens
// at 1 and the changes at 2, so the two can be told apart.
Outcome ApplyTo(std::string phase, std::vector<StatusChange> changes) {
  Outcome o;
  o.status.SetCreated(At(1));
  o.status.phase = std::move(phase);
  o.err = o.status.Apply(changes, At(2));
  o.error = o.err.Message();
  o.phase = o.status.phase;
  return o;
}

// Each row starts in a phase, applies its changes in one batch and names the phase and error text
// to expect. The order inside a row counts: MissingData ahead of Computed ends in
// FailedToGenerate, InsufficientData ahead of it still in Generated. In "safe while learning" the
// refusal of ApplyNowSafe ends the batch, so the earlier unknown code "Nope" is missing from the
// error and ApplierSuccess is not reached.
TEST(RecommendationStatusTable, PhasesAndConditions) {
  struct Case {
    std::string_view name;
    std::string phase;
    std::vector<StatusChange> changes;
    std::string want_phase;
    std::string want_error;
  } cases[] = {
      {"computed", "Requested", {Change("Computed")}, "Generated", ""},
      {"computed after learning", "Requested", {Change("InsufficientData", "m"), Change("Computed")}, "Generated", ""},
      {"computed when failed", "Requested", {Change("MissingData", "m"), Change("Computed")}, "FailedToGenerate", ""},
      {"computed elsewhere", "Ready", {Change("Computed")}, "Ready", ""},
      {"expired even deleted", "Deleted", {Change("Expired")}, "Inactive", ""},
      {"not supported", "Requested", {Change("NotSupported", "m")}, "FailedToGenerate", ""},
      {"recommender failure", "Generated", {Change("RecommenderFailure", "m")}, "FailedToGenerate", ""},
      {"scaled to zero failure", "Generated", {Change("ScaledToZeroFailure", "m")}, "FailedToGenerate", ""},
      {"apply now", "Generated", {Change("ApplyNow")}, "Ready", ""},
      {"apply now when ready", "Ready", {Change("ApplyNow")}, "Ready", ""},
      {"apply now when failed", "Generated", {Change("RecommenderFailure"), Change("ApplyNow")}, "FailedToApply", ""},
      {"apply now not computed", "Generated", {Change("Infeasible", "m"), Change("ApplyNow")}, "FailedToApply", ""},
      {"apply now inactive",
       "Inactive",
       {Change("ApplyNow")},
       "Inactive",
       "cannot transition to state Ready from Inactive"},
      {"safe while learning",
       "Generated",
       {Change("Nope"), Change("InsufficientData", "m"), Change("ApplyNowSafe"), Change("ApplierSuccess")},
       "Generated",
       "refusing to apply recommendation with insufficient data, use 'ApplyNow' to override"},
      {"safe otherwise", "Generated", {Change("ApplyNowSafe")}, "Ready", ""},
      {"applied", "Ready", {Change("ApplierSuccess")}, "Applied", ""},
      {"apply failed", "Ready", {Change("ApplierFailure", "m")}, "FailedToApply", ""},
      {"not matched", "Ready", {Change("ApplierNotMatched", "m")}, "Ready", ""},
  };
  for (const Case& c : cases) {
    Outcome o = ApplyTo(c.phase, c.changes);
    EXPECT_EQ(o.phase, c.want_phase) << c.name;
    EXPECT_EQ(o.error, c.want_error) << c.name;
  }

  // From here on the conditions are examined, which the table leaves out. Computed must not wipe
  // the reason InsufficientData left earlier.
  Outcome learning = ApplyTo("Requested", {Change("InsufficientData", "m"), Change("Computed")});
  EXPECT_TRUE(learning.status.Check(Type("/computed"), "True", {"InsufficientData"}));
  // The error keeps the current and the desired state as fields, so callers need not take its text
  // apart.
  Outcome illegal = ApplyTo("Deleted", {Change("ApplyNow")});
  const auto* e = core::As<IllegalStateChangeError>(illegal.err);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->current_state, "Deleted");
  EXPECT_EQ(e->desired_state, "Ready");
  // Becoming Ready opens a new round of applying: applied turns "False" with the reason Ready, and
  // the earlier rollout validation no longer counts.
  Outcome ready = ApplyTo("Generated", {Change("RolloutValidationSuccess"), Change("ApplyNow")});
  EXPECT_EQ(ready.status.Get(Type("/applied")), "False");
  EXPECT_EQ(FindCondition(ready.status.conditions, Type("/applied"))->reason, "Ready");
  EXPECT_EQ(ready.status.Get(Type("/rollout-validated")), "Unknown");
  // High variance becomes the reason of an ordinary computed condition, but in the next case it
  // must not displace InsufficientData.
  Outcome variance = ApplyTo("Generated", {Change("Computed"), Change("HighResourceUsageVariance", "v")});
  EXPECT_TRUE(variance.status.Check(Type("/computed"), "True", {"HighResourceUsageVariance"}));
  Outcome no_variance = ApplyTo("Generated", {Change("InsufficientData"), Change("HighResourceUsageVariance", "v")});
  EXPECT_TRUE(no_variance.status.Check(Type("/computed"), "True", {"InsufficientData"}));
}

// Checks which details of a change end up on the condition it sets.
TEST(RecommendationStatusTable, IncludedDetails) {
  // Of the two details, just RequestsLimit is expected to be kept when the bounded condition is
  // first set.
  StatusChange bounded = Change("Bounded", "b", {{.reason = "RequestsLimit"}, {.reason = "Other"}});
  Outcome o = ApplyTo("Ready", {bounded});
  const Condition* c = FindCondition(o.status.conditions, Type("/bounded"));
  ASSERT_EQ(c->details.size(), 1u);
  EXPECT_EQ(c->details[0].reason, "RequestsLimit");
  // The condition exists by now, and the same change is expected to leave both details on it.
  ASSERT_FALSE(o.status.Apply({bounded}, At(3)));
  EXPECT_EQ(FindCondition(o.status.conditions, Type("/bounded"))->details.size(), 2u);

  // For MissingData the detail with the reason LimitsLimit is left out, and the one naming a pod
  // stays.
  Outcome missing = ApplyTo("Requested", {Change("MissingData", "m", {{.reason = "LimitsLimit"}, {.pod_name = "p"}})});
  const Condition* f = FindCondition(missing.status.conditions, Type("/failed"));
  ASSERT_EQ(f->details.size(), 1u);
  EXPECT_EQ(f->details[0].pod_name, "p");
}

// Follows one recommendation from Requested through Inactive to Deleted. The last two arguments of
// SetStateDeleted are the deadline and the current time, and each call depends on the phase the
// previous one left.
TEST(RecommendationStatusTable, CreationAndDeletion) {
  RecommendationStatus s;
  EXPECT_TRUE(s.SetCreated(At(1)));
  EXPECT_EQ(s.phase, "Requested");
  EXPECT_FALSE(s.SetCreated(At(2)));

  // At 50 the deadline of 100 lies ahead and nothing happens; at 150 it has passed and the
  // recommendation becomes Inactive with the reason Expired.
  s.SetStateDeleted(false, {}, At(100), At(50));
  EXPECT_EQ(s.phase, "Requested");
  s.SetStateDeleted(false, {}, At(100), At(150));
  EXPECT_EQ(s.phase, "Inactive");
  EXPECT_TRUE(s.Check(Type("/computed"), "False", {"Expired"}));
  // With true as the first argument and no offset the phase stays Inactive, though 500 is far
  // beyond the deadline.
  s.SetStateDeleted(true, {}, At(100), At(500));
  EXPECT_EQ(s.phase, "Inactive");
  // The offset is added to the current time: 150 plus 100 is 250, short of 300. Against the
  // deadline of 200 in the next call the same sum is enough, and the recommendation is deleted.
  s.SetStateDeleted(false, std::chrono::seconds(100), At(300), At(150));
  EXPECT_EQ(s.phase, "Inactive") << "now plus offset is still before the deadline";
  s.SetStateDeleted(false, std::chrono::seconds(100), At(200), At(150));
  EXPECT_EQ(s.phase, "Deleted");
  EXPECT_TRUE(s.Check(Type("/created"), "False", {"Deleted"}));

  // A Ready recommendation is not retired by the deadline, even at 1000 against 1.
  RecommendationStatus ready;
  ready.phase = "Ready";
  ready.SetStateDeleted(false, {}, At(1), At(1000));
  EXPECT_EQ(ready.phase, "Ready");
}

// Each row gives the conditions of a recommendation and the code and message its summary should
// have. With no conditions the answer is a plain "Ready".
TEST(RecommendationSummary, Rules) {
  std::string failed = Type("/failed"), computed = Type("/computed"), applied = Type("/applied");
  std::string bounded = Type("/bounded"), hpa = Type("/inactive-hpa");
  struct Case {
    std::vector<Condition> conditions;
    // The message may come from the condition or from one of its details. For NotSupported,
    // TargetUtilizationMax takes the detail's "t", while OscillatingReplicas wins over it although
    // listed second and uses the condition's "f". A bounded condition affects the code just
    // through its RequestsLimit detail, and its message "b" is not passed on.
    std::string code, message;
  } cases[] = {
      {{}, "Ready", ""},
      {{{.type = failed,
         .status = "True",
         .reason = "NotSupported",
         .message = "f",
         .details = {{.reason = "TargetUtilizationMax", .message = "t"}, {.reason = "OscillatingReplicas"}}}},
       "Unsupported-HPAOscillating",
       "f"},
      {{{.type = failed,
         .status = "True",
         .reason = "NotSupported",
         .message = "f",
         .details = {{.reason = "TargetUtilizationMax", .message = "t"}}}},
       "Unsupported-HPATargetUtilOver100",
       "t"},
      {{{.type = failed,
         .status = "True",
         .reason = "NotSupported",
         .message = "f",
         .details = {{.reason = "UnsupportedHPAMetrics", .message = "u"}}}},
       "Unsupported-HPAScalingMetrics",
       "u"},
      {{{.type = failed, .status = "True", .reason = "NotSupported", .message = "f"}}, "Unsupported", "f"},
      {{{.type = failed, .status = "True", .reason = "RecommenderFailure", .message = "f"}},
       "Error-RecommenderFailure",
       "f"},
      {{{.type = failed, .status = "True", .reason = "ScaledToZero", .message = "z"}}, "Error-ScaledToZero", "z"},
      {{{.type = failed, .status = "True", .reason = "MissingData", .message = "d"}}, "Error-MissingData", "d"},
      {{{.type = computed, .status = "False", .reason = "Infeasible", .message = "i"}}, "Error-Infeasible", "i"},
      {{{.type = computed, .status = "False", .reason = "Expired", .message = "e"}}, "Error-Expired", "e"},
      {{{.type = applied, .status = "False", .reason = "Failed", .message = "a"}}, "Error-ApplierFailure", "a"},
      {{{.type = failed, .status = "True", .reason = "Else", .message = "x"}}, "Error", "x"},
      {{{.type = computed, .status = "True", .reason = "InsufficientData", .message = "l"}}, "Learning", "l"},
      {{{.type = computed, .status = "True", .reason = "HighResourceUsageVariance", .message = "w"}},
       "Warning-HighResourceUsageVariance",
       "w"},
      {{{.type = applied, .status = "False", .reason = "ApplierNotMatched", .message = "n"}},
       "Ready-DoesNotMeetThreshold",
       "n"},
      {{{.type = applied, .status = "True", .message = "ok"}}, "Ready-Applied", "ok"},
      {{{.type = bounded, .status = "True", .message = "b", .details = {{.reason = "RequestsLimit"}}}},
       "Ready-BoundedByExistingLimit",
       ""},
      {{{.type = bounded, .status = "True", .message = "b", .details = {{.reason = "Constrained"}}}}, "Ready", ""},
      {{{.type = hpa, .status = "True", .message = "h"}}, "Ready-HPAInactive", "h"},
      // A stored "true" is not "True".
      {{{.type = failed, .status = "true", .reason = "MissingData"}}, "Ready", ""},
  };
  for (const Case& c : cases) {
    // A new status for each row, so that no condition carries over.
    RecommendationStatus s;
    s.conditions = c.conditions;
    auto [code, message] = s.Summary();
    // The expected code also names the row in a failure; several rows expect "Ready", so the code
    // alone may not single one out.
    EXPECT_EQ(code, c.code) << c.code;
    EXPECT_EQ(message, c.message) << c.code;
  }
}

// Combines the labels, the phase and the conditions that decide whether a recommendation can be
// deployed, and then checks IsLatest, where the phase alone is varied.
TEST(RecommendationDeployable, LabelsPhaseAndConditions) {
  std::string auto_deploy = ProductName("/auto-deploy"), initial = ProductName("/initial");
  // The three conditions stand for a recommendation still short of data, one that failed, and one
  // whose computation did not succeed.
  Condition learning{.type = Type("/computed"), .status = "True", .reason = "InsufficientData"};
  Condition failed{.type = Type("/failed"), .status = "True", .reason = "Anything"};
  Condition infeasible{.type = Type("/computed"), .status = "False"};
  struct Case {
    Labels labels;
    std::string phase;
    std::vector<Condition> conditions;
    // An auto-deploy label of "true" overrides the lack of data but neither an Inactive phase nor
    // a failure. Label values are compared exactly: "TRUE" does not switch deployment on, and
    // "yes" does not mark a recommendation as initial.
    bool deployable;
  } cases[] = {
      {{}, "Generated", {}, true},
      {{{auto_deploy, "false"}}, "Generated", {}, false},
      {{{auto_deploy, "TRUE"}}, "Generated", {}, false},
      {{{auto_deploy, "true"}}, "Generated", {learning}, true},
      {{}, "Generated", {learning}, false},
      {{{initial, "true"}}, "Generated", {}, false},
      {{{initial, "yes"}}, "Generated", {}, true},
      {{{auto_deploy, "true"}}, "Inactive", {}, false},
      {{}, "Deleted", {}, false},
      {{{auto_deploy, "true"}}, "Ready", {failed}, false},
      {{}, "Ready", {infeasible}, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Recommendation r;
    r.labels = cases[i].labels;
    r.status.phase = cases[i].phase;
    r.status.conditions = cases[i].conditions;
    // The rows have no names, so the index, counted from 0, identifies a failing one.
    EXPECT_EQ(r.IsDeployable(), cases[i].deployable) << "case " << i;
  }
  // One record is reused for both loops, which works because its phase is overwritten before each
  // check and nothing else is set.
  Recommendation r;
  for (std::string_view phase : {"Generated", "FailedToGenerate", "Ready", "Applied", "FailedToApply"}) {
    r.status.phase = std::string(phase);
    EXPECT_TRUE(r.IsLatest()) << phase;
  }
  // The empty phase is included: a recommendation without a phase is not the latest.
  for (std::string_view phase : {"Requested", "Inactive", "Deleted", ""}) {
    r.status.phase = std::string(phase);
    EXPECT_FALSE(r.IsLatest()) << phase;
  }
}

// Builds the error an applier gives when a recommendation does not match. An empty selector with
// thresholds describes a change that was too small; a selector with bad set describes one that
// could not be parsed.
core::Error MatchError(std::string selector, bool bad, std::vector<RecommendationThreshold> unmatched) {
  auto e = std::make_shared<RecommendationMatchError>();
  e->selector = std::move(selector);
  if (bad) e->parse_error = core::New("bad");
  e->unmatched_thresholds = std::move(unmatched);
  // The shared pointer is wrapped as a general error, so the code under test has to recover the
  // concrete type.
  return core::Error(e);
}

// Checks the sentence composed from a list of match errors, including which cause is named when
// several are present.
TEST(ApplierNotMatched, Messages) {
  // Dereferenced without a check, since the literal is a valid quantity.
  Quantity m100 = *platform::kube::ParseQuantity("100m");
  RecommendationThreshold cpu{.name = "cpu", .percent_change = 10, .unit_change = m100};
  RecommendationThreshold mem{.name = "memory", .percent_change = 20};
  RecommendationThreshold cpu_units{.name = "cpu", .unit_change = m100};
  // Neither a percentage nor a unit change is set, so the message must show the bare name without
  // parentheses.
  RecommendationThreshold bare{.name = "memory"};
  const std::string prefix = "The recommendation wasn't applied because";
  struct Case {
    std::vector<core::Error> errors;
    // Thresholds inside one error are joined with "and" and separate errors with "or", hence "CPU
    // (100m) or memory and memory (20%)". A selector mismatch takes precedence over thresholds,
    // and an unrelated error replaces the whole explanation. A wrapped match error must still be
    // recognized.
    std::string want;
  } cases[] = {
      {{}, ""},
      {{MatchError("", false, {cpu, mem})},
       prefix + " it didn't satisfy the minimum change threshold for CPU (100m and 10%) and memory (20%)"
                " for any container in the workload"},
      {{MatchError("", false, {cpu_units}), MatchError("", false, {bare, mem})},
       prefix + " it didn't satisfy the minimum change threshold for CPU (100m) or memory and memory (20%)"
                " for any container in the workload"},
      {{MatchError("", false, {cpu}), MatchError("app=web", false, {})},
       prefix + " it did't match the label selector \"app=web\""},
      {{MatchError("a b", true, {})}, prefix + " it has an invalid label selector (\"a b\")"},
      {{core::Wrap(MatchError("x=1", false, {}), "wrapped")}, prefix + " it did't match the label selector \"x=1\""},
      {{MatchError("", false, {cpu}), core::New("boom")}, prefix + " an unknown error occurred"},
  };
  // An empty list of errors gives an empty message, without even the common prefix.
  for (const Case& c : cases) EXPECT_EQ(ApplierNotMatchedMessage(c.errors), c.want);
}

}  // namespace
}  // namespace veltrane_sdk::model
