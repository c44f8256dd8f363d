// The load-testing service: test cases under /perftest/v2/test_cases.
#include "tests/fakes/service/perftest.h"

#include <zlib.h>

#include "platform/core/strings.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "tests/fakes/service/service.h"

namespace tests::fakes::service {

namespace core = platform::core;
namespace json = platform::json;

namespace {

// Prefix of the routes below and also of the "self" links, which are therefore paths without a
// host.
constexpr std::string_view kBase = "/perftest/v2";
constexpr std::string_view kJSONAPI = "application/vnd.api+json";
// One fixed time for every stamp written here keeps answers the same from run to run.
constexpr std::string_view kTime = "2026-12-01T10:00:00Z";

// A header parameter of a part or content type: name="value" or name=value.
std::string Parameter(std::string_view header, std::string_view name) {
  std::string key = std::string(name) + "=";
  size_t at = 0;
  // A hit counts only at the start or after a space or semicolon. In: form-data; filename="a.js";
  // name="x" the first "name=" lies inside "filename=" and follows an "e", so the search goes on
  // to the second.
  while ((at = header.find(key, at)) != std::string_view::npos) {
    if (at == 0 || header[at - 1] == ' ' || header[at - 1] == ';') break;
    at += key.size();
  }
  if (at == std::string_view::npos) return "";
  std::string_view rest = header.substr(at + key.size());
  std::string out;
  if (!rest.empty() && rest.front() == '"') {
    // A backslash makes the next character literal, so an escaped quote does not end the value.
    // Without a closing quote the value runs to the end of the header.
    for (size_t i = 1; i < rest.size() && rest[i] != '"'; ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
      out += rest[i];
    }
    return out;
  }
  // An unquoted value ends at the next semicolon or at the end of the header, and loses the spaces
  // around it.
  size_t end = rest.find(';');
  return std::string(core::TrimSpace(rest.substr(0, end)));
}

void WriteDocument(ServerResponse& resp, int status, const Value& doc) {
  WriteJSON(resp, status, doc);
  // Set after WriteJSON so that this content type is the one that stands.
  resp.header.Set("Content-Type", std::string(kJSONAPI));
}

void WritePayload(ServerResponse& resp, int status, std::string_view message) {
  WriteDocument(resp, status, ErrorPayload(message, {}));
}

std::string SelfLink(const Value& tc) { return std::string(kBase) + "/test_cases/" + Text(tc, "id"); }

// The definition is left out of the attributes and is served by the download route instead. The
// "meta" member appears only when there are warnings, so its presence alone tells a client that
// there are some.
Value Resource(const Value& tc, const std::vector<Value>& warnings = {}) {
  Value attributes = Value::MakeMap({{"name", Member(tc, "name")},
                                     {"description", Member(tc, "description")},
                                     {"created_at", Member(tc, "created_at")},
                                     {"last_test_run_started_at", Member(tc, "last_test_run_started_at")}});
  Value r = Value::MakeMap({{"type", "test_cases"},
                            {"id", Member(tc, "id")},
                            {"attributes", attributes},
                            {"links", Value::MakeMap({{"self", SelfLink(tc)},
                                                      {"self_web", "https://app.example/test_cases/" + Text(tc, "id")},
                                                      {"download", SelfLink(tc) + "/download"}})}});
  if (!warnings.empty()) r.MutableMap().Set("meta", Value::MakeMap({{"warnings", Value::MakeList(warnings)}}));
  return r;
}

// Decodes the upload of a request, answering 400 when it is not one.
std::optional<Upload> ReadUpload(const Call& call, ServerResponse& resp) {
  // Decoding also undoes gzip, so the parts hold plain content. On failure the 400 is already
  // written when nullopt comes back, and a caller has only to return.
  auto parts = DecodeMultipart(call.request.header.Get("Content-Type"), call.request.body);
  if (!parts) {
    WritePayload(resp, 400, "bad upload: " + parts.error().Message());
    return std::nullopt;
  }
  return Upload{call.request.method, call.request.target, std::move(*parts)};
}

// A scripted answer for this request, taken out of the list.
bool TakeAnswer(PerftestState& s, const Call& call, ServerResponse& resp) {
  // Answers are tried in list order and each serves one request. An entry without a method fits
  // any request: with a PATCH entry followed by an open one, a GET takes the second and leaves the
  // first waiting. The function returns right after the erase, because the iterator is no longer
  // valid.
  for (auto it = s.answers.begin(); it != s.answers.end(); ++it) {
    if (!it->method.empty() && it->method != call.request.method) continue;
    resp.status = it->status;
    if (!it->content_type.empty()) resp.header.Set("Content-Type", it->content_type);
    resp.body = it->body;
    s.answers.erase(it);
    return true;
  }
  return false;
}

// Serves three routes, told apart by ref: nullopt only validates, an empty string creates, and a
// text names the test case to update. The steps run in a fixed order: decode, record, scripted
// answer, checks, change. Takes the lock itself, so a caller must not hold it.
void StoreUpload(FakeService& service, const Call& call, ServerResponse& resp, std::optional<std::string> ref) {
  std::lock_guard lock(service.mutex());
  PerftestState& s = service.state().perftest;
  auto upload = ReadUpload(call, resp);
  if (!upload) return;
  // Recorded before the scripted answer and the checks, so an upload that is then refused can
  // still be inspected. One that cannot be decoded is not recorded.
  s.uploads.push_back(*upload);
  if (TakeAnswer(s, call, resp)) return;
  const UploadPart* file = upload->Part("test_case[javascript_definition]");
  // The content is plain by now, but content_encoding still tells how it was sent, which is what
  // this tests.
  if (!file || !file->file_name || file->content_encoding != "gzip") {
    WritePayload(resp, 400, "the definition must come as a gzip file part");
    return;
  }
  if (!ref) {  // validation only
    WriteDocument(resp, 200, Value::MakeMap({{"meta", Value::MakeMap({{"message", "valid"}})}}));
    return;
  }
  const UploadPart* name = upload->Part("test_case[name]");
  std::string wanted = name ? name->content : "";
  // A ref that finds nothing leaves tc null just as an empty one does, so an update of an unknown
  // test case creates it and answers 201.
  Value* tc = ref->empty() ? nullptr : s.FindTestCase(*ref);
  bool created = tc == nullptr;
  if (created) {
    // Only a plain create is refused for a taken name; the 409 points at the name attribute.
    if (ref->empty() && s.FindTestCase(wanted)) {
      WriteDocument(resp, 409,
                    ErrorPayload("test case already exists",
                                 {Value::MakeMap({{"code", "E0"},
                                                  {"source", Value::MakeMap({{"pointer", "/data/attributes/name"}})},
                                                  {"detail", "name has already been taken"}})}));
      return;
    }
    // FindTestCase reads a leading "uid:" as an id, so a test case stored under such a name could
    // not be found by it.
    std::string n = wanted.starts_with("uid:") ? "unnamed" : wanted;
    s.AddTestCase(n);
    // Fetched after the insertion, which may move the elements. Nothing is added to the list while
    // tc is in use.
    tc = &s.test_cases.back();
  }
  // An update replaces the definition alone; a name sent along with it does not rename the test
  // case.
  tc->MutableMap().Set("definition", file->content);
  // A prepared message and prepared warnings serve one successful upload. Both are cleared here,
  // so the next upload falls back to the default text and no warnings.
  std::string message = s.message ? *s.message : created ? "Test case created" : "Test case updated";
  s.message.reset();
  std::vector<Value> warnings = std::move(s.warnings);
  s.warnings.clear();
  WriteDocument(resp, created ? 201 : 200,
                Value::MakeMap({{"data", Resource(*tc, warnings)},
                                {"links", Value::MakeMap({{"self", SelfLink(*tc)}})},
                                {"meta", Value::MakeMap({{"message", message}})}}));
}

Value RunResource(const PerftestState& s, const Value& run) {
  // Each run must carry an integer "polls", because the result is used without a check. It is -1
  // during the launch answer and from then on the number of earlier fetches by ref.
  int polls = static_cast<int>(*Member(run, "polls").ToInt64());
  const PerftestState::RunPlan& plan = s.run_plan;
  // With in_progress_polls at 2, the launch answer shows progress 0, the first two fetches show
  // "running" at 10 and 20, and the third shows the final state at 100. At 0 the launch still
  // shows "running", as -1 is below 0, and the first fetch is already final.
  bool in_progress = polls < plan.in_progress_polls;
  Value attributes = Value::MakeMap({{"path", Member(run, "path")},
                                     {"title", Member(run, "title")},
                                     {"notes", Member(run, "notes")},
                                     {"state", in_progress ? "running" : plan.final_state},
                                     {"in_progress", in_progress},
                                     {"progress", in_progress ? 10 * (polls + 1) : 100},
                                     {"started_at", kTime},
                                     {"started_by", "tester"},
                                     {"basic_statistics", plan.basic_statistics}});
  Value r = Value::MakeMap({{"type", "test_runs"},
                            {"id", Member(run, "id")},
                            {"attributes", attributes},
                            {"links", Value::MakeMap({{"self", std::string(kBase) + "/test_runs/" + Text(run, "id")},
                                                      {"self_web", "https://app.example/runs/" + Text(run, "id")}})}});
  Value relationships = Value::MakeMap(
      {{"test_case",
        Value::MakeMap({{"data", Value::MakeMap({{"type", "test_cases"}, {"id", Member(run, "test_case")}})}})}});
  // The plan is common to all runs, yet each run names a configuration of its own, "c" plus the
  // run id. RunDocument builds the same id for the included record, and the two must stay equal
  // for a client to join them.
  if (!plan.test_configuration.IsNull())
    relationships.MutableMap().Set(
        "test_configuration",
        Value::MakeMap({{"data", Value::MakeMap({{"type", "test_configurations"}, {"id", "c" + Text(run, "id")}})}}));
  r.MutableMap().Set("relationships", relationships);
  return r;
}

// The data is either one run or a list of them, and runs names the same ones so that their
// configurations can be included. Without a configuration in the plan, "included" is an empty list
// and not absent.
Value RunDocument(const PerftestState& s, Value data, const std::vector<const Value*>& runs) {
  Value included = Value::MakeList();
  if (!s.run_plan.test_configuration.IsNull())
    for (const Value* run : runs)
      included.MutableList().push_back(Value::MakeMap({{"type", "test_configurations"},
                                                       {"id", "c" + Text(*run, "id")},
                                                       {"attributes", s.run_plan.test_configuration}}));
  return Value::MakeMap(
      {{"data", std::move(data)}, {"included", included}, {"meta", Value::MakeMap({{"message", "ok"}})}});
}

Value* FindRun(PerftestState& s, std::string_view ref) {
  // "uid:7" looks for the id 7; other text must equal a whole path such as "cart/2". The pointer
  // returned leads into test_runs and holds only until that list changes.
  for (Value& r : s.test_runs)
    if (ref.starts_with("uid:") ? Text(r, "id") == ref.substr(4) : Text(r, "path") == ref) return &r;
  return nullptr;
}

Value FixtureResource(const Value& f) {
  // Any type other than "structured" is presented as raw. The version kinds chosen here must equal
  // those in AddFixtureIncluded, since a client pairs the two by type and id.
  bool structured = Text(f, "type") == "structured";
  std::string kind = structured ? "file_fixture_structureds" : "file_fixture_raws";
  std::string version_kind = structured ? "file_fixture_version_structureds" : "file_fixture_version_raws";
  const Value& versions = Member(f, "versions");
  Value ids = Value::MakeList();
  for (const Value& v : versions.AsList())
    ids.MutableList().push_back(Value::MakeMap({{"type", version_kind}, {"id", Member(v, "id")}}));
  Value relationships = Value::MakeMap({{"versions", Value::MakeMap({{"data", ids}})}});
  // Versions are appended as they arrive, so the last is the current one. A fixture without
  // versions has no "current_version" at all.
  if (!versions.AsList().empty())
    relationships.MutableMap().Set(
        "current_version",
        Value::MakeMap(
            {{"data", Value::MakeMap({{"type", version_kind}, {"id", Member(versions.AsList().back(), "id")}})}}));
  return Value::MakeMap(
      {{"type", kind},
       {"id", Member(f, "id")},
       {"attributes", Value::MakeMap({{"name", Member(f, "name")}, {"created_at", kTime}, {"updated_at", kTime}})},
       {"relationships", relationships}});
}

void AddFixtureIncluded(Value& included, const Value& f) {
  bool structured = Text(f, "type") == "structured";
  std::string version_kind = structured ? "file_fixture_version_structureds" : "file_fixture_version_raws";
  for (const Value& v : Member(f, "versions").AsList()) {
    // An omitted version is still listed in the relationships of its fixture, so a client meets an
    // id for which no record is included.
    if (const Value* omitted = v.AsMap().Find("omitted"); omitted && omitted->AsBool()) continue;
    Value attributes =
        Value::MakeMap({{"hash", Member(v, "hash")}, {"file_size", Member(v, "file_size")}, {"created_at", kTime}});
    // StoreFixture records these two fields for raw files as well, as 0 and an empty list, but
    // only structured ones show them.
    if (structured) {
      attributes.MutableMap().Set("item_count", Member(v, "item_count"));
      attributes.MutableMap().Set("field_names", Member(v, "field_names"));
    }
    included.MutableList().push_back(
        Value::MakeMap({{"type", version_kind}, {"id", Member(v, "id")}, {"attributes", attributes}}));
  }
}

// A stored upload as a new version: rows and field names counted for a
// structured one.
void StoreFixture(PerftestState& s, const Upload& upload, ServerResponse& resp) {
  const UploadPart* file = upload.Part("file_fixture[file_fixture_version][original]");
  const UploadPart* name = upload.Part("file_fixture[name]");
  const UploadPart* type = upload.Part("file_fixture[type]");
  // Checked before anything is changed, so an incomplete upload leaves no fixture behind.
  if (!file || !name || !type) return WritePayload(resp, 400, "incomplete upload");
  Value* fixture = nullptr;
  // Name and type together identify a fixture, so a raw and a structured one may share a name. A
  // further upload of the same pair adds a version to the existing fixture.
  for (Value& f : s.file_fixtures)
    if (Text(f, "name") == name->content && Text(f, "type") == type->content) fixture = &f;
  if (!fixture) {
    s.file_fixtures.push_back(Value::MakeMap({{"id", std::to_string(s.next_file_fixture_id++)},
                                              {"name", name->content},
                                              {"type", type->content},
                                              {"versions", Value::MakeList()}}));
    fixture = &s.file_fixtures.back();
  }
  Value fields = Value::MakeList();
  int64_t rows = 0;
  if (type->content == "structured") {
    std::string_view content = file->content;
    // The presence of the part switches headers on; its content is not looked at.
    bool header = upload.Part("file_fixture[file_fixture_version][first_row_headers]") != nullptr;
    const UploadPart* names = upload.Part("file_fixture[file_fixture_version][field_names]");
    const UploadPart* delim = upload.Part("file_fixture[file_fixture_version][delimiter]");
    // Only the first character of the delimiter counts, and a comma stands in when the part is
    // missing or empty.
    char d = delim && !delim->content.empty() ? delim->content[0] : ',';
    std::vector<std::string_view> lines;
    // Empty lines are skipped, so a newline at the end of the file adds no row. The lines are
    // views into the uploaded content, which outlives them.
    while (!content.empty()) {
      size_t nl = content.find('\n');
      std::string_view line = content.substr(0, nl);
      if (!line.empty()) lines.push_back(line);
      if (nl == std::string_view::npos) break;
      content.remove_prefix(nl + 1);
    }
    // Names sent explicitly win over the header line. With neither, the version has no field
    // names.
    std::string_view field_text = names                      ? std::string_view(names->content)
                                  : header && !lines.empty() ? lines.front()
                                                             : "";
    // Explicit names are separated by commas whatever the file uses; a header line is split at the
    // file's own delimiter. With ";" as delimiter, the header "id;name" and the explicit "id,name"
    // give the same two fields.
    char sep = names ? ',' : d;
    while (!field_text.empty()) {
      size_t at = field_text.find(sep);
      fields.MutableList().push_back(std::string(field_text.substr(0, at)));
      if (at == std::string_view::npos) break;
      field_text.remove_prefix(at + 1);
    }
    // The header line is not a row, even when explicit names replace it: "id,name", "1,a" and
    // "2,b" on three lines make two rows.
    rows = static_cast<int64_t>(lines.size()) - (header ? 1 : 0);
  }
  // Fixtures and versions draw on one counter. If it stands at 5, a new fixture gets the id 5 and
  // its first version v6, and the next upload to it makes v7.
  std::string vid = "v" + std::to_string(s.next_file_fixture_id++);
  // The hash is built from the size alone, so two contents of equal length share it. A test that
  // needs differing hashes must upload differing lengths.
  fixture->MutableMap()["versions"].MutableList().push_back(
      Value::MakeMap({{"id", vid},
                      {"hash", "h" + std::to_string(file->content.size())},
                      {"file_size", static_cast<int64_t>(file->content.size())},
                      {"item_count", rows},
                      {"field_names", fields}}));
  Value included = Value::MakeList();
  // Includes the earlier versions of the fixture too, not just the new one.
  AddFixtureIncluded(included, *fixture);
  WriteDocument(resp, 201, Value::MakeMap({{"data", FixtureResource(*fixture)}, {"included", included}}));
}

}  // namespace

// Returns the first part of that name, or null when there is none. The pointer leads into this
// upload, so it must not be kept beyond it.
const UploadPart* Upload::Part(std::string_view name) const {
  for (const UploadPart& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

core::Result<std::string> Gunzip(std::string_view data) {
  z_stream z{};
  // For zlib, 15 is the largest window and the added 16 asks for a gzip wrapper, so data in the
  // plain zlib format is refused.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return core::Fail("gunzip: cannot start");
  std::string out;
  // The cast only satisfies the type of next_in; inflate reads the input and does not write to it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  char buf[1 << 16];
  // Each round offers a fresh 64 KiB of output and appends what was filled, so the result may be
  // any size. The loop ends at the end of the first gzip stream, and bytes after that are ignored.
  // Every way out calls inflateEnd, which frees the state set up above.
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // Empty input also ends here, because inflate can make no progress on it.
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      return core::Fail("gunzip: invalid gzip data");
    }
    out.append(buf, sizeof buf - z.avail_out);
    // The input is used up, there was room left for output, and the stream has not ended: the data
    // was cut short.
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
      inflateEnd(&z);
      return core::Fail("gunzip: unexpected end of data");
    }
  }
  inflateEnd(&z);
  return out;
}

