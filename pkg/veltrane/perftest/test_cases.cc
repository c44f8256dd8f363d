/*
 * Lists, fetches, downloads, stores and validates test cases. The list and single-document readers
 * both pass their resources through ReadItem, which fills the attributes and then lets
 * AddMissingJSONAPIInformation add links and warnings. The download and the validation do not read
 * a resource document and so check the raw response themselves. The two uploads also take an
 * ErrorDecoder, which goes along when a refusal is turned into an error.
 */
#include "pkg/veltrane/perftest/test_cases.h"

namespace veltrane::perftest {

namespace core = platform::core;
namespace http = platform::http;
namespace value = platform::value;
using value::Value;

namespace {

constexpr std::string_view kType = "test_cases";
// Storing and validating send the script under the same form field, so a change here affects both.
constexpr std::string_view kDefinitionField = "test_case[javascript_definition]";

core::Result<TestCaseItem> ReadItem(const Value& resource) {
  TestCaseItem item;
  item.id = ResourceID(resource);
  if (auto err = StringAttribute(resource, "name", item.name)) return core::Fail(err);
  if (auto err = StringAttribute(resource, "description", item.description)) return core::Fail(err);
  if (auto err = TimeAttribute(resource, "created_at", item.created_at)) return core::Fail(err);
  if (auto err = TimeAttribute(resource, "last_test_run_started_at", item.last_test_run_started_at))
    return core::Fail(err);
  // In JSON:API, links and meta sit beside the attributes of a resource, not among them, so they
  // are fetched with ResourceMember and handled apart.
  if (auto err = item.AddMissingJSONAPIInformation(ResourceMember(resource, "links"), ResourceMember(resource, "meta")))
    return core::Fail(err);
  return item;
}

}  // namespace

// Replaces links and warnings outright, even when the resource brought none. meta.message is not
// touched; UnmarshalTestCase fills it from the document. The steps are not atomic: if the warnings
// cannot be read, links has already been replaced.
core::Status TestCaseItem::AddMissingJSONAPIInformation(const Value* links_value, const Value* meta_value) {
  auto l = LinksFromJSONAPI(links_value);
  if (!l) return l.error();
  // The links member is not optional, so a resource without links gets an empty Links.
  links = l->value_or(Links{});
  auto w = UnmarshalMetaWarningsFromJSONAPI(meta_value);
  if (!w) return w.error();
  // An empty list is stored as none, which keeps "no warnings" to a single form in the output.
  if (w->empty())
    meta.warnings.reset();
  else
    meta.warnings = std::move(*w);
  return {};
}

core::Result<std::vector<TestCaseItem>> UnmarshalTestCaseList(std::string_view body) {
  auto doc = ReadDocument(body, kType, true);
  if (!doc) return core::Fail(doc.error());
  std::vector<TestCaseItem> out;
  for (const Value* r : doc->resources) {
    auto item = ReadItem(*r);
    if (!item) return core::Fail(item.error());
    out.push_back(std::move(*item));
  }
  return out;
}

core::Result<TestCaseAnswer> UnmarshalTestCase(std::string_view body) {
  auto doc = ReadDocument(body, kType, false);
  if (!doc) return core::Fail(doc.error());
  // front() needs at least one resource; this relies on ReadDocument, asked for a single resource,
  // to have returned an error when there was none.
  auto item = ReadItem(*doc->resources.front());
  if (!item) return core::Fail(item.error());
  // ReadItem takes only warnings from the resource's own meta, so the message is copied over from
  // the document's meta. It stays empty when the document has none.
  if (doc->meta) item->meta.message = doc->meta->message;
  return TestCaseAnswer{std::move(*item), doc->meta};
}

core::Result<std::vector<TestCaseItem>> ListTestCases(const Client& c, const core::Context& ctx,
                                                      std::string_view filter) {
  platform::url::Values query;
  // "archived" leads to "/v2/test_cases/?only=archived"; another value is left out without an
  // error.
  if (filter == "all" || filter == "archived") query.Set("only", std::string(filter));
  auto req = NewRequest(ctx, "GET", c.URL("/v2/test_cases/?" + query.Encode()));
  if (!req) return core::Fail(req.error());
  auto body = ExpectBody(c, *req, {200});
  if (!body) return core::Fail(body.error());
  return UnmarshalTestCaseList(*body);
}

core::Result<TestCaseItem> GetTestCase(const Client& c, const core::Context& ctx, std::string_view ref) {
  auto segment = PathSegment(ref);
  if (!segment) return core::Fail(segment.error());
  auto req = NewRequest(ctx, "GET", c.URL("/v2/test_cases/" + *segment));
  if (!req) return core::Fail(req.error());
  auto body = ExpectBody(c, *req, {200});
  if (!body) return core::Fail(body.error());
  auto answer = UnmarshalTestCase(*body);
  if (!answer) return core::Fail(answer.error());
  // The document's meta is dropped here, but its message survives in item.meta.message.
  return std::move(answer->item);
}

core::Result<std::string> DownloadTestCaseJS(const Client& c, const core::Context& ctx, std::string_view ref) {
  auto segment = PathSegment(ref);
  if (!segment) return core::Fail(segment.error());
  auto req = NewRequest(ctx, "GET", c.URL("/v2/test_cases/" + *segment + "/download"), "");
  if (!req) return core::Fail(req.error());
  auto resp = c.Do(*req);
  if (!resp) return core::Fail(resp.error());
  // The wanted answer is JavaScript text, so the test is on the kind of response, not on a list of
  // statuses. What fails it is read as an API error.
  if (!IsJavascriptResponse(*resp)) return core::Fail(UnmarshalGenericAPIResponseIntoError(*resp));
  return ReadBody(*resp);
}

// On update the name is used twice: in the path, to address the test case, and in the form. A name
// that PathSegment rejects therefore fails an update before anything is sent, while a create puts
// the name in the form only.
core::Result<TestCaseAnswer> CreateOrUpdateTestCase(const Client& c, const core::Context& ctx,
                                                    const CreateOrUpdateTestCaseOptions& o) {
  std::string url;
  if (o.update) {
    auto segment = PathSegment(o.name);
    if (!segment) return core::Fail(segment.error());
    url = c.URL("/v2/test_cases/" + *segment);
  } else {
    url = c.URL("/v2/test_cases/");
  }
  auto req = FileUploadRequest(ctx, url, o.update ? "PATCH" : "POST", {{"test_case[name]", {o.name}}},
                               {std::string(kDefinitionField), o.file_name, "application/javascript", o.definition});
  if (!req) return core::Fail(req.error());
  req->header.Set("Accept", "application/json");
  // Both statuses are accepted whichever method was sent.
  auto body = ExpectBody(c, *req, {200, 201}, o.error_decoder);
  if (!body) return core::Fail(body.error());
  auto answer = UnmarshalTestCase(*body);
  if (!answer) return core::Fail(answer.error());
  // A reference into the answer, so the loop works on the warnings that are returned and not on a
  // copy.
  auto& warnings = answer->item.meta.warnings;
  // Warnings are numbered from 1 for the decoder: index 0 is passed as 1. The test of warnings
  // comes before size() because the list may be unset. An error from the decoder fails the call
  // although the service has already accepted the upload.
  for (size_t i = 0; warnings && i < warnings->size(); ++i) {
    if (auto err = UpdateErrorDetail(o.error_decoder, (*warnings)[i], i + 1)) return core::Fail(err);
  }
  return answer;
}

// Sends the script alone, with no name or other field. Success is the empty status; a refusal
// comes back as an error shaped by decoder.
core::Status ValidateTestCaseJS(const Client& c, const core::Context& ctx, const std::string& file_name,
                                std::istream& definition, const ErrorDecoder& decoder) {
  auto req = FileUploadRequest(ctx, c.URL("/v2/test_cases/validate"), "POST", {},
                               {std::string(kDefinitionField), file_name, "application/javascript", &definition});
  if (!req) return req.error();
  req->header.Set("Accept", "application/json");
  auto resp = c.Do(*req);
  if (!resp) return resp.error();
  if (!IsExpectedResponseType(*resp, {200})) return UnmarshalGenericAPIResponseIntoError(*resp, decoder);
  // The content is not needed, but reading it to the end turns a broken transfer into an error
  // instead of a success.
  auto drained = http::Drain(*resp->body);
  if (!drained) return drained.error();
  return {};
}

const value::RecordType& DescribeRecord(const TestCaseMeta*) {
  static const value::RecordType type = value::RecordBuilder<TestCaseMeta>("perftest.TestCaseMeta")
                                            .Field("Warnings", &TestCaseMeta::warnings)
                                            .Field("Message", &TestCaseMeta::message)
                                            .Build();
  return type;
}

// Links goes in through Embed so that its keys join the item's own; a plain Field would nest them
// under one name.
const value::RecordType& DescribeRecord(const TestCaseItem*) {
  static const value::RecordType type = value::RecordBuilder<TestCaseItem>("perftest.TestCaseItem")
                                            .Field("ID", &TestCaseItem::id)
                                            .Field("Name", &TestCaseItem::name)
                                            .Field("Description", &TestCaseItem::description)
                                            .Field("CreatedAt", &TestCaseItem::created_at)
                                            .Field("LastTestRunStartedAt", &TestCaseItem::last_test_run_started_at)
                                            .Embed("Links", &TestCaseItem::links)
                                            .Field("Meta", &TestCaseItem::meta)
                                            .Build();
  return type;
}

}  // namespace veltrane::perftest
