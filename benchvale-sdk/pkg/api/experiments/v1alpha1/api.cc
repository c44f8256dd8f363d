/*
 * Describes the experiment and trial records under their JSON names and implements the experiments
 * API over HTTP. Each operation gives Call a link, perhaps a JSON body, and the statuses it
 * accepts together with the error kinds for others; Call resolves the link, checks its origin,
 * sends the request and returns either the exchange or a typed error. Successful answers are
 * decoded into records, whose metadata comes from the response headers or, for list items, from a
 * member of the body. NewAPI settles the endpoint once, and afterwards no call changes the object,
 * so calls do not depend on one another.
 */
#include "benchvale-sdk/pkg/api/experiments/v1alpha1/api.h"

#include <cmath>

#include "platform/core/format.h"
#include "platform/core/strings.h"
#include "platform/core/time.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/url/escape.h"
#include "platform/url/origin.h"
#include "platform/url/url.h"
#include "platform/value/format.h"

namespace benchvale_sdk::api::experiments::v1alpha1 {

namespace core = platform::core;
namespace http = platform::http;
namespace value = platform::value;
namespace url = platform::url;

namespace {

// The operations that templates may call on a record with links.
template <class T>
value::RecordBuilder<T>& MetadataMethods(value::RecordBuilder<T>& b, Metadata T::*m) {
  // The member pointer is captured by value, so the stored functions remain usable after this call
  // returns and work on whichever record they are given. Link reads args[0] without checking the
  // size and so relies on the count of 1 declared beside its name.
  return b
      .Method("Title", 0,
              [m](const T& t, std::span<const value::Value>) -> core::Result<value::Value> {
                return value::Value((t.*m).Title());
              })
      .Method("Location", 0,
              [m](const T& t, std::span<const value::Value>) -> core::Result<value::Value> {
                return value::Value((t.*m).Location());
              })
      .Method("LastModified", 0,
              [m](const T& t, std::span<const value::Value>) -> core::Result<value::Value> {
                return value::Value(value::FromCoreTime((t.*m).LastModified()));
              })
      .Method("Link", 1, [m](const T& t, std::span<const value::Value> args) -> core::Result<value::Value> {
        // An argument that is no text fails the call instead of being converted.
        if (!args[0].IsString()) return core::Fail("Link takes a relation text");
        return value::Value((t.*m).Link(args[0].AsString()));
      });
}

}  // namespace

// The pointer only selects the overload by its type and is never read, so it may be null. The
// description is built on the first call, which C++ makes safe across threads, and the reference
// stays valid until the program ends. The overloads below work the same way.
const value::RecordType& DescribeRecord(const Optimization*) {
  static const value::RecordType type = value::RecordBuilder<Optimization>("v1alpha1.Optimization")
                                            .Field("Name", &Optimization::name, R"(json:"name")")
                                            .Field("Value", &Optimization::value, R"(json:"value")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const Metric*) {
  static const value::RecordType type = value::RecordBuilder<Metric>("v1alpha1.Metric")
                                            .Field("Name", &Metric::name, R"(json:"name")")
                                            .Field("Minimize", &Metric::minimize, R"(json:"minimize,omitempty")")
                                            .Field("Optimize", &Metric::optimize, R"(json:"optimize,omitempty")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const Bounds*) {
  static const value::RecordType type = value::RecordBuilder<Bounds>("v1alpha1.Bounds")
                                            .Field("Min", &Bounds::min, R"(json:"min")")
                                            .Field("Max", &Bounds::max, R"(json:"max")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const Parameter*) {
  static const value::RecordType type = value::RecordBuilder<Parameter>("v1alpha1.Parameter")
                                            .Field("Name", &Parameter::name, R"(json:"name")")
                                            .Field("Type", &Parameter::type, R"(json:"type")")
                                            .Field("Bounds", &Parameter::bounds, R"(json:"bounds,omitempty")")
                                            .Field("Values", &Parameter::values, R"(json:"values,omitempty")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const SumConstraintParameter*) {
  static const value::RecordType type =
      value::RecordBuilder<SumConstraintParameter>("v1alpha1.SumConstraintParameter")
          .Field("ParameterName", &SumConstraintParameter::parameter_name, R"(json:"parameterName")")
          .Field("Weight", &SumConstraintParameter::weight, R"(json:"weight")")
          .Build();
  return type;
}

// Only isUpperBound may be left out when empty; the bound and the parameters are written even when
// they are zero or empty.
const value::RecordType& DescribeRecord(const SumConstraint*) {
  static const value::RecordType type =
      value::RecordBuilder<SumConstraint>("v1alpha1.SumConstraint")
          .Field("IsUpperBound", &SumConstraint::is_upper_bound, R"(json:"isUpperBound,omitempty")")
          .Field("Bound", &SumConstraint::bound, R"(json:"bound")")
          .Field("Parameters", &SumConstraint::parameters, R"(json:"parameters")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const OrderConstraint*) {
  static const value::RecordType type =
      value::RecordBuilder<OrderConstraint>("v1alpha1.OrderConstraint")
          .Field("LowerParameter", &OrderConstraint::lower_parameter, R"(json:"lowerParameter")")
          .Field("UpperParameter", &OrderConstraint::upper_parameter, R"(json:"upperParameter")")
          .Build();
  return type;
}

// Both embedded records are inlined, so their members sit beside name and constraintType in one
// JSON object. A member added to either of them must therefore not share a name with one already
// there.
const value::RecordType& DescribeRecord(const Constraint*) {
  static const value::RecordType type =
      value::RecordBuilder<Constraint>("v1alpha1.Constraint")
          .Field("Name", &Constraint::name, R"(json:"name,omitempty")")
          .Field("ConstraintType", &Constraint::constraint_type, R"(json:"constraintType")")
          .Embed(&Constraint::sum_constraint, R"(json:",inline")")
          .Embed(&Constraint::order_constraint, R"(json:",inline")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const Experiment*) {
  // The builder needs a name because MetadataMethods takes it by non-const reference, and the
  // lambda lets those steps still initialise a single static.
  static const value::RecordType type = [] {
    value::RecordBuilder<Experiment> b("v1alpha1.Experiment");
    // The tag "-" keeps the name out of the JSON in both directions. It is taken from the record's
    // address, or from the name that was asked for.
    b.Field("Name", &Experiment::name, R"(json:"-")")
        .Field("DisplayName", &Experiment::display_name, R"(json:"displayName,omitempty")")
        .Field("Observations", &Experiment::observations, R"(json:"observations,omitempty")")
        .Field("Budget", &Experiment::budget, R"(json:"budget,omitempty")")
        .Field("Optimization", &Experiment::optimization, R"(json:"optimization,omitempty")")
        .Field("Metrics", &Experiment::metrics, R"(json:"metrics")")
        .Field("Constraints", &Experiment::constraints, R"(json:"constraints,omitempty")")
        .Field("Parameters", &Experiment::parameters, R"(json:"parameters")")
        .Field("Labels", &Experiment::labels, R"(json:"labels,omitempty")");
    // The metadata is offered to templates through methods and is not a field, so it never appears
    // in the JSON.
    return MetadataMethods(b, &Experiment::metadata).Build();
  }();
  return type;
}

// Items of a list have no response headers of their own, so their metadata travels in the body as
// "_metadata". It lands in metadata_member first and is moved into the experiment after decoding.
const value::RecordType& DescribeRecord(const ExperimentItem*) {
  static const value::RecordType type =
      value::RecordBuilder<ExperimentItem>("v1alpha1.ExperimentItem")
          .Embed(&ExperimentItem::experiment, R"(json:",inline")")
          .Field("Metadata", &ExperimentItem::metadata_member, R"(json:"_metadata,omitempty")")
          .Build();
  return type;
}

// The list's url and metadata are not described here, because they are filled from the response
// and not from its body.
const value::RecordType& DescribeRecord(const ExperimentList*) {
  static const value::RecordType type =
      value::RecordBuilder<ExperimentList>("v1alpha1.ExperimentList")
          .Field("Experiments", &ExperimentList::experiments, R"(json:"experiments,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const ExperimentLabels*) {
  static const value::RecordType type = value::RecordBuilder<ExperimentLabels>("v1alpha1.ExperimentLabels")
                                            .Field("Labels", &ExperimentLabels::labels, R"(json:"labels")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const Assignment*) {
  static const value::RecordType type =
      value::RecordBuilder<Assignment>("v1alpha1.Assignment")
          .Field("ParameterName", &Assignment::parameter_name, R"(json:"parameterName")")
          .Field("Value", &Assignment::value, R"(json:"value")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const TrialAssignments*) {
  static const value::RecordType type = [] {
    value::RecordBuilder<TrialAssignments> b("v1alpha1.TrialAssignments");
    b.Field("Assignments", &TrialAssignments::assignments, R"(json:"assignments")")
        .Field("Labels", &TrialAssignments::labels, R"(json:"labels,omitempty")");
    return MetadataMethods(b, &TrialAssignments::metadata).Build();
  }();
  return type;
}

// Value without a qualifier is this namespace's record, not the value::Value that the template
// methods return.
const value::RecordType& DescribeRecord(const Value*) {
  static const value::RecordType type = value::RecordBuilder<Value>("v1alpha1.Value")
                                            .Field("MetricName", &Value::metric_name, R"(json:"metricName")")
                                            .Field("Value", &Value::value, R"(json:"value")")
                                            .Field("Error", &Value::error, R"(json:"error,omitempty")")
                                            .Build();
  return type;
}

// Both times have omitempty, which ReportTrial relies on: it resets them to keep them out of the
// request.
const value::RecordType& DescribeRecord(const TrialValues*) {
  static const value::RecordType type =
      value::RecordBuilder<TrialValues>("v1alpha1.TrialValues")
          .Field("Values", &TrialValues::values, R"(json:"values,omitempty")")
          .Field("Failed", &TrialValues::failed, R"(json:"failed,omitempty")")
          .Field("FailureReason", &TrialValues::failure_reason, R"(json:"failureReason,omitempty")")
          .Field("FailureMessage", &TrialValues::failure_message, R"(json:"failureMessage,omitempty")")
          .Field("StartTime", &TrialValues::start_time, R"(json:"startTime,omitempty")")
          .Field("CompletionTime", &TrialValues::completion_time, R"(json:"completionTime,omitempty")")
          .Build();
  return type;
}

// There are two places for metadata: the JSON fills metadata_member, while the template methods
// read metadata. They find nothing from the body until GetAllTrials has moved it across.
const value::RecordType& DescribeRecord(const TrialItem*) {
  static const value::RecordType type = [] {
    value::RecordBuilder<TrialItem> b("v1alpha1.TrialItem");
    b.Field("Assignments", &TrialItem::assignments, R"(json:"assignments")")
        .Field("Labels", &TrialItem::labels, R"(json:"labels,omitempty")")
        .Field("Values", &TrialItem::values, R"(json:"values,omitempty")")
        .Field("Failed", &TrialItem::failed, R"(json:"failed,omitempty")")
        .Field("FailureReason", &TrialItem::failure_reason, R"(json:"failureReason,omitempty")")
        .Field("FailureMessage", &TrialItem::failure_message, R"(json:"failureMessage,omitempty")")
        .Field("StartTime", &TrialItem::start_time, R"(json:"startTime,omitempty")")
        .Field("CompletionTime", &TrialItem::completion_time, R"(json:"completionTime,omitempty")")
        .Field("Status", &TrialItem::status, R"(json:"status")")
        .Field("Number", &TrialItem::number, R"(json:"number")")
        .Field("Metadata", &TrialItem::metadata_member, R"(json:"_metadata,omitempty")");
    return MetadataMethods(b, &TrialItem::metadata).Build();
  }();
  return type;
}

const value::RecordType& DescribeRecord(const TrialList*) {
  static const value::RecordType type = value::RecordBuilder<TrialList>("v1alpha1.TrialList")
                                            .Field("Trials", &TrialList::trials, R"(json:"trials")")
                                            .Build();
  return type;
}

// Replaces an earlier status filter with one joined text, so two statuses "a" and "b" give "a,b".
// An empty list changes nothing and does not clear a filter set before.
void TrialListQuery::SetStatus(const std::vector<std::string>& statuses) {
  if (statuses.empty()) return;
  std::string joined;
  for (const auto& s : statuses) joined += (joined.empty() ? "" : ",") + s;
  if (!values) values.emplace();
  values->Set("status", std::move(joined));
}

// Extends the existing text instead of adding a second status parameter: "a" followed by "b" gives
// "a,b", the same form that SetStatus produces.
void TrialListQuery::AddStatus(std::string_view status) {
  if (!values) values.emplace();
  std::string first = values->Get("status");
  values->Set("status", first.empty() ? std::string(status) : first + "," + std::string(status));
}

core::Result<std::string> NameSegment(std::string_view name) {
  // An empty name or a dot segment would resolve to the endpoint itself or to its parent, so a
  // call by name could reach something other than an experiment.
  if (name.empty() || name == "." || name == "..") {
    return core::Fail(core::Sprintf("invalid experiment name %q", name));
  }
  return url::PathEscape(name);
}

namespace {

// The last element of the path of the record's own address.
void NameFromMetadata(Experiment& e) {
  // The self link is preferred, and Location is the fallback for answers that carry no such link.
  // With neither, the name stays as it was.
  std::string self = e.metadata.Link(kRelationSelf);
  if (self.empty()) self = e.metadata.Location();
  if (self.empty()) return;
  auto u = url::Parse(self);
  // An address that does not parse leaves the name alone rather than failing the whole read.
  if (!u) return;
  std::string_view path = u->path;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Trailing slashes are gone by now, so "/v1/experiments/e/" has become "/v1/experiments/e" and
  // yields "e". The loop keeps at least one character, which is why a bare "/" still has to be
  // ruled out here.
  if (path.empty() || path == "/") return;
  size_t slash = path.rfind('/');
  e.name = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A round-tripped time rounded to the millisecond (halves up), in UTC.
value::TimeValue RoundToMillis(const value::TimeValue& t) {
  int64_t sec = t.unix_seconds;
  // Adding half a millisecond before the division rounds halves up: 1499999 ns gives 1 ms and
  // 1500000 ns gives 2 ms.
  int64_t ms = (static_cast<int64_t>(t.nanos) + 500000) / 1000000;
  // Rounding can reach a full second: 999600000 ns becomes 1000 ms, which is carried into the
  // seconds so that the nanoseconds stay below one second.
  if (ms >= 1000) {
    sec += 1;
    ms -= 1000;
  }
  value::TimeValue out;
  out.unix_seconds = sec;
  out.nanos = static_cast<int32_t>(ms * 1000000);
  // The seconds count from the Unix epoch whatever the zone, so dropping the offset changes how
  // the time is written but not the instant.
  out.offset_seconds = 0;
  out.zone = "UTC";
  return out;
}

// The failure of a call whose answer is not read.
template <class T>
core::Status StatusOf(const core::Result<T>& r) {
  // A default Status means success, so callers test the result as an error.
  return r ? core::Status() : r.error();
}

// Neither member owns its elements: the arrays behind the braces last only until the end of the
// full expression. An Expect has to be written inside the call that uses it and must not be kept.
struct Expect {
  std::initializer_list<int> accepted;
  // Status to error kind; others are "unexpected".
  std::initializer_list<std::pair<int, std::string_view>> kinds = {};
};

// The addresses passed as u may be relative as well as absolute, since Call resolves each one
// through the client. Failures come back as results: typed errors for unexpected statuses, plain
// ones when a link is refused or a body cannot be written.
class HTTPAPI final : public API {
 public:
  HTTPAPI(std::shared_ptr<const Client> client, std::string endpoint)
      : client_(std::move(client)), endpoint_(std::move(endpoint)) {}

  Status AbandonRunningTrial(const Context& ctx, std::string_view u) const override {
    return StatusOf(Call(ctx, "DELETE", u, nullptr, {{204}, {{404, kErrTrialNotFound}}}));
  }

  Result<Metadata> CheckEndpoint(const Context& ctx) const override {
    auto target = client_->URL(endpoint_);
    if (!target) return core::Fail(target.error());
    // 404 and 405 pass as well, because they still show that a server answers at the address.
    // Statuses such as 401 or 500 fail the check.
    auto ex = Call(ctx, "HEAD", target->String(), nullptr, {{200, 204, 404, 405}});
    if (!ex) return core::Fail(ex.error());
    return UnmarshalMetadata(ex->response);
  }

  // The experiment's name is not part of the JSON body, so the address alone carries it. That is
  // why a 400 is reported as an invalid name, while a 422 concerns the experiment itself.
  Result<Experiment> CreateExperiment(const Context& ctx, std::string_view u, const Experiment& exp) const override {
    auto body = platform::json::Marshal(exp);
    if (!body) return core::Fail(body.error());
    auto ex =
        Call(ctx, "PUT", u, &*body,
             {{200, 201},
              {{400, kErrExperimentNameInvalid}, {409, kErrExperimentNameConflict}, {422, kErrExperimentInvalid}}});
    if (!ex) return core::Fail(ex.error());
    return ReadExperiment(*ex);
  }

  Result<Experiment> CreateExperimentByName(const Context& ctx, const ExperimentName& name,
                                            const Experiment& exp) const override {
    auto u = NamedURL(name);
    if (!u) return core::Fail(u.error());
    return CreateExperiment(ctx, *u, exp);
  }

  Result<TrialAssignments> CreateTrial(const Context& ctx, std::string_view u,
                                       const TrialAssignments& assignments) const override {
    auto body = platform::json::Marshal(assignments);
    if (!body) return core::Fail(body.error());
    // The same status can mean different things in different operations: 409 here says that the
    // experiment has stopped, whereas in ReportTrial it says that the trial was already reported.
    // This is why each call brings its own table.
    auto ex = Call(ctx, "POST", u, &*body, {{201, 202}, {{409, kErrExperimentStopped}, {422, kErrTrialInvalid}}});
    if (!ex) return core::Fail(ex.error());
    return ReadTrialAssignments(*ex);
  }

  Status DeleteExperiment(const Context& ctx, std::string_view u) const override {
    return StatusOf(Call(ctx, "DELETE", u, nullptr, {{204}, {{404, kErrExperimentNotFound}}}));
  }

  Result<ExperimentList> GetAllExperiments(const Context& ctx, const ExperimentListQuery& query) const override {
    auto target = client_->URL(endpoint_);
    if (!target) return core::Fail(target.error());
    // The endpoint's own query is replaced and not extended. Empty() is asked first because the
    // values may never have been created, and then there is nothing to encode.
    target->raw_query = query.Empty() ? "" : query.values->Encode();
    target->force_query = false;
    return GetAllExperimentsByPage(ctx, target->String());
  }

  Result<ExperimentList> GetAllExperimentsByPage(const Context& ctx, std::string_view u) const override {
    auto ex = Call(ctx, "GET", u, nullptr, {{200}});
    if (!ex) return core::Fail(ex.error());
    // Read while the list is still empty, which is what the decoder copies
    // to read into; what the answer's headers say is added after.
    ExperimentList list;
    core::Status err = platform::json::Unmarshal(ex->body, list);
    list.metadata = UnmarshalMetadata(ex->response);
    list.url = ex->response.request.url.String();
    for (ExperimentItem& item : list.experiments) {
      // This has to come before NameFromMetadata, which looks for the address in the experiment's
      // own metadata.
      item.experiment.metadata = std::move(item.metadata_member.metadata);
      // A moved-from member has unspecified content, so it is reset to a known empty state.
      item.metadata_member = {};
      NameFromMetadata(item.experiment);
    }
    if (err) return core::Fail(err);
    return list;
  }

  Result<TrialList> GetAllTrials(const Context& ctx, std::string_view u, const TrialListQuery& query) const override {
    // Parameters already in the address are kept and the query's are added after them; an empty
    // query returns the address unchanged.
    auto target = query.AppendToURL(u);
    if (!target) return core::Fail(target.error());
    auto ex = Call(ctx, "GET", *target, nullptr, {{200}});
    if (!ex) return core::Fail(ex.error());
    // Read while the list is still empty, which is what the decoder copies
    // to read into; what the answer's headers say is added after.
    TrialList list;
    core::Status err = platform::json::Unmarshal(ex->body, list);
    list.metadata = UnmarshalMetadata(ex->response);
    list.url = ex->response.request.url.String();
    for (TrialItem& t : list.trials) {
      // After the move, the template methods of each trial can find its links and title.
      t.metadata = std::move(t.metadata_member.metadata);
      t.metadata_member = {};
    }
    if (err) return core::Fail(err);
    return list;
  }

  Result<Experiment> GetExperiment(const Context& ctx, std::string_view u) const override {
    auto ex = Call(ctx, "GET", u, nullptr, {{200}, {{404, kErrExperimentNotFound}}});
    if (!ex) return core::Fail(ex.error());
    return ReadExperiment(*ex);
  }

  Result<Experiment> GetExperimentByName(const Context& ctx, const ExperimentName& name) const override {
    auto u = NamedURL(name);
    if (!u) return core::Fail(u.error());
    auto e = GetExperiment(ctx, *u);
    // A record without its own address is the one asked for.
    if (e && e->name.empty()) e->name = name;
    if (!e) {
      // Only the not-found error is reworded. Other failures, including those that carry no typed
      // error at all, pass through unchanged.
      if (const Error* err = AsError(e.error()); err && err->type == kErrExperimentNotFound) {
        // The error is reached through a pointer to const, so a copy is altered instead. The kind
        // and the retry delay are kept, and only the message changes.
        auto replaced = std::make_shared<Error>(*err);
        replaced->message = "experiment \"" + name + "\" not found";
        return core::Fail(core::Error(std::move(replaced)));
      }
    }
    return e;
  }

  Status LabelExperiment(const Context& ctx, std::string_view u, const ExperimentLabels& labels) const override {
    auto body = platform::json::Marshal(labels);
    if (!body) return body.error();
    // The labels of an experiment that is not there: the experiment was
    // not found, whatever trial kinds the protocol shares with trials.
    core::Status err =
        StatusOf(Call(ctx, "POST", u, &*body, {{201}, {{404, kErrExperimentNotFound}, {422, kErrTrialInvalid}}}));
    // The prefix marks the message that NewError makes up for a 404, so a message sent by the
    // service is left as it is. "not found: " with the address becomes "experiment not found: "
    // with the same address.
    if (const Error* e = AsError(err);
        e && e->type == kErrExperimentNotFound && e->message.starts_with("not found: ")) {
      auto replaced = std::make_shared<Error>(*e);
      replaced->message = "experiment " + e->message;
      return core::Error(std::move(replaced));
    }
    return err;
  }

  Status LabelTrial(const Context& ctx, std::string_view u, const TrialLabels& labels) const override {
    // Trial labels are sent in the same form as experiment labels, with Label supplying the trial
    // error kinds.
    return Label(ctx, u, labels);
  }

  Result<TrialAssignments> NextTrial(const Context& ctx, std::string_view u) const override {
    // The request has no body, as the service chooses the assignments. A 503 becomes the kind for
    // an unavailable trial, which may carry a delay before the next try, while a 410 says that the
    // experiment has stopped.
    auto ex = Call(ctx, "POST", u, nullptr, {{200}, {{410, kErrExperimentStopped}, {503, kErrTrialUnavailable}}});
    if (!ex) return core::Fail(ex.error());
    return ReadTrialAssignments(*ex);
  }

  Status ReportTrial(const Context& ctx, std::string_view u, const TrialValues& values) const override {
    // Works on a copy, because the adjustments below must not reach the caller's record.
    TrialValues sent = values;
    // A failed trial is reported without measurements, even when the caller had filled some in.
    if (sent.failed) sent.values.clear();
    // The times are sent only as a pair, so a start without a completion, or the reverse, is
    // dropped instead of being reported as half an interval.
    if (sent.start_time && sent.completion_time) {
      sent.start_time = RoundToMillis(*sent.start_time);
      sent.completion_time = RoundToMillis(*sent.completion_time);
    } else {
      sent.start_time.reset();
      sent.completion_time.reset();
    }
    auto body = platform::json::Marshal(sent);
    if (!body) return body.error();
    return StatusOf(
        Call(ctx, "POST", u, &*body,
             {{201}, {{404, kErrTrialNotFound}, {409, kErrTrialAlreadyReported}, {422, kErrTrialInvalid}}}));
  }

 private:
  Status Label(const Context& ctx, std::string_view u, const ExperimentLabels& labels) const {
    auto body = platform::json::Marshal(labels);
    if (!body) return body.error();
    return StatusOf(Call(ctx, "POST", u, &*body, {{201}, {{404, kErrTrialNotFound}, {422, kErrTrialInvalid}}}));
  }

  // Puts the checked and escaped name under the endpoint, so with the default endpoint the name
  // "e" ends in v1/experiments/e. A name that is refused fails here, before any request is made.
  core::Result<std::string> NamedURL(const ExperimentName& name) const {
    auto segment = NameSegment(name);
    if (!segment) return core::Fail(segment.error());
    auto base = client_->URL(endpoint_);
    if (!base) return core::Fail(base.error());
    std::string_view elems[] = {*segment};
    return base->JoinPath(elems).String();
  }

  // The link resolved, refused when it leaves the endpoint's origin.
  core::Result<url::URL> Target(std::string_view link) const {
    auto endpoint = client_->URL(endpoint_);
    if (!endpoint) return core::Fail(endpoint.error());
    auto target = client_->URL(link);
    if (!target) return core::Fail(target.error());
    // Links can come out of an earlier answer and may be absolute, so both addresses are resolved
    // before their origins are compared. The refusal comes before a request is built, so nothing
    // is sent to the other origin.
    if (!url::SameOrigin(*target, *endpoint)) {
      return core::Fail(
          core::Sprintf("refusing to follow the link %q: it leads away from the experiments service at %s", link,
                        endpoint->Redacted()));
    }
    return target;
  }

  core::Result<Exchange> Call(const Context& ctx, std::string_view method, std::string_view link,
                              const std::string* body, const Expect& expect) const {
    auto target = Target(link);
    if (!target) return core::Fail(target.error());
    auto req = http::NewRequest(ctx, method, target->String());
    if (!req) return core::Fail(req.error());
    // A null body sends neither content nor a Content-Type, which is how the GET, HEAD and DELETE
    // calls use it.
    if (body) {
      req->SetBody(*body);
      req->header.Set("Content-Type", "application/json");
    }
    auto ex = client_->Do(ctx, *req);
    // A failure to get any answer is passed on as it is, since there is no status to derive a kind
    // from.
    if (!ex) return ex;
    const int status = ex->response.status_code;
    for (int ok : expect.accepted) {
      if (status == ok) return ex;
    }
    // A 401 has the same kind in every operation and takes precedence over the table. Any other
    // status starts as unexpected and changes only if the table lists it.
    std::string_view kind = status == 401 ? kErrUnauthorized : kErrUnexpected;
    if (status != 401) {
      for (const auto& [code, k] : expect.kinds) {
        if (code == status) kind = k;
      }
    }
    // The response and body go along because the message and the retry delay are taken from them.
    return core::Fail(NewError(kind, ex->response, ex->body));
  }

  Result<Experiment> ReadExperiment(const Exchange& ex) const {
    Experiment e;
    // Metadata and name are set before decoding and survive it, because neither is read from the
    // JSON of an experiment.
    e.metadata = UnmarshalMetadata(ex.response);
    NameFromMetadata(e);
    if (core::Status err = platform::json::Unmarshal(ex.body, e)) return core::Fail(err);
    return e;
  }

  Result<TrialAssignments> ReadTrialAssignments(const Exchange& ex) const {
    TrialAssignments t;
    // Set before the check for an empty body, so even an answer without content hands its Location
    // and links to the caller.
    t.metadata = UnmarshalMetadata(ex.response);
    // A creation answered with no body (202) has nothing more to read.
    if (core::TrimAsciiSpace(ex.body).empty()) return t;
    if (core::Status err = platform::json::Unmarshal(ex.body, t)) return core::Fail(err);
    return t;
  }

  // Sharing ownership keeps the client alive for as long as this object exists, even when the
  // creator has let go of it.
  std::shared_ptr<const Client> client_;
  // Ends in a slash, as NewAPI arranges, and stays relative to the client's base unless the
  // override is absolute.
  std::string endpoint_;
};

}  // namespace

// An empty override selects the default endpoint. Otherwise trailing slashes are reduced to
// exactly one, so "x" and "x//" both become "x/"; without that slash, resolving a relative
// reference would replace the last segment instead of going below it.
std::shared_ptr<const API> NewAPI(std::shared_ptr<const Client> client, std::string_view endpoint_override) {
  std::string endpoint = "v1/experiments/";
  if (!endpoint_override.empty()) {
    endpoint = std::string(core::TrimRight(endpoint_override, "/")) + "/";
  }
  return std::make_shared<HTTPAPI>(std::move(client), std::move(endpoint));
}

}  // namespace benchvale_sdk::api::experiments::v1alpha1