core::Result<std::vector<UploadPart>> DecodeMultipart(std::string_view content_type, std::string_view body) {
  if (!content_type.starts_with("multipart/form-data")) return core::Fail("not multipart/form-data");
  std::string boundary = Parameter(content_type, "boundary");
  if (boundary.empty()) return core::Fail("no boundary");
  const std::string delimiter = "--" + boundary;
  std::vector<UploadPart> parts;
  // The body must open with the boundary line; text in front of it is not accepted.
  if (!body.starts_with(delimiter + "\r\n")) return core::Fail("body does not start with the boundary");
  // From here on, pos stands at the first header byte of a part whenever a round of the loop
  // begins.
  size_t pos = delimiter.size() + 2;
  while (true) {
    size_t headers_end = body.find("\r\n\r\n", pos);
    if (headers_end == std::string_view::npos) return core::Fail("part without end of headers");
    UploadPart part;
    std::string_view headers = body.substr(pos, headers_end - pos);
    while (!headers.empty()) {
      size_t eol = headers.find("\r\n");
      std::string_view line = headers.substr(0, eol);
      size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        std::string_view key = line.substr(0, colon);
        std::string_view val = core::TrimSpace(line.substr(colon + 1));
        // Header names are matched in exactly this spelling; other headers, and lines without a
        // colon, are passed over.
        if (key == "Content-Disposition") {
          part.name = Parameter(val, "name");
          // The file name is set whenever the parameter is present, even if empty. Callers rely on
          // this to tell a file from a plain field.
          if (val.find("filename=") != std::string_view::npos) part.file_name = Parameter(val, "filename");
        } else if (key == "Content-Type") {
          part.content_type = std::string(val);
        } else if (key == "Content-Encoding") {
          part.content_encoding = std::string(val);
        }
      }
      // The last header line has no line break of its own, as the blank line that closes the
      // headers was cut off with it.
      if (eol == std::string_view::npos) break;
      headers.remove_prefix(eol + 2);
    }
    size_t content_start = headers_end + 4;
    // The line break before the boundary belongs to the boundary, so content keeps only the breaks
    // it was sent with, and an empty part is found as well.
    size_t next = body.find("\r\n" + delimiter, content_start);
    if (next == std::string_view::npos) return core::Fail("part without closing boundary");
    std::string_view content = body.substr(content_start, next - content_start);
    // One damaged gzip part fails the whole upload. The encoding field is left as it was, so later
    // checks can see that the part came compressed.
    if (part.content_encoding == "gzip") {
      auto plain = Gunzip(content);
      if (!plain) return core::Fail(plain.error());
      part.content = std::move(*plain);
    } else {
      part.content = std::string(content);
    }
    parts.push_back(std::move(part));
    pos = next + 2 + delimiter.size();
    // Two dashes after the boundary close the body, and anything behind them is ignored. A line
    // break there means another part follows.
    if (body.substr(pos, 2) == "--") break;
    if (body.substr(pos, 2) != "\r\n") return core::Fail("bad boundary line");
    pos += 2;
  }
  return parts;
}

