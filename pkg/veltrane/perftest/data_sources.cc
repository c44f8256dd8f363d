/*
 * Lists, uploads and deletes file fixtures over HTTP and turns the JSON:API answers into typed
 * items. The structured and raw kinds share the List, Upsert and ReadItem templates; the Version
 * type picks the matching ReadVersion overload. Data flows from a request through a check of the
 * status into a Document, from which ReadItem takes the attributes and looks up the versions that
 * the relationships name. The first error at any step ends the call and is returned. The
 * DescribeRecord overloads supply record descriptions, built once and then reused.
 */
#include "pkg/veltrane/perftest/data_sources.h"

#include "platform/http/reader.h"

namespace veltrane::perftest {

namespace core = platform::core;
namespace value = platform::value;
using value::Value;

namespace {

// Reads a time that may be absent. The optional separates "not given" from a failure: without a
// value, out keeps what it held, which for a fresh item or version is its default.
core::Status ZeroTime(const Value& r, std::string_view name, value::TimeValue& out) {
  std::optional<value::TimeValue> t;
  // A Status tests true when it carries an error, so this form returns early on failure; the same
  // pattern runs through the readers below.
  if (core::Status err = TimeAttribute(r, name, t)) return err;
  if (t) out = *t;
  return {};
}

core::Status ReadVersion(const Value& r, StructuredFileFixtureVersion& v) {
  v.id = ResourceID(r);
  if (auto err = StringAttribute(r, "hash", v.hash)) return err;
  if (auto err = IntAttribute(r, "file_size", v.file_size)) return err;
  if (auto err = IntAttribute(r, "item_count", v.item_count)) return err;
  // An answer without field_names is accepted and leaves the list as it was. Names are appended
  // without clearing first, so v should arrive with an empty list, as it does from ReadItem.
  if (const Value* names = Attribute(r, "field_names")) {
    if (!names->IsList()) return core::New("jsonapi: attribute \"field_names\" is not a list");
    for (const Value& n : names->AsList()) {
      // A single entry that is not text fails the whole version; it is not skipped.
      if (!n.IsString()) return core::New("jsonapi: attribute \"field_names\" holds something other than text");
      v.field_names.emplace_back(n.AsString());
    }
  }
  if (auto err = ZeroTime(r, "created_at", v.created_at)) return err;
  return ZeroTime(r, "updated_at", v.updated_at);
}

// The overload for raw files, which have no item count or field names. Sharing the name
// ReadVersion is what lets ReadItem serve both kinds.
core::Status ReadVersion(const Value& r, RawFileFixtureVersion& v) {
  v.id = ResourceID(r);
  if (auto err = StringAttribute(r, "hash", v.hash)) return err;
  if (auto err = IntAttribute(r, "file_size", v.file_size)) return err;
  if (auto err = ZeroTime(r, "created_at", v.created_at)) return err;
  return ZeroTime(r, "updated_at", v.updated_at);
}

// Builds an item from resource r. The attributes come from r itself, while the versions'
// attributes come from the resources that doc includes, so both must belong to the same answer.
template <class Version>
core::Result<FileFixtureItem<Version>> ReadItem(const Document& doc, const Value& r) {
  FileFixtureItem<Version> item;
  item.id = ResourceID(r);
  if (auto err = StringAttribute(r, "name", item.name)) return core::Fail(err);
  if (auto err = ZeroTime(r, "created_at", item.created_at)) return core::Fail(err);
  if (auto err = ZeroTime(r, "updated_at", item.updated_at)) return core::Fail(err);
  if (const Value* id = RelationshipID(r, "current_version")) {
    Version v;
    // The id is taken from the relationship first, so the version is still identified when the
    // answer does not include its resource.
    v.id = std::string(id->AsString());
    if (const Value* inc = Related(doc, r, "current_version"))
      if (auto err = ReadVersion(*inc, v)) return core::Fail(err);
    item.current_version = std::move(v);
  }
  // Keeps one entry per identifier, in the order received. With ids "7" and "8" and only "7"
  // included, the result is a full version 7 followed by a version 8 that has just its id.
  for (const Value& identifier : RelationshipData(r, "versions")) {
    Version v;
    // IsMap and IsString guard the accessors. An identifier without a text id still yields an
    // entry, with an empty id.
    if (const Value* id = identifier.IsMap() ? identifier.AsMap().Find("id") : nullptr; id && id->IsString())
      v.id = std::string(id->AsString());
    if (const Value* inc = Included(doc, identifier))
      if (auto err = ReadVersion(*inc, v)) return core::Fail(err);
    if (!item.versions) item.versions.emplace();
    item.versions->push_back(std::move(v));
  }
  return item;
}

// Fetches the fixtures of one kind. The caller must pass a filter word, a resource type and a
// Version that belong together, since nothing here ties them to one another.
template <class Version>
core::Result<std::vector<FileFixtureItem<Version>>> List(const Client& c, const core::Context& ctx,
                                                         std::string_view only, std::string_view type) {
  // The filter goes into the query as it stands, without escaping, so it has to be a plain word
  // such as the "structured" and "raw" used below.
  auto req = NewRequest(ctx, "GET", c.URL("/v2/file_fixtures/?only=" + std::string(only)));
  if (!req) return core::Fail(req.error());
  auto body = ExpectBody(c, *req, {200});
  if (!body) return core::Fail(body.error());
  // The last argument is true for a list of resources; Upsert passes false for a single one.
  auto doc = ReadDocument(*body, type, true);
  if (!doc) return core::Fail(doc.error());
  std::vector<FileFixtureItem<Version>> out;
  for (const Value* r : doc->resources) {
    auto item = ReadItem<Version>(*doc, *r);
    // One unreadable item fails the whole list, so callers never get a partial result.
    if (!item) return core::Fail(item.error());
    out.push_back(std::move(*item));
  }
  return out;
}

template <class Version>
core::Result<FileFixtureItem<Version>> Upsert(const Client& c, const core::Context& ctx, const std::string& file_name,
                                              std::istream& content, const UpsertFileFixtureOptions& o,
                                              std::string_view accept, std::string_view type) {
  std::map<std::string, std::vector<std::string>> fields = {{"file_fixture[name]", {o.name}},
                                                            {"file_fixture[type]", {o.type}}};
  // Optional settings are sent only when given. A false first_row_headers is left out of the form,
  // not sent as "0".
  if (o.first_row_headers) fields["file_fixture[file_fixture_version][first_row_headers]"] = {"1"};
  if (!o.delimiter.empty()) fields["file_fixture[file_fixture_version][delimiter]"] = {o.delimiter};
  // The names travel as one form value, exactly as the caller wrote them; they are not split here.
  if (!o.field_names.empty()) fields["file_fixture[file_fixture_version][field_names]"] = {o.field_names};
  auto req = FileUploadRequest(
      ctx, c.URL("/v2/file_fixtures/"), "POST", fields,
      {"file_fixture[file_fixture_version][original]", file_name, "application/octet-stream", &content});
  if (!req) return core::Fail(req.error());
  // An empty accept leaves the header as FileUploadRequest set it up, which is the path raw
  // uploads take.
  if (!accept.empty()) req->header.Set("Accept", std::string(accept));
  // Only 201 counts as success, for a new fixture and for a new version alike.
  auto body = ExpectBody(c, *req, {201});
  if (!body) return core::Fail(body.error());
  auto doc = ReadDocument(*body, type, false);
  if (!doc) return core::Fail(doc.error());
  // front() needs at least one resource, so this line relies on ReadDocument having delivered it.
  return ReadItem<Version>(*doc, *doc->resources.front());
}

template <class Item>
const value::RecordType& DescribeItem(std::string name) {
  // Each Item type gets its own static description. The name is used only on the first call for
  // that type; later calls return the same object.
  static const value::RecordType type = value::RecordBuilder<Item>(std::move(name))
                                            .Field("ID", &Item::id)
                                            .Field("Name", &Item::name)
                                            .Field("CurrentVersion", &Item::current_version)
                                            .Field("Versions", &Item::versions)
                                            .Field("CreatedAt", &Item::created_at)
                                            .Field("UpdatedAt", &Item::updated_at)
                                            .Build();
  return type;
}

}  // namespace

core::Result<std::vector<StructuredFileFixtureItem>> ListStructuredFileFixtures(const Client& c,
                                                                                const core::Context& ctx) {
  return List<StructuredFileFixtureVersion>(c, ctx, "structured", "file_fixture_structureds");
}

core::Result<std::vector<RawFileFixtureItem>> ListRawFileFixtures(const Client& c, const core::Context& ctx) {
  return List<RawFileFixtureVersion>(c, ctx, "raw", "file_fixture_raws");
}

core::Result<StructuredFileFixtureItem> UpsertStructuredFileFixture(const Client& c, const core::Context& ctx,
                                                                    const std::string& file_name, std::istream& content,
                                                                    UpsertFileFixtureOptions& o) {
  // Written into the caller's options before Upsert reads them, which is why o is not const.
  // Whatever type the caller had set is replaced.
  o.type = "structured";
  return Upsert<StructuredFileFixtureVersion>(c, ctx, file_name, content, o, "application/json",
                                              "file_fixture_structureds");
}

core::Result<RawFileFixtureItem> UpsertRawFileFixture(const Client& c, const core::Context& ctx,
                                                      const std::string& file_name, std::istream& content,
                                                      UpsertFileFixtureOptions& o) {
  o.type = "raw";
  // The empty argument means that no Accept header is set here, unlike for structured uploads.
  return Upsert<RawFileFixtureVersion>(c, ctx, file_name, content, o, "", "file_fixture_raws");
}

core::Status DeleteFileFixture(const Client& c, const core::Context& ctx, std::string_view ref) {
  platform::url::Values q;
  // The reference goes into the query, not the path, and Encode escapes it.
  q.Set("ref", std::string(ref));
  auto req = NewRequest(ctx, "DELETE", c.URL("/v2/file_fixtures?" + q.Encode()));
  if (!req) return req.error();
  auto resp = c.Do(*req);
  if (!resp) return resp.error();
  // Any status but 204 is an error, other 2xx answers included.
  if (resp->status_code != 204) return UnmarshalGenericAPIResponseIntoError(*resp);
  return {};
}

// The pointer only selects the overload and is never read, so a null pointer of the right type
// will do.
const value::RecordType& DescribeRecord(const StructuredFileFixtureVersion*) {
  using V = StructuredFileFixtureVersion;
  static const value::RecordType type = value::RecordBuilder<V>("perftest.StructuredFileFixtureVersion")
                                            .Field("ID", &V::id)
                                            .Field("Hash", &V::hash)
                                            .Field("FileSize", &V::file_size)
                                            .Field("ItemCount", &V::item_count)
                                            .Field("FieldNames", &V::field_names)
                                            .Field("CreatedAt", &V::created_at)
                                            .Field("UpdatedAt", &V::updated_at)
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RawFileFixtureVersion*) {
  using V = RawFileFixtureVersion;
  static const value::RecordType type = value::RecordBuilder<V>("perftest.RawFileFixtureVersion")
                                            .Field("ID", &V::id)
                                            .Field("Hash", &V::hash)
                                            .Field("FileSize", &V::file_size)
                                            .Field("CreatedAt", &V::created_at)
                                            .Field("UpdatedAt", &V::updated_at)
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const StructuredFileFixtureItem*) {
  return DescribeItem<StructuredFileFixtureItem>("perftest.StructuredFileFixtureItem");
}

const value::RecordType& DescribeRecord(const RawFileFixtureItem*) {
  return DescribeItem<RawFileFixtureItem>("perftest.RawFileFixtureItem");
}

}  // namespace veltrane::perftest
