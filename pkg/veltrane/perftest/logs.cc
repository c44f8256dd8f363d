/*
 * Lists the log parts of a test run, opens one log for download and requests a share link for a
 * run. Each call builds a request, sends it through the client and converts the answer, and the
 * first failing step ends the call with its error. The listing and the share link let ExpectBody
 * fetch the body, whereas OpenLog calls the client directly because it hands the body on unread.
 */
#include "pkg/veltrane/perftest/logs.h"

#include "pkg/veltrane/perftest/json_fields.h"
#include "platform/json/reader.h"

namespace veltrane::perftest {

namespace core = platform::core;
namespace value = platform::value;
using value::Value;

// The answer is all or nothing: one resource with a bad attribute, links or meta fails the call,
// and the parts read before it are dropped.
core::Result<std::vector<LogPart>> ListLogs(const Client& c, const core::Context& ctx, std::string_view test_run,
                                            std::string_view kind) {
  platform::url::Values q;
  q.Set("test_run", std::string(test_run));
  // An empty kind stays out of the query, while test_run is set even when empty.
  if (!kind.empty()) q.Set("kind", std::string(kind));
  auto req = NewRequest(ctx, "GET", c.URL("/v2/logs/?" + q.Encode()));
  if (!req) return core::Fail(req.error());
  auto body = ExpectBody(c, *req, {200});
  if (!body) return core::Fail(body.error());
  auto doc = ReadDocument(*body, "log_parts", true);
  if (!doc) return core::Fail(doc.error());
  std::vector<LogPart> out;
  for (const Value* r : doc->resources) {
    LogPart p;
    p.id = ResourceID(*r);
    if (auto err = StringAttribute(*r, "kind", p.kind)) return core::Fail(err);
    if (auto err = StringAttribute(*r, "part", p.part)) return core::Fail(err);
    if (auto err = StringAttribute(*r, "comment", p.comment)) return core::Fail(err);
    if (auto err = IntAttribute(*r, "byte_size", p.byte_size)) return core::Fail(err);
    if (auto err = StringAttribute(*r, "checksum", p.checksum)) return core::Fail(err);
    // Only the id of the related run is kept; without the relationship test_run stays unset.
    if (const Value* id = RelationshipID(*r, "test_run")) p.test_run = LogsTestRun{std::string(id->AsString())};
    auto links = LinksFromJSONAPI(ResourceMember(*r, "links"));
    if (!links) return core::Fail(links.error());
    // The result wraps an optional, so reading can succeed and still leave p.links empty.
    p.links = std::move(*links);
    auto meta = ResourceMeta(*r);
    if (!meta) return core::Fail(meta.error());
    p.meta = std::move(*meta);
    out.push_back(std::move(p));
  }
  return out;
}

core::Result<OpenedLog> OpenLog(const Client& c, const core::Context& ctx, std::string_view id) {
  auto segment = PathSegment(id);
  if (!segment) return core::Fail(segment.error());
  auto req = NewRequest(ctx, "GET", c.URL("/v2/logs/" + *segment + "/download"), "");
  if (!req) return core::Fail(req.error());
  auto resp = c.Do(*req);
  if (!resp) return core::Fail(resp.error());
  // Statuses other than 200 become an error here, so an error answer is never handed out as log
  // text.
  if (resp->status_code != 200) return core::Fail(UnmarshalGenericAPIResponseIntoError(*resp));
  // The reader moves to the caller, who can stream the log instead of holding it in memory.
  return OpenedLog{std::move(resp->body), resp->content_length};
}

// Parses the body itself instead of calling ReadDocument, and looks only at the "data" member; the
// resource's type is not compared with an expected name, as it is for the log parts.
core::Result<TestRunShareURLItem> CreateTestRunShareURL(const Client& c, const core::Context& ctx, std::string_view ref,
                                                        const std::optional<TestRunShareURLOptions>& options) {
  auto segment = PathSegment(ref);
  if (!segment) return core::Fail(segment.error());
  platform::url::Values form;
  // A zero duration counts the same as absent options: the field is not sent. The cast to seconds
  // drops the fraction, so 90.5 seconds go out as "90".
  if (options && options->expire_duration.count() != 0)
    form.Set("expire_duration",
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options->expire_duration).count()));
  auto req = FormRequest(ctx, c.URL("/v2/test_runs/" + *segment + "/share_url"), form, "");
  if (!req) return core::Fail(req.error());
  req->header.Set("Accept", "application/json");
  auto body = ExpectBody(c, *req, {200});
  if (!body) return core::Fail(body.error());
  auto root = platform::json::Parse(*body);
  // Called without the decoder flag, so a truncated body keeps the wording "unexpected end of JSON
  // input".
  if (!root) return core::Fail(internal::GoSyntaxError(root.error()));
  // A root that is no object takes the same path as a missing "data" and gets the same message.
  const Value* data = root->IsMap() ? root->AsMap().Find("data") : nullptr;
  if (!data || !data->IsMap()) return core::Fail("jsonapi: the document holds no resource");
  TestRunShareURLItem item;
  if (auto err = StringAttribute(*data, "url", item.url)) return core::Fail(err);
  if (auto err = TimeAttribute(*data, "expires_at", item.expires_at)) return core::Fail(err);
  auto links = LinksFromJSONAPI(ResourceMember(*data, "links"));
  if (!links) return core::Fail(links.error());
  item.links = std::move(*links);
  auto meta = ResourceMeta(*data);
  if (!meta) return core::Fail(meta.error());
  item.meta = std::move(*meta);
  return item;
}

// The pointer only selects the overload and is never read, so null will do. The description is
// built on the first call and shared by later ones; C++ runs the initialisation of such a static
// once, even when first calls overlap.
const value::RecordType& DescribeRecord(const LogsTestRun*) {
  static const value::RecordType type =
      value::RecordBuilder<LogsTestRun>("perftest.LogsTestRun").Field("ID", &LogsTestRun::id).Build();
  return type;
}

// The names given here are independent of the C++ member names, and a new member stays out of the
// description until it gets a Field line.
const value::RecordType& DescribeRecord(const LogPart*) {
  using P = LogPart;
  static const value::RecordType type = value::RecordBuilder<P>("perftest.LogPart")
                                            .Field("ID", &P::id)
                                            .Field("Kind", &P::kind)
                                            .Field("Part", &P::part)
                                            .Field("Comment", &P::comment)
                                            .Field("ByteSize", &P::byte_size)
                                            .Field("Checksum", &P::checksum)
                                            .Field("TestRun", &P::test_run)
                                            .Field("Links", &P::links)
                                            .Field("Meta", &P::meta)
                                            .Build();
  return type;
}

// Meta stands before Links, the reverse of LogPart; both follow the member order of their struct.
const value::RecordType& DescribeRecord(const TestRunShareURLItem*) {
  using S = TestRunShareURLItem;
  static const value::RecordType type = value::RecordBuilder<S>("perftest.TestRunShareURLItem")
                                            .Field("URL", &S::url)
                                            .Field("ExpiresAt", &S::expires_at)
                                            .Field("Meta", &S::meta)
                                            .Field("Links", &S::links)
                                            .Build();
  return type;
}

}  // namespace veltrane::perftest