// "uid:7" finds the test case with the id 7, other text an exact name, and the first of several
// equal names wins. The pointer holds only until test_cases changes.
Value* PerftestState::FindTestCase(std::string_view ref) {
  for (Value& tc : test_cases) {
    if (ref.starts_with("uid:") ? Text(tc, "id") == ref.substr(4) : Text(tc, "name") == ref) return &tc;
  }
  return nullptr;
}

// Does not check for a taken name; StoreUpload does so before it calls this. The id is returned as
// the text that is stored, without the "uid:" that a lookup by id needs.
std::string PerftestState::AddTestCase(std::string name, std::string description, std::string definition) {
  std::string id = std::to_string(next_test_case_id++);
  test_cases.push_back(Value::MakeMap({{"id", id},
                                       {"name", name},
                                       {"description", description},
                                       {"created_at", kTime},
                                       {"last_test_run_started_at", Value()},
                                       {"definition", definition}}));
  return id;
}

Value ErrorPayload(std::string_view message, std::vector<Value> details) {
  // The "errors" member is present even without details, as an empty list.
  return Value::MakeMap({{"meta", Value::MakeMap({{"message", message}})}, {"errors", Value::MakeList(details)}});
}

// The detail joins both texts, so "ReferenceError" and "x is not defined" give "ReferenceError: x
// is not defined", while "meta" keeps them apart beside the stack frames.
Value EvaluationErrorDetail(std::string_view name, std::string_view message, std::vector<Value> frames) {
  return Value::MakeMap(
      {{"code", "E23"},
       {"title", "JavaScript evaluation failed"},
       {"detail", std::string(name) + ": " + std::string(message)},
       {"meta",
        Value::MakeMap(
            {{"name", name}, {"message", message}, {"raw_stack", "(not used)"}, {"stack", Value::MakeList(frames)}})}});
}

