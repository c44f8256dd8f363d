/*
 * Turns exchanges with a JSON:API service into checked documents and typed values. A request is
 * built by one of the request functions, and ExpectBody sends it, tests status and media type, and
 * returns the body or an error decoded from the answer. ReadDocument parses such a body and checks
 * the type of its resources; the lookup and attribute functions then read single values out of the
 * tree. The lookups return pointers or spans into that tree rather than copies, so they hold only
 * while the document lives unchanged. Absent members are mostly reported as null or empty, and
 * wrong types as errors.
 */
#include "pkg/veltrane/perftest/client.h"

#include "ambrell/pkg/ht/error.h"
#include "pkg/veltrane/perftest/gzip.h"
#include "pkg/veltrane/perftest/json_fields.h"
#include "platform/core/ascii.h"
#include "platform/core/strings.h"
#include "platform/core/time.h"
#include "platform/crypto/random.h"
#include "platform/http/reader.h"
#include "platform/http/request.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/url/escape.h"

namespace veltrane::perftest {

namespace core = platform::core;
namespace http = platform::http;
namespace json = platform::json;
namespace value = platform::value;
using value::Value;

namespace {

// Go's quoting of names in a Content-Disposition header (a backslash
// before each backslash and double quote), and line breaks written as
// browsers write them in form data, "%0D" and "%0A": a file name with a
// line break must not end the header and add headers of its own.
std::string EscapeQuotes(std::string_view s) {
  // For example, a name made of a, a double quote, b and a line feed comes out as a, backslash,
  // double quote, b, %0A. The reserve covers the usual case in which nothing is escaped.
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\r') {
      out += "%0D";
      continue;
    }
    if (c == '\n') {
      out += "%0A";
      continue;
    }
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Writes two digits per byte, high half first, so 0x0A becomes "0a". The loop reads unsigned char
// because a negative char would index outside the digit table.
std::string HexBoundary(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Shared by the typed attribute readers, so that a wrong type is worded alike everywhere, with the
// kind found and the kind wanted.
core::Status AttributeMismatch(const Value& v, std::string_view name, std::string_view want) {
  return core::New("jsonapi: attribute \"" + std::string(name) + "\" is a " + std::string(internal::JSONKind(v)) +
                   ", not a " + std::string(want));
}

// Accepts a null object and treats a JSON null like a missing member. That lets callers nest
// calls, as in relationships, then a name, then "data", without a check at each level.
const Value* MemberOf(const Value* object, std::string_view key) {
  if (!object || !object->IsMap()) return nullptr;
  const Value* v = object->AsMap().Find(key);
  return v && !v->IsNull() ? v : nullptr;
}

// Scans "included" in order and returns the first resource whose type and id both equal those of
// the identifier. Both are needed because an id alone may repeat across types. Members that are
// not strings never match, and the result points into doc.root.
const Value* FindIncluded(const Document& doc, const Value& identifier) {
  if (!identifier.IsMap()) return nullptr;
  const Value* included = MemberOf(&doc.root, "included");
  if (!included || !included->IsList()) return nullptr;
  const Value* type = MemberOf(&identifier, "type");
  const Value* id = MemberOf(&identifier, "id");
  if (!type || !id) return nullptr;
  for (const Value& r : included->AsList()) {
    const Value* rt = MemberOf(&r, "type");
    const Value* rid = MemberOf(&r, "id");
    if (rt && rid && rt->IsString() && rid->IsString() && type->IsString() && id->IsString() &&
        rt->AsString() == type->AsString() && rid->AsString() == id->AsString())
      return &r;
  }
  return nullptr;
}

// What an answer without a message was: its status and, when there is one,
// the body's text on one line, cut at 200 bytes. An empty object or null
// says nothing.
std::string AnswerSummary(int status, std::string_view body) {
  std::string out = std::to_string(status);
  std::string_view reason = http::StatusText(status);
  if (!reason.empty()) out += " " + std::string(reason);
  std::string text;
  // Remembers a run of blanks until the next visible character, so a line break followed by four
  // spaces becomes one space.
  bool space = false;
  for (char c : core::TrimSpace(body)) {
    bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (blank) {
      space = true;
      continue;
    }
    if (space && !text.empty()) text += ' ';
    space = false;
    text += c;
  }
  if (text.empty() || text == "{}" || text == "null") return out;
  constexpr size_t kMax = 200;
  if (text.size() > kMax) {
    // The cut must not split a UTF-8 character, so it moves back while the first dropped byte is a
    // continuation byte. With a three-byte character at offsets 199 to 201, text[200] is a
    // continuation byte and text[199] is not, so 199 bytes are kept before the dots.
    size_t end = kMax;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text = text.substr(0, end) + "...";
  }
  return out + ": " + text;
}

}  // namespace

core::Result<std::string> PathSegment(std::string_view ref) {
  if (ref.empty()) return core::Fail("a reference must not be empty");
  if (ref == "." || ref == "..")
    return core::Fail("invalid reference \"" + std::string(ref) + "\": \".\" and \"..\" cannot name a resource");
  return platform::url::PathEscape(ref);
}

core::Result<http::Request> NewRequest(const core::Context& ctx, std::string_view method, const std::string& url,
                                       std::string_view accept) {
  auto req = http::NewRequest(ctx, method, url);
  if (!req) return req;
  if (!accept.empty()) req->header.Set("Accept", std::string(accept));
  return req;
}

core::Result<http::Request> FileUploadRequest(const core::Context& ctx, const std::string& url, std::string_view method,
                                              const std::map<std::string, std::vector<std::string>>& fields,
                                              const UploadFile& file) {
  // 30 random bytes become 60 hex digits, within the 70 characters that multipart allows for a
  // boundary, and hex digits need no quoting in the header. Random content makes a clash with the
  // file's bytes practically impossible, so the body is not searched for the boundary.
  auto random = platform::crypto::RandomBytes(30);
  if (!random) return core::Fail(random.error());
  const std::string boundary = HexBoundary(*random);
  std::string body;
  body += "--" + boundary + "\r\n";
  body += "Content-Disposition: form-data; name=\"" + EscapeQuotes(file.field) + "\"; filename=\"" +
          EscapeQuotes(file.file_name) + "\"\r\n";
  body += "Content-Encoding: gzip\r\n";
  body += "Content-Type: " + file.content_type + "\r\n\r\n";
  // The compressed bytes are appended straight after the blank line that ends the part's headers.
  // A null content pointer leaves the part with an empty body.
  if (file.content) {
    if (core::Status err = AppendGzip(body, *file.content)) return core::Fail(err);
  }
  for (const auto& [name, values] : fields) {
    // A field with two values becomes two parts of the same name, and a field with an empty list
    // sends nothing.
    for (const std::string& v : values) {
      // The leading line break belongs to the delimiter and not to the part before it, so the gzip
      // data and the field values keep their exact bytes.
      body += "\r\n--" + boundary + "\r\n";
      body += "Content-Disposition: form-data; name=\"" + EscapeQuotes(name) + "\"\r\n\r\n";
      body += v;
    }
  }
  // The two hyphens after the boundary mark the end of the whole body; without them a reader would
  // wait for another part.
  body += "\r\n--" + boundary + "--\r\n";
  auto req = http::NewRequest(ctx, method, url);
  if (!req) return req;
  req->SetBody(std::move(body));
  // This must name the same boundary that was written into the body, or the receiver cannot find
  // the parts.
  req->header.Set("Content-Type", "multipart/form-data; boundary=" + boundary);
  return req;
}

core::Result<http::Request> FormRequest(const core::Context& ctx, const std::string& url,
                                        const platform::url::Values& form, std::string_view content_type) {
  auto req = http::NewRequest(ctx, "POST", url, form.Encode());
  if (!req) return req;
  if (!content_type.empty()) req->header.Set("Content-Type", std::string(content_type));
  return req;
}

bool IsCompatibleContentType(std::string_view header, std::initializer_list<std::string_view> allowed) {
  auto media = ambrell::ht::ParseMediaType(header);
  // A header that cannot be parsed counts as not allowed, so the caller takes its failure path.
  if (!media) return false;
  for (std::string_view a : allowed)
    if (*media == a) return true;
  return false;
}

// Media type and status must both fit. A 200 with an HTML page fails just as a JSON answer with an
// unlisted status does, and ExpectBody then treats either as a failure.
bool IsExpectedResponseType(const http::Response& resp, std::initializer_list<int> statuses) {
  if (!IsCompatibleContentType(resp.header.Get("Content-Type"), {"application/vnd.api+json", "application/json"}))
    return false;
  for (int s : statuses)
    if (resp.status_code == s) return true;
  return false;
}

bool IsJavascriptResponse(const http::Response& resp) {
  return IsCompatibleContentType(resp.header.Get("Content-Type"), {"text/javascript"}) && resp.status_code == 200;
}

core::Error UnmarshalGenericAPIResponseIntoError(http::Response& resp, const ErrorDecoder& decoder) {
  // Tested before the media type, so a 401 gives the same error whatever its body holds, and the
  // body is left unread.
  if (resp.status_code == 401) return UnauthorizedError();
  std::string content_type(resp.header.Get("Content-Type"));
  if (IsCompatibleContentType(content_type, {"application/vnd.api+json", "application/json"})) {
    auto body = http::ReadAll(*resp.body);
    // Folds a failed read and a failed decode into one result, so both are reported with the
    // status code. It also means that a good payload implies a good body, which the use of *body
    // below depends on.
    core::Result<ErrorPayload> payload =
        body ? UnmarshalErrorMeta(*body, decoder) : core::Result<ErrorPayload>(core::Fail(body.error()));
    if (!payload)
      return core::WithCause("received " + std::to_string(resp.status_code) +
                                 " response, but failed to parse response payload: " + payload.error().Message(),
                             payload.error());
    std::string answer;
    // The summary stands in only when the service sent no message. If it sent error details, the
    // body is left out of the summary because the details already carry it; otherwise the body's
    // text is quoted. This has to run before the payload is moved into the error.
    if (payload->meta.message.empty()) answer = AnswerSummary(resp.status_code, payload->errors.empty() ? *body : "");
    return core::MakeError<Error>(std::move(*payload), std::move(answer));
  }
  return core::New("unexpected response status code: " + std::to_string(resp.status_code) + " with content-type '" +
                   content_type + "'");
}

core::Result<std::string> ReadBody(http::Response& resp) {
  auto body = http::ReadAll(*resp.body);
  if (!body) return core::Fail(core::WithCause("error reading response body: " + body.error().Message(), body.error()));
  return body;
}

core::Result<std::string> ExpectBody(const Client& c, const http::Request& req, std::initializer_list<int> statuses,
                                     const ErrorDecoder& decoder) {
  // A transport error is passed on as it is, so callers can still recognise a time-out or
  // cancellation.
  auto resp = c.Do(req);
  if (!resp) return core::Fail(resp.error());
  if (!IsExpectedResponseType(*resp, statuses)) return core::Fail(UnmarshalGenericAPIResponseIntoError(*resp, decoder));
  return ReadBody(*resp);
}

core::Result<std::optional<Links>> LinksFromJSONAPI(const Value* links) {
  if (!links || links->IsNull()) return std::optional<Links>();
  if (!links->IsMap()) return core::Fail("jsonapi: \"links\" is not an object");
  Links out;
  // Pairs each JSON name with the field it fills, so one loop applies the same checks to all four.
  // Members not in the table are ignored.
  struct Member {
    std::string_view key;
    std::string Links::*field;
  } members[] = {{"self", &Links::self},
                 {"self_web", &Links::self_web},
                 {"download", &Links::download},
                 {"test_run", &Links::test_run}};
  for (const Member& m : members) {
    const Value* v = links->AsMap().Find(m.key);
    // A missing link leaves its field empty, but a link that is present as null or as an object is
    // refused below, since only strings are accepted.
    if (!v) continue;
    if (!v->IsString()) return core::Fail("jsonapi: link \"" + std::string(m.key) + "\" is not a string");
    out.*m.field = std::string(v->AsString());
  }
  return std::optional<Links>(std::move(out));
}

core::Result<std::vector<ErrorDetail>> UnmarshalMetaWarningsFromJSONAPI(const Value* meta) {
  std::vector<ErrorDetail> out;
  // No meta, or a meta that is not an object, means no warnings rather than an error.
  if (!meta || !meta->IsMap()) return out;
  const Value* warnings = meta->AsMap().Find("warnings");
  if (!warnings) return out;
  if (!warnings->IsList()) return core::Fail("jsonapi: meta \"warnings\" is not an array");
  for (const Value& w : warnings->AsList()) {
    // One unreadable warning fails the whole call, and those decoded before it are dropped.
    auto d = DecodeErrorDetail(w);
    if (!d) return core::Fail(core::WithCause("jsonapi: a warning cannot be read: " + d.error().Message(), d.error()));
    out.push_back(std::move(*d));
  }
  return out;
}

core::Result<Document> ReadDocument(std::string_view body, std::string_view type, bool list) {
  auto root = json::Parse(body);
  if (!root) return core::Fail(internal::GoSyntaxError(root.error()));
  Document doc;
  // The tree moves into doc before any pointer is taken, because resources must point into
  // doc.root and not into the local parse result.
  doc.root = std::move(*root);
  if (!doc.root.IsMap()) return core::Fail("jsonapi: the document is not an object");
  const Value* data = doc.root.AsMap().Find("data");
  if (!data) return core::Fail("jsonapi: the document has no \"data\"");
  // Anything but an array counts as a single resource here, null included. A null "data" therefore
  // passes the shape test when one resource is wanted and is refused by check for not being an
  // object.
  doc.is_list = data->IsList();
  if (doc.is_list != list) {
    if (list) return core::Fail("jsonapi: a list of resources was expected, the document holds one");
    return core::Fail("jsonapi: one resource was expected, the document holds a list");
  }
  // Runs on every resource before it is stored, so readers can rely on each entry being an object
  // of the requested type. A missing type, or one that is not a string, is compared as an empty
  // name and shows up that way in the message.
  auto check = [&](const Value& r) -> core::Status {
    if (!r.IsMap()) return core::New("type assertion failed");
    const Value* t = r.AsMap().Find("type");
    std::string_view got = t && t->IsString() ? t->AsString() : std::string_view();
    if (got != type)
      return core::New("jsonapi: a resource of type \"" + std::string(got) + "\" where \"" + std::string(type) +
                       "\" was expected");
    return {};
  };
  // An empty array is a valid list and leaves resources empty.
  if (list) {
    for (const Value& r : data->AsList()) {
      if (core::Status err = check(r)) return core::Fail(err);
      doc.resources.push_back(&r);
    }
  } else {
    if (core::Status err = check(*data)) return core::Fail(err);
    doc.resources.push_back(data);
  }
  auto links = LinksFromJSONAPI(doc.root.AsMap().Find("links"));
  if (!links) return core::Fail(links.error());
  doc.links = std::move(*links);
  // A meta that is not an object is ignored, and one without a message still sets doc.meta, with
  // an empty text.
  if (const Value* meta = doc.root.AsMap().Find("meta"); meta && meta->IsMap()) {
    Meta m;
    if (const Value* msg = meta->AsMap().Find("message")) {
      if (!msg->IsString()) return core::Fail("jsonapi: meta \"message\" is not a string");
      m.message = std::string(msg->AsString());
    }
    doc.meta = std::move(m);
  }
  return doc;
}

// A missing, null or non-string id gives an empty string, so callers that need an id must test for
// that.
std::string ResourceID(const Value& resource) {
  const Value* id = MemberOf(&resource, "id");
  return id && id->IsString() ? std::string(id->AsString()) : std::string();
}

// Null comes back both when the attribute is missing and when its value is JSON null, which is why
// the typed readers below treat the two alike.
const Value* Attribute(const Value& resource, std::string_view name) {
  return MemberOf(MemberOf(&resource, "attributes"), name);
}

// Unlike Attribute, this returns a JSON null as a value instead of a null pointer;
// LinksFromJSONAPI accepts either form.
const Value* ResourceMember(const Value& resource, std::string_view name) {
  return resource.IsMap() ? resource.AsMap().Find(name) : nullptr;
}

// Follows a to-one relationship. When "data" is an array the lookup yields null, and
// RelationshipData with Included is the way to walk it.
const Value* Related(const Document& doc, const Value& resource, std::string_view relationship) {
  const Value* data = MemberOf(MemberOf(MemberOf(&resource, "relationships"), relationship), "data");
  return data ? FindIncluded(doc, *data) : nullptr;
}

// Reads the id from the relationship itself, so it works even when the resource is not in
// "included".
const Value* RelationshipID(const Value& resource, std::string_view relationship) {
  const Value* data = MemberOf(MemberOf(MemberOf(&resource, "relationships"), relationship), "data");
  const Value* id = MemberOf(data, "id");
  return id && id->IsString() ? id : nullptr;
}

core::Result<std::optional<Meta>> ResourceMeta(const Value& resource) {
  const Value* meta = MemberOf(&resource, "meta");
  if (!meta || !meta->IsMap()) return std::optional<Meta>();
  Meta m;
  // A null message is skipped here and leaves the text empty, whereas the document's own meta in
  // ReadDocument must hold a string if the member is present.
  if (const Value* msg = meta->AsMap().Find("message"); msg && !msg->IsNull()) {
    if (!msg->IsString()) return core::Fail("jsonapi: meta \"message\" is not a string");
    m.message = std::string(msg->AsString());
  }
  return std::optional<Meta>(std::move(m));
}

// The span borrows the array inside resource. A to-one relationship, whose "data" is an object,
// gives an empty span.
std::span<const Value> RelationshipData(const Value& resource, std::string_view relationship) {
  const Value* data = MemberOf(MemberOf(MemberOf(&resource, "relationships"), relationship), "data");
  if (!data || !data->IsList()) return {};
  return data->AsList();
}

const Value* Included(const Document& doc, const Value& identifier) { return FindIncluded(doc, identifier); }

// Success does not prove that the attribute was there, so the caller should set out to its default
// first. The target is also untouched when the type is wrong, as in the three readers below.
core::Status StringAttribute(const Value& resource, std::string_view name, std::string& out) {
  const Value* v = Attribute(resource, name);
  if (!v) return {};
  if (!v->IsString()) return AttributeMismatch(*v, name, "string");
  out = std::string(v->AsString());
  return {};
}

core::Status TimeAttribute(const Value& resource, std::string_view name, std::optional<value::TimeValue>& out) {
  const Value* v = Attribute(resource, name);
  if (!v) return {};
  if (!v->IsString()) return AttributeMismatch(*v, name, "time");
  auto t = core::Parse(core::kRFC3339, v->AsString());
  if (!t) return core::WithCause("jsonapi: attribute \"" + std::string(name) + "\": " + t.error().Message(), t.error());
  value::TimeValue tv;
  // The offset and zone are kept beside the instant so that the time can be shown as the service
  // wrote it; an offset of +02:00 is 7200 seconds.
  tv.unix_seconds = t->Unix();
  tv.nanos = t->Nanosecond();
  tv.offset_seconds = t->Offset();
  tv.zone = t->ZoneName();
  out = tv;
  return {};
}

core::Status IntAttribute(const Value& resource, std::string_view name, int64_t& out) {
  const Value* v = Attribute(resource, name);
  if (!v) return {};
  // A value that is not numeric and a number that ToInt64 gives no result for both end as the same
  // mismatch error.
  std::optional<int64_t> n = v->IsNumeric() ? v->ToInt64() : std::nullopt;
  if (!n) return AttributeMismatch(*v, name, "integer");
  out = *n;
  return {};
}

core::Status BoolAttribute(const Value& resource, std::string_view name, bool& out) {
  const Value* v = Attribute(resource, name);
  if (!v) return {};
  if (!v->IsBool()) return AttributeMismatch(*v, name, "boolean");
  out = v->AsBool();
  return {};
}

// The pointer only selects the overload and is never read, so it may be null. The static is built
// once, on the first call and safely across threads, and the returned reference stays valid until
// the program ends.
const value::RecordType& DescribeRecord(const Links*) {
  static const value::RecordType type = value::RecordBuilder<Links>("perftest.Links")
                                            .Field("Self", &Links::self, R"(json:"self,omitempty")")
                                            .Field("SelfWeb", &Links::self_web, R"(json:"self_web,omitempty")")
                                            .Field("Download", &Links::download, R"(json:"download,omitempty")")
                                            .Field("TestRun", &Links::test_run, R"(json:"test_run,omitempty")")
                                            .Build();
  return type;
}

// Built once like the record type of Links, but its field is registered without a json tag.
const value::RecordType& DescribeRecord(const Meta*) {
  static const value::RecordType type =
      value::RecordBuilder<Meta>("perftest.Meta").Field("Message", &Meta::message).Build();
  return type;
}

}  // namespace veltrane::perftest
