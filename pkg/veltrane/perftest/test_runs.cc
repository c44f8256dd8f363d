/*
 * Lists, fetches and starts test runs, and checks a run against a file of requirements. Answers
 * about runs pass through ReadItem, which combines a resource's attributes with its related
 * resources from the same document and hands the statistics block to ReadStatistics. The two POST
 * operations choose their encoding by whether a stream was given: a file upload with one, a plain
 * form without. Any failing step returns its error at once, so callers get a complete result or
 * none.
 */
#include "pkg/veltrane/perftest/test_runs.h"

#include "pkg/veltrane/perftest/json_fields.h"

namespace veltrane::perftest {

namespace core = platform::core;
namespace value = platform::value;
using value::Value;

namespace {

// ReadDocument gets this name for lists and single runs alike; the requirement results have a type
// of their own.
constexpr std::string_view kType = "test_runs";

// The floating-point counterpart of internal::ReadInt, with the same rules: an absent or null
// member leaves out as it is and succeeds. The record name in the error is fixed, so the function
// suits BasicStatistics only.
core::Status ReadDouble(const Value& object, std::string_view key, double& out) {
  if (!object.IsMap()) return {};
  const Value* v = object.AsMap().Find(key);
  if (!v || v->IsNull()) return {};
  // Text is not converted: the string "0.9" is no number, so it ends in the error below.
  std::optional<double> d = v->IsNumeric() ? v->ToDouble() : std::nullopt;
  if (!d)
    return core::New("json: cannot unmarshal " + std::string(internal::JSONKind(*v)) + " into field BasicStatistics." +
                     std::string(key) + " of type float64");
  out = *d;
  return {};
}

// A null s means the run has no statistics; b then keeps the values it came with, and this is no
// error.
core::Status ReadStatistics(const Value* s, BasicStatistics& b) {
  if (!s) return {};
  // This must be checked before the members are read. The member readers take a container that is
  // no object for one without members, so a list or a string here would otherwise pass as empty
  // statistics.
  if (!s->IsMap()) return core::New("jsonapi: attribute \"basic_statistics\" is not an object");
  constexpr std::string_view where = "BasicStatistics";
  // Each row pairs a JSON key with a pointer to the member it fills, so one loop serves all nine;
  // b.*d.field is the member of b that the row names. A new floating-point statistic needs a row
  // here and a Field line in DescribeRecord.
  struct D {
    std::string_view key;
    double BasicStatistics::*field;
  } doubles[] = {{"apdex_75", &BasicStatistics::apdex_75},
                 {"apdex_score", &BasicStatistics::apdex_score},
                 {"percentile_95", &BasicStatistics::percentile_95},
                 {"percentile_99", &BasicStatistics::percentile_99},
                 {"mean", &BasicStatistics::mean},
                 {"median", &BasicStatistics::median},
                 {"stddev", &BasicStatistics::stddev},
                 {"max", &BasicStatistics::max},
                 {"error_ratio", &BasicStatistics::error_ratio}};
  // Stops at the first bad member in table order. The integers come later, so when both "mean" and
  // "min" are wrong, the error names "mean". Members read before the failure stay set in b.
  for (const D& d : doubles)
    if (core::Status err = ReadDouble(*s, d.key, b.*d.field)) return err;
  // A second table is needed because a pointer to member carries the member's type. min belongs
  // here, as an integer, while max is a double and stands in the table above.
  struct I {
    std::string_view key;
    int64_t BasicStatistics::*field;
  } ints[] = {{"apdex_target", &BasicStatistics::apdex_target},
              {"min", &BasicStatistics::min},
              {"request_count", &BasicStatistics::request_count},
              {"clients_launched", &BasicStatistics::clients_launched}};
  for (const I& i : ints)
    if (core::Status err = internal::ReadInt(*s, i.key, b.*i.field, where)) return err;
  return {};
}

// The item of one resource, with its relationships from the included ones.
core::Result<TestRunItem> ReadItem(const Document& doc, const Value& r) {
  // The whole document comes along with r because a JSON:API relationship carries only a type and
  // an id; the attributes of the related resource sit in the document's included list.
  TestRunItem t;
  t.id = ResourceID(r);
  if (auto err = IntAttribute(r, "progress", t.progress)) return core::Fail(err);
  if (auto err = StringAttribute(r, "state", t.state)) return core::Fail(err);
  if (auto err = BoolAttribute(r, "in_progress", t.in_progress)) return core::Fail(err);
  if (auto err = StringAttribute(r, "path", t.path)) return core::Fail(err);
  if (auto err = StringAttribute(r, "title", t.title)) return core::Fail(err);
  if (auto err = StringAttribute(r, "notes", t.notes)) return core::Fail(err);
  if (auto err = StringAttribute(r, "started_by", t.started_by)) return core::Fail(err);
  if (auto err = StringAttribute(r, "started_via", t.started_via)) return core::Fail(err);
  if (auto err = TimeAttribute(r, "started_at", t.started_at)) return core::Fail(err);
  if (auto err = TimeAttribute(r, "ended_at", t.ended_at)) return core::Fail(err);
  if (auto err = TimeAttribute(r, "archived_at", t.archived_at)) return core::Fail(err);
  // Statistics are a nested object and not a plain value, so the raw attribute is passed on and
  // checked there.
  if (auto err = ReadStatistics(Attribute(r, "basic_statistics"), t.basic_statistics)) return core::Fail(err);
  if (auto err = BoolAttribute(r, "traffic_dump_available", t.traffic_dump_available)) return core::Fail(err);
  // Only the id is kept, even when the document includes the test case itself; without the
  // relationship test_case stays unset.
  if (const Value* id = RelationshipID(r, "test_case")) t.test_case = TestRunTestCase{std::string(id->AsString())};
  // Works in two stages: the relationship gives the id, the included resource the settings. For id
  // "7" with no included resource, the result is a configuration with id "7" and its other fields
  // at their defaults, so a default there does not prove that the service reported it.
  if (const Value* id = RelationshipID(r, "test_configuration")) {
    TestRunTestConfiguration c;
    c.id = std::string(id->AsString());
    if (const Value* inc = Related(doc, r, "test_configuration")) {
      if (auto err = BoolAttribute(*inc, "skip_wait", c.skip_wait)) return core::Fail(err);
      if (auto err = BoolAttribute(*inc, "dump_traffic_full", c.dump_traffic_full)) return core::Fail(err);
      if (auto err = BoolAttribute(*inc, "session_validation_mode", c.session_validation_mode)) return core::Fail(err);
      if (auto err = StringAttribute(*inc, "cluster_sizing", c.cluster_sizing)) return core::Fail(err);
      if (auto err = StringAttribute(*inc, "pool", c.pool)) return core::Fail(err);
    }
    // Assigned after the block above, so it also happens when nothing was included. Without the
    // relationship this is never reached and test_configuration stays unset.
    t.test_configuration = std::move(c);
  }
  auto links = LinksFromJSONAPI(ResourceMember(r, "links"));
  if (!links) return core::Fail(links.error());
  // Kept as an optional, unlike in TestCaseItem, so a run without links can be told from one with
  // an empty set.
  t.links = std::move(*links);
  auto meta = ResourceMeta(r);
  if (!meta) return core::Fail(meta.error());
  t.meta = std::move(*meta);
  return t;
}

}  // namespace

// One unreadable run fails the whole list; no partial list is returned.
core::Result<std::vector<TestRunItem>> UnmarshalTestRunList(std::string_view body) {
  auto doc = ReadDocument(body, kType, true);
  if (!doc) return core::Fail(doc.error());
  std::vector<TestRunItem> out;
  for (const Value* r : doc->resources) {
    // The same document is passed for each run, since included resources are held once for the
    // whole list and several runs may refer to the same one.
    auto item = ReadItem(*doc, *r);
    if (!item) return core::Fail(item.error());
    out.push_back(std::move(*item));
  }
  return out;
}

core::Result<TestRunItem> UnmarshalTestRun(std::string_view body) {
  auto doc = ReadDocument(body, kType, false);
  if (!doc) return core::Fail(doc.error());
  // The flag false above asks for a single resource, and front() relies on that call to have
  // failed if there was none.
  return ReadItem(*doc, *doc->resources.front());
}

// Empty filters are left out of the query. A value in only is forwarded as given, unlike in
// ListTestCases, which lets just two values through.
core::Result<std::vector<TestRunItem>> ListTestRuns(const Client& c, const core::Context& ctx,
                                                    std::string_view test_case, std::string_view only) {
  platform::url::Values query;
  if (!test_case.empty()) query.Set("test_case", std::string(test_case));
  if (!only.empty()) query.Set("only", std::string(only));
  auto req = NewRequest(ctx, "GET", c.URL("/v2/test_runs?" + query.Encode()));
  if (!req) return core::Fail(req.error());
  auto body = ExpectBody(c, *req, {200});
  if (!body) return core::Fail(body.error());
  return UnmarshalTestRunList(*body);
}

core::Result<TestRunItem> GetTestRun(const Client& c, const core::Context& ctx, std::string_view ref) {
  auto segment = PathSegment(ref);
  // A reference that cannot form a path segment fails here, before a request is built.
  if (!segment) return core::Fail(segment.error());
  auto req = NewRequest(ctx, "GET", c.URL("/v2/test_runs/" + *segment));
  if (!req) return core::Fail(req.error());
  auto body = ExpectBody(c, *req, {200});
  if (!body) return core::Fail(body.error());
  return UnmarshalTestRun(*body);
}

// Collects the fields once and then encodes them in one of two ways, so an option added to the map
// reaches both kinds of request. test_case is sent in both, also when a script is uploaded along
// with it.
core::Result<TestRunItem> CreateTestRun(const Client& c, const core::Context& ctx, std::string_view test_case,
                                        const CreateTestRunOptions& o) {
  // These three are sent even when empty. The options that follow are added only when set.
  std::map<std::string, std::vector<std::string>> fields = {
      {"data[attributes][test_case_ref]", {std::string(test_case)}},
      {"data[attributes][title]", {o.title}},
      {"data[attributes][notes]", {o.notes}}};
  // A false flag is not sent as "false" but left out, so the service cannot tell "off" from "not
  // given". The same holds for validate.
  if (o.skip_wait) fields["data[test_configuration_attributes][skip_wait]"] = {"true"};
  if (o.validate) fields["data[test_configuration_attributes][validate]"] = {"true"};
  if (!o.pool.empty()) fields["data[test_configuration_attributes][pool]"] = {o.pool};
  if (!o.cluster_sizing.empty()) fields["data[test_configuration_attributes][cluster_sizing]"] = {o.cluster_sizing};
  // Each label becomes a field of its own: env with the value staging is sent as
  // "data[custom_data_fields_attributes][env]" with "staging".
  for (const auto& [k, v] : o.labels) fields["data[custom_data_fields_attributes][" + k + "]"] = {v};
  // Only a starting value, since a Result has to hold something before the branches; both of them
  // overwrite it, so this text does not reach the caller.
  core::Result<platform::http::Request> req = core::Fail("no request");
  if (o.definition) {
    req = FileUploadRequest(
        ctx, c.URL("/v2/test_runs"), "POST", fields,
        {"data[attributes][javascript_definition]", o.file_name, "application/javascript", o.definition});
  } else {
    platform::url::Values form;
    // The upload takes a list of values per name, whereas a form takes single pairs, so the lists
    // are flattened. Each list built above holds one value, which makes one pair per name.
    for (const auto& [k, vs] : fields)
      for (const auto& v : vs) form.Add(k, v);
    req = FormRequest(ctx, c.URL("/v2/test_runs"), form, "application/x-www-form-urlencoded");
  }
  if (!req) return core::Fail(req.error());
  req->header.Set("Accept", "application/json");
  // Only 201 counts as success; even a 200 ends as an error here, unlike in
  // CreateOrUpdateTestCase. The caller's decoder takes part in wording a refusal.
  auto body = ExpectBody(c, *req, {201}, o.error_decoder);
  if (!body) return core::Fail(body.error());
  return UnmarshalTestRun(*body);
}

// A requirement that was not met is no error: it comes back as an entry with success false.
// Callers have to go through the entries to learn the outcome, because a good Result says only
// that the check ran and its answer could be read.
core::Result<std::vector<NfrResult>> CheckTestRunNfrResults(const Client& c, const core::Context& ctx,
                                                            std::string_view ref, const std::string& file_name,
                                                            std::istream* nfr_file, bool validation_default) {
  auto segment = PathSegment(ref);
  if (!segment) return core::Fail(segment.error());
  std::string url = c.URL("/v2/test_runs/" + *segment + "/check_nfr");
  core::Result<platform::http::Request> req = core::Fail("no request");
  // Without a stream file_name is ignored and the request is a plain form. That form may be empty,
  // when validation_default is false too, and is still posted.
  if (nfr_file) {
    std::map<std::string, std::vector<std::string>> fields;
    // Sent only when true, in both branches; false means the field is missing.
    if (validation_default) fields["validation_default"] = {"true"};
    req = FileUploadRequest(ctx, url, "POST", fields, {"nfr_file", file_name, "application/x-yaml", nfr_file});
  } else {
    platform::url::Values form;
    if (validation_default) form.Set("validation_default", "true");
    req = FormRequest(ctx, url, form, "");
  }
  if (!req) return core::Fail(req.error());
  req->header.Set("Accept", "application/json");
  // No decoder is passed, as this function takes none from its caller.
  auto body = ExpectBody(c, *req, {200});
  if (!body) return core::Fail(body.error());
  // The answer lists requirement results and not the run itself, hence the different type name and
  // the list flag.
  auto doc = ReadDocument(*body, "nfr_results", true);
  if (!doc) return core::Fail(doc.error());
  std::vector<NfrResult> out;
  for (const Value* r : doc->resources) {
    NfrResult n;
    n.id = ResourceID(*r);
    // The attribute has a longer name than the member because JSON:API reserves "type" in a
    // resource for the resource's own type, here "nfr_results".
    if (auto err = StringAttribute(*r, "nfr_type", n.type)) return core::Fail(err);
    if (auto err = BoolAttribute(*r, "success", n.success)) return core::Fail(err);
    if (auto err = BoolAttribute(*r, "subject_available", n.subject_available)) return core::Fail(err);
    if (auto err = StringAttribute(*r, "subject", n.subject)) return core::Fail(err);
    if (auto err = StringAttribute(*r, "subject_unit", n.subject_unit)) return core::Fail(err);
    if (auto err = StringAttribute(*r, "expectation", n.expectation)) return core::Fail(err);
    if (auto err = StringAttribute(*r, "filter", n.filter)) return core::Fail(err);
    if (auto err = StringAttribute(*r, "metric", n.metric)) return core::Fail(err);
    if (auto err = BoolAttribute(*r, "disabled", n.disabled)) return core::Fail(err);
    out.push_back(std::move(n));
  }
  // Entries keep the order in which the document lists them.
  return out;
}

// Covers the thirteen members that ReadStatistics fills, nine from its first table and four from
// its second. The lists are kept by hand: a statistic added there stays out of the description
// until it is added here as well.
const value::RecordType& DescribeRecord(const BasicStatistics*) {
  using B = BasicStatistics;
  static const value::RecordType type = value::RecordBuilder<B>("perftest.BasicStatistics")
                                            .Field("Apdex75", &B::apdex_75)
                                            .Field("ApdexTarget", &B::apdex_target)
                                            .Field("ApdexScore", &B::apdex_score)
                                            .Field("Percentile95", &B::percentile_95)
                                            .Field("Percentile99", &B::percentile_99)
                                            .Field("Mean", &B::mean)
                                            .Field("Median", &B::median)
                                            .Field("StdDev", &B::stddev)
                                            .Field("Min", &B::min)
                                            .Field("Max", &B::max)
                                            .Field("RequestCount", &B::request_count)
                                            .Field("ErrorRatio", &B::error_ratio)
                                            .Field("ClientsLaunched", &B::clients_launched)
                                            .Build();
  return type;
}

// Holds nothing but the id, since ReadItem takes no more than that from the relationship.
const value::RecordType& DescribeRecord(const TestRunTestCase*) {
  static const value::RecordType type =
      value::RecordBuilder<TestRunTestCase>("perftest.TestRunTestCase").Field("ID", &TestRunTestCase::id).Build();
  return type;
}

// Fields other than ID are filled only when the document includes the configuration. CreateTestRun
// can also send a validate setting, which has no field under that name here.
const value::RecordType& DescribeRecord(const TestRunTestConfiguration*) {
  using C = TestRunTestConfiguration;
  static const value::RecordType type = value::RecordBuilder<C>("perftest.TestRunTestConfiguration")
                                            .Field("ID", &C::id)
                                            .Field("SkipWait", &C::skip_wait)
                                            .Field("DumpTrafficFull", &C::dump_traffic_full)
                                            .Field("SessionValidationMode", &C::session_validation_mode)
                                            .Field("ClusterSizing", &C::cluster_sizing)
                                            .Field("Pool", &C::pool)
                                            .Build();
  return type;
}

// Links is added with Field, so it stays under its own name, whereas TestCaseItem embeds it. The
// statistics, the test case and the configuration are records themselves, described by the
// overloads above.
const value::RecordType& DescribeRecord(const TestRunItem*) {
  using T = TestRunItem;
  static const value::RecordType type = value::RecordBuilder<T>("perftest.TestRunItem")
                                            .Field("ID", &T::id)
                                            .Field("Progress", &T::progress)
                                            .Field("State", &T::state)
                                            .Field("InProgress", &T::in_progress)
                                            .Field("Path", &T::path)
                                            .Field("Title", &T::title)
                                            .Field("Notes", &T::notes)
                                            .Field("StartedBy", &T::started_by)
                                            .Field("StartedVia", &T::started_via)
                                            .Field("StartedAt", &T::started_at)
                                            .Field("EndedAt", &T::ended_at)
                                            .Field("ArchivedAt", &T::archived_at)
                                            .Field("BasicStatistics", &T::basic_statistics)
                                            .Field("TrafficDumpAvailable", &T::traffic_dump_available)
                                            .Field("TestCase", &T::test_case)
                                            .Field("TestConfiguration", &T::test_configuration)
                                            .Field("Links", &T::links)
                                            .Field("Meta", &T::meta)
                                            .Build();
  return type;
}

// Type holds what the service calls "nfr_type", and ID is the resource's id; the other fields come
// from attributes with the same names as the members.
const value::RecordType& DescribeRecord(const NfrResult*) {
  using N = NfrResult;
  static const value::RecordType type = value::RecordBuilder<N>("perftest.NfrResult")
                                            .Field("ID", &N::id)
                                            .Field("Type", &N::type)
                                            .Field("Success", &N::success)
                                            .Field("SubjectAvailable", &N::subject_available)
                                            .Field("Subject", &N::subject)
                                            .Field("SubjectUnit", &N::subject_unit)
                                            .Field("Expectation", &N::expectation)
                                            .Field("Filter", &N::filter)
                                            .Field("Metric", &N::metric)
                                            .Field("Disabled", &N::disabled)
                                            .Build();
  return type;
}

}  // namespace veltrane::perftest