// Each handler locks the service, directly or in StoreUpload, and tries TakeAnswer before it looks
// anything up, so a scripted answer can stand in for a 404 as well as a success. Handlers that
// keep request bodies do so before that, which makes scripted requests show in the records too.
// The service is captured by reference and must outlive the router.
void AddPerftestRoutes(Router& router, FakeService& service) {
  const std::string base(kBase);
  router.Add("GET", base + "/test_cases", [&service, base](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(service.mutex());
    PerftestState& s = service.state().perftest;
    if (TakeAnswer(s, call, resp)) return;
    Value data = Value::MakeList();
    for (const Value& tc : s.test_cases) data.MutableList().push_back(Resource(tc));
    WriteDocument(resp, 200,
                  Value::MakeMap({{"data", data}, {"links", Value::MakeMap({{"self", base + "/test_cases"}})}}));
  });
  router.Add("POST", base + "/test_cases/validate",
             [&service](const Call& call, ServerResponse& resp) { StoreUpload(service, call, resp, std::nullopt); });
  router.Add("POST", base + "/test_cases",
             [&service](const Call& call, ServerResponse& resp) { StoreUpload(service, call, resp, std::string()); });
  router.Add("PATCH", base + "/test_cases/{ref}", [&service](const Call& call, ServerResponse& resp) {
    StoreUpload(service, call, resp, call.Param("ref"));
  });
  router.Add("GET", base + "/test_cases/{ref}", [&service](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(service.mutex());
    PerftestState& s = service.state().perftest;
    if (TakeAnswer(s, call, resp)) return;
    const Value* tc = s.FindTestCase(call.Param("ref"));
    if (!tc) return WritePayload(resp, 404, "test case not found");
    WriteDocument(resp, 200,
                  Value::MakeMap({{"data", Resource(*tc)},
                                  {"links", Value::MakeMap({{"self", SelfLink(*tc)}})},
                                  {"meta", Value::MakeMap({{"message", "Test case found"}})}}));
  });
  router.Add("GET", base + "/test_cases/{ref}/download", [&service](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(service.mutex());
    PerftestState& s = service.state().perftest;
    if (TakeAnswer(s, call, resp)) return;
    const Value* tc = s.FindTestCase(call.Param("ref"));
    if (!tc) return WritePayload(resp, 404, "test case not found");
    resp.status = 200;
    resp.header.Set("Content-Type", "text/javascript; charset=utf-8");
    // Served uncompressed, as the gzip of the upload was undone when it was decoded.
    resp.body = Text(*tc, "definition");
  });
  router.Add("GET", base + "/test_runs", [&service](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(service.mutex());
    PerftestState& s = service.state().perftest;
    if (TakeAnswer(s, call, resp)) return;
    Value data = Value::MakeList();
    std::vector<const Value*> runs;
    std::string tc = call.query.Get("test_case");
    // The query may give a name or a "uid:" form, while runs store the bare id, so it is resolved
    // to a test case first.
    const Value* wanted = tc.empty() ? nullptr : s.FindTestCase(tc);
    for (const Value& r : s.test_runs) {
      if (wanted && Text(r, "test_case") != Text(*wanted, "id")) continue;
      data.MutableList().push_back(RunResource(s, r));
      // These pointers stay valid because the lock is held and the list does not change before the
      // answer is built. Listing does not count as a poll.
      runs.push_back(&r);
    }
    WriteDocument(resp, 200, RunDocument(s, data, runs));
  });
  router.Add("POST", base + "/test_runs", [&service](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(service.mutex());
    PerftestState& s = service.state().perftest;
    platform::url::Values form;
    std::string content_type(call.request.header.Get("Content-Type"));
    // A launch comes as multipart or as a URL-encoded form. Both ways fill the same form and add
    // one entry to uploads, so the code below and the tests need not care which it was. File parts
    // stay out of the form.
    if (content_type.starts_with("multipart/")) {
      auto upload = ReadUpload(call, resp);
      if (!upload) return;
      s.uploads.push_back(*upload);
      for (const UploadPart& p : upload->parts)
        if (!p.file_name) form.Add(p.name, p.content);
    } else {
      (void)platform::url::ParseQueryInto(call.request.body, form);
      s.uploads.push_back(Upload{call.request.method, call.request.target, {}});
      for (const auto& [k, vs] : form.map())
        for (const auto& v : vs) s.uploads.back().parts.push_back(UploadPart{.name = k, .content = v});
    }
    if (TakeAnswer(s, call, resp)) return;
    const Value* tc = s.FindTestCase(form.Get("data[attributes][test_case_ref]"));
    if (!tc) return WritePayload(resp, 404, "test case not found");
    std::string id = std::to_string(s.next_test_run_id++);
    // Runs are numbered per test case: with two earlier runs of "cart", the new path is "cart/3".
    int n = 1;
    for (const Value& r : s.test_runs) n += Text(r, "test_case") == Text(*tc, "id") ? 1 : 0;
    s.test_runs.push_back(Value::MakeMap({{"id", id},
                                          {"path", Text(*tc, "name") + "/" + std::to_string(n)},
                                          {"title", form.Get("data[attributes][title]")},
                                          {"notes", form.Get("data[attributes][notes]")},
                                          {"test_case", Member(*tc, "id")},
                                          {"polls", -1}}));
    const Value& run = s.test_runs.back();
    // Built while polls is still -1, so the progress comes out as 10 * (-1 + 1) = 0.
    WriteDocument(resp, 201, RunDocument(s, RunResource(s, run), {&run}));
    // The launch answer shows the run as started; polls count from here.
    s.test_runs.back().MutableMap().Set("polls", 0);
  });
  router.Add("GET", base + "/test_runs/{ref}", [&service](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(service.mutex());
    PerftestState& s = service.state().perftest;
    if (TakeAnswer(s, call, resp)) return;
    Value* run = FindRun(s, call.Param("ref"));
    if (!run) return WritePayload(resp, 404, "test run not found");
    WriteDocument(resp, 200, RunDocument(s, RunResource(s, *run), {run}));
    // Counted after the answer is built, so the first fetch still sees 0.
    run->MutableMap().Set("polls", *Member(*run, "polls").ToInt64() + 1);
  });
  router.Add("POST", base + "/test_runs/{ref}/check_nfr", [&service](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(service.mutex());
    PerftestState& s = service.state().perftest;
    // Multipart checks are kept decoded in one list and other bodies as raw text in another. Both
    // are kept before the run is looked up, so a check of an unknown run is recorded too.
    if (std::string_view(call.request.header.Get("Content-Type")).starts_with("multipart/")) {
      auto upload = ReadUpload(call, resp);
      if (!upload) return;
      s.nfr_checks.push_back(*upload);
    } else {
      s.nfr_forms.push_back(call.request.body);
    }
    if (TakeAnswer(s, call, resp)) return;
    if (!FindRun(s, call.Param("ref"))) return WritePayload(resp, 404, "test run not found");
    Value data = Value::MakeList();
    // The results are the same for every run; the run only has to exist.
    for (const Value& r : s.nfr_results)
      data.MutableList().push_back(
          Value::MakeMap({{"type", "nfr_results"}, {"id", Member(r, "id")}, {"attributes", r}}));
    WriteDocument(resp, 200, Value::MakeMap({{"data", data}}));
  });
  router.Add("POST", base + "/test_runs/{ref}/share_url", [&service](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(service.mutex());
    PerftestState& s = service.state().perftest;
    s.share_forms.push_back(call.request.body);
    if (TakeAnswer(s, call, resp)) return;
    const Value* run = FindRun(s, call.Param("ref"));
    if (!run) return WritePayload(resp, 404, "test run not found");
    Value attributes = Value::MakeMap({{"url", "https://share.example/r/" + Text(*run, "id") + "?token=t"}});
    // An empty setting leaves the member out instead of sending an empty text.
    if (!s.share_expires_at.empty()) attributes.MutableMap().Set("expires_at", s.share_expires_at);
    WriteDocument(resp, 200,
                  Value::MakeMap({{"data", Value::MakeMap({{"type", "share_urls"}, {"attributes", attributes}})}}));
  });
  router.Add("GET", base + "/logs", [&service](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(service.mutex());
    PerftestState& s = service.state().perftest;
    if (TakeAnswer(s, call, resp)) return;
    std::string kind = call.query.Get("kind");
    Value data = Value::MakeList();
    for (const Value& p : s.log_parts) {
      if (!kind.empty() && Text(p, "kind") != kind) continue;
      data.MutableList().push_back(Value::MakeMap(
          {{"type", "log_parts"},
           {"id", Member(p, "id")},
           {"attributes",
            Value::MakeMap(
                {{"kind", Member(p, "kind")}, {"part", Member(p, "part")}, {"comment", Member(p, "comment")}})}}));
    }
    WriteDocument(resp, 200, Value::MakeMap({{"data", data}}));
  });
  router.Add("GET", base + "/logs/{id}/download", [&service](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(service.mutex());
    PerftestState& s = service.state().perftest;
    if (TakeAnswer(s, call, resp)) return;
    // Generated logs are searched first, so one of them hides a stored part with the same id.
    for (const auto& g : s.generated_logs) {
      if (g.id != call.Param("id")) continue;
      resp.status = 200;
      resp.header.Set("Content-Type", "text/plain");
      int64_t size = g.size;
      // The stated length may differ on purpose from what is sent: size 100 with announced 250
      // states 250 and sends 100. A negative announced means the true size, and without announce
      // the length is -1.
      resp.stream_length = g.announce ? (g.announced >= 0 ? g.announced : size) : -1;
      // Only the size is captured, because g belongs to the shared state, which can change once
      // the lock is released.
      resp.stream = [size](const std::function<bool(std::string_view)>& write) {
        std::string line = "2026-12-01T10:00:00Z GET /cart 200 12ms session=abcdef\n";
        std::string block;
        while (block.size() < (1 << 16)) block += line;
        // The block holds whole lines and is sent again and again, so a huge log needs little
        // memory and still reads on from one write to the next. Only the last write is cut, to hit
        // the size exactly.
        for (int64_t sent = 0; sent < size;) {
          size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block.size()), size - sent));
          if (!write(std::string_view(block).substr(0, n))) return false;
          sent += static_cast<int64_t>(n);
        }
        return true;
      };
      return;
    }
    for (const Value& p : s.log_parts) {
      if (Text(p, "id") != call.Param("id")) continue;
      resp.status = 200;
      resp.header.Set("Content-Type", "text/plain");
      resp.body = Text(p, "content");
      return;
    }
    WritePayload(resp, 404, "log part not found");
  });
  router.Add("GET", base + "/file_fixtures", [&service](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(service.mutex());
    PerftestState& s = service.state().perftest;
    if (TakeAnswer(s, call, resp)) return;
    std::string only = call.query.Get("only");
    Value data = Value::MakeList(), included = Value::MakeList();
    for (const Value& f : s.file_fixtures) {
      // The type must equal the query value exactly; there is no value that lists both kinds.
      if (Text(f, "type") != only) continue;
      data.MutableList().push_back(FixtureResource(f));
      AddFixtureIncluded(included, f);
    }
    WriteDocument(resp, 200, Value::MakeMap({{"data", data}, {"included", included}}));
  });
  router.Add("POST", base + "/file_fixtures", [&service](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(service.mutex());
    PerftestState& s = service.state().perftest;
    auto upload = ReadUpload(call, resp);
    if (!upload) return;
    s.uploads.push_back(*upload);
    if (TakeAnswer(s, call, resp)) return;
    StoreFixture(s, *upload, resp);
  });
  router.Add("DELETE", base + "/file_fixtures", [&service](const Call& call, ServerResponse& resp) {
    std::lock_guard lock(service.mutex());
    PerftestState& s = service.state().perftest;
    if (TakeAnswer(s, call, resp)) return;
    std::string ref = call.query.Get("ref");
    for (auto it = s.file_fixtures.begin(); it != s.file_fixtures.end(); ++it) {
      // Only the first match goes, whatever its type, so a name shared by a raw and a structured
      // fixture needs the "uid:" form to be exact. The handler returns at once, as the erase ends
      // the use of the iterator.
      if (ref.starts_with("uid:") ? Text(*it, "id") == ref.substr(4) : Text(*it, "name") == ref) {
        s.file_fixtures.erase(it);
        resp.status = 204;
        return;
      }
    }
    WritePayload(resp, 404, "data source not found");
  });
}

}  // namespace tests::fakes::service
