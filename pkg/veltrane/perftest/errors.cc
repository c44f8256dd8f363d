/*
 * Decodes the service's JSON error answers and turns them into text for the user.
 * UnmarshalErrorMeta parses the body, has DecodeErrorDetail read each entry, and then lets
 * UpdateErrorDetail format them; for evaluation errors that means decoding the kept meta and
 * mapping its stack frames back to source positions. A malformed structure ends the decoding with
 * an error, whereas an evaluation error that cannot be read is noted in the payload and the other
 * details are kept. Error::Message condenses the payload into one line. The end of the code
 * describes the records and writes received JSON without sorting its keys.
 */
#include "pkg/veltrane/perftest/errors.h"

#include "pkg/veltrane/perftest/json_fields.h"
#include "platform/json/reader.h"

namespace veltrane::perftest {

namespace core = platform::core;
namespace json = platform::json;
namespace value = platform::value;
using internal::ReadBool;
using internal::ReadInt;
using internal::ReadObject;
using internal::ReadString;
using value::Value;

namespace {

// ErrorBase makes this usable as a core error, and ReceivedStatusError lets callers ask for the
// HTTP status without parsing the text.
class Unauthorized final : public core::ErrorBase, public vlerrors::ReceivedStatusError {
 public:
  std::string Message() const override { return "received status code 401"; }
  int ReceivedStatus() const override { return 401; }
};

core::Result<EvaluationStackFrame> DecodeFrame(const Value& v) {
  EvaluationStackFrame f;
  // A null frame is refused here too, unlike a null meta or a null stack, which read as empty.
  if (!v.IsMap())
    return core::Fail("json: cannot unmarshal " + std::string(internal::JSONKind(v)) +
                      " into field EvaluationErrorMeta.stack of type EvaluationStackFrame");
  constexpr std::string_view where = "EvaluationStackFrame";
  if (auto err = ReadString(v, "context", f.context, where)) return core::Fail(err);
  if (auto err = ReadString(v, "file", f.file, where)) return core::Fail(err);
  if (auto err = ReadInt(v, "line", f.line, where)) return core::Fail(err);
  if (auto err = ReadInt(v, "column", f.column, where)) return core::Fail(err);
  if (auto err = ReadBool(v, "eval", f.eval, where)) return core::Fail(err);
  if (auto err = ReadBool(v, "anonymous", f.anonymous, where)) return core::Fail(err);
  if (auto err = ReadBool(v, "internal", f.internal, where)) return core::Fail(err);
  return f;
}

}  // namespace

// Falls back to the stored answer text when the payload has no message: a 202 with the body {}
// reads "api error: 202 Accepted".
std::string Error::Headline() const { return payload_.meta.message.empty() ? answer_ : payload_.meta.message; }

// Message "invalid" with two details gives "api error: invalid (errors: 2)". The reason for an
// unreadable detail, if there is one, follows after a semicolon.
std::string Error::Message() const {
  std::string text = "api error: " + Headline();
  if (!payload_.errors.empty()) text += " (errors: " + std::to_string(payload_.errors.size()) + ")";
  if (payload_.unreadable) text += "; " + payload_.unreadable.Message();
  return text;
}

const core::Error& UnauthorizedError() {
  // Built on first use and kept for the life of the program, so the returned reference stays valid
  // and callers can compare against it.
  static const core::Error err = core::MakeError<Unauthorized>();
  return err;
}

// Lays the error out like a JavaScript stack trace. Name "TypeError", message "x" and one frame
// "run" in a.js at 3:5 give "TypeError: x", then "    at run (a.js:3:5)". Every line ends with a
// newline, the last one included.
std::string EvaluationErrorMeta::String() const {
  std::string out = name + ": " + message + "\n";
  for (const EvaluationStackFrame& f : stack) {
    // An anonymous frame shows neither file nor position, even if the service sent them.
    std::string location = f.anonymous ? std::string("<anonymous>")
                                       : f.file + ":" + std::to_string(f.line) + ":" + std::to_string(f.column);
    if (!f.context.empty())
      out += "    at " + f.context + " (" + location + ")\n";
    else
      out += "    at " + location + "\n";
  }
  return out;
}

core::Result<EvaluationErrorMeta> DecodeEvaluationErrorMeta(const std::optional<ReceivedJSON>& received) {
  // A meta that was never sent is an error, while an explicit null below decodes to an empty
  // value.
  if (!received) return core::Fail("unexpected end of JSON input");
  const Value* meta = &received->value;
  EvaluationErrorMeta m;
  if (meta->IsNull()) return m;
  if (!meta->IsMap())
    return core::Fail("json: cannot unmarshal " + std::string(internal::JSONKind(*meta)) +
                      " into a value of type EvaluationErrorMeta");
  constexpr std::string_view where = "EvaluationErrorMeta";
  if (auto err = ReadString(*meta, "message", m.message, where)) return core::Fail(err);
  if (auto err = ReadString(*meta, "raw_stack", m.raw_stack, where)) return core::Fail(err);
  if (auto err = ReadString(*meta, "name", m.name, where)) return core::Fail(err);
  // Without a stack, or with a null one, the error simply has no frames; any other kind than a
  // list fails.
  if (const Value* stack = meta->AsMap().Find("stack"); stack && !stack->IsNull()) {
    if (!stack->IsList())
      return core::Fail("json: cannot unmarshal " + std::string(internal::JSONKind(*stack)) +
                        " into field EvaluationErrorMeta.stack of type []EvaluationStackFrame");
    for (const Value& frame : stack->AsList()) {
      auto f = DecodeFrame(frame);
      // One bad frame rejects the whole meta, so a shortened stack is never passed off as
      // complete.
      if (!f) return core::Fail(f.error());
      m.stack.push_back(std::move(*f));
    }
  }
  return m;
}

// Rewrites frames in place with the positions that the decoder finds. An empty decoder, an
// internal frame or a failed lookup leaves things as the service sent them.
void UpdateStackFramesFromSourceMapper(std::vector<EvaluationStackFrame>& frames, const ErrorDecoder& decoder) {
  if (!decoder) return;
  for (EvaluationStackFrame& f : frames) {
    if (f.internal) continue;
    // A frame without a column (0) has no position to look up.
    if (f.column < 1) continue;
    // Frames count columns from 1 and the decoder from 0, so one is taken off here and added back
    // below: column 5 is looked up as 4, and a hit at 9 is stored as 10. Lines pass through
    // unchanged.
    std::optional<SourcePosition> pos = decoder(f.line, f.column - 1);
    if (!pos) continue;
    f.file = pos->file;
    f.line = pos->line;
    f.column = pos->column + 1;
    // The mapped name replaces the context only if there is one; otherwise the received context is
    // kept.
    if (!pos->name.empty()) f.context = pos->name;
  }
}

// Fills formatted_error according to the code. The number counts from 1 and serves only to name
// the detail in the error returned.
core::Status UpdateErrorDetail(const ErrorDecoder& decoder, ErrorDetail& d, size_t number) {
  // A code other than the two handled here is no failure, but it leaves formatted_error empty, so
  // readers of that field must expect this.
  if (!d.code.empty()) {
    if (d.code == "E0") {
      d.formatted_error = d.detail;
    } else if (d.code == "E23") {
      auto meta = DecodeEvaluationErrorMeta(d.meta_raw);
      // The detail would show nothing useful; the user learns which one
      // could not be read and why, instead of a bare failure.
      if (!meta)
        return core::WithCause(
            "error detail " + std::to_string(number) +
                " (E23): the service sent an evaluation error that cannot be read: " + meta.error().Message(),
            meta.error());
      UpdateStackFramesFromSourceMapper(meta->stack, decoder);
      d.formatted_error = meta->String();
    }
    return {};
  }
  if (d.title.empty())
    d.title = d.source.pointer + ": " + d.detail;
  else if (!d.source.pointer.empty())
    d.formatted_error = d.source.pointer + ": " + d.detail;
  else
    d.formatted_error = d.detail;
  return {};
}

core::Result<ErrorDetail> DecodeErrorDetail(const Value& v) {
  ErrorDetail d;
  // A null entry becomes an empty detail and still counts towards the number of errors.
  if (v.IsNull()) return d;
  if (!v.IsMap())
    return core::Fail("json: cannot unmarshal " + std::string(internal::JSONKind(v)) +
                      " into a value of type ErrorDetail");
  constexpr std::string_view where = "ErrorDetail";
  if (auto err = ReadString(v, "code", d.code, where)) return core::Fail(err);
  // Stays null when no source is given, in which case the pointer remains empty.
  const Value* source = nullptr;
  if (auto err = ReadObject(v, "source", source, where)) return core::Fail(err);
  if (source) {
    if (auto err = ReadString(*source, "pointer", d.source.pointer, "ErrorDetail.source")) return core::Fail(err);
  }
  if (auto err = ReadString(v, "title", d.title, where)) return core::Fail(err);
  if (auto err = ReadString(v, "detail", d.detail, where)) return core::Fail(err);
  // Kept undecoded and unchecked, because only E23 gives it a known shape. An odd meta under
  // another code therefore cannot fail the payload.
  if (const Value* meta = v.AsMap().Find("meta")) d.meta_raw = *meta;
  return d;
}

core::Result<ErrorPayload> UnmarshalErrorMeta(std::string_view body, const ErrorDecoder& decoder) {
  size_t consumed = 0;
  // A blank body is caught before the parser sees it and gets an error of its own.
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return core::Fail("EOF");
  // consumed is not looked at afterwards, so nothing here objects to text that follows the first
  // JSON value.
  auto doc = json::ParsePrefix(body, consumed);
  if (!doc) return core::Fail(internal::GoSyntaxError(doc.error(), /*decoder=*/true));
  ErrorPayload payload;
  if (doc->IsNull()) return payload;
  if (!doc->IsMap())
    return core::Fail("json: cannot unmarshal " + std::string(internal::JSONKind(*doc)) +
                      " into a value of type ErrorPayload");
  const Value* meta = nullptr;
  if (auto err = ReadObject(*doc, "meta", meta, "ErrorPayload")) return core::Fail(err);
  if (meta) {
    if (auto err = ReadString(*meta, "message", payload.meta.message, "ErrorPayload.meta")) return core::Fail(err);
  }
  if (const Value* errors = doc->AsMap().Find("errors"); errors && !errors->IsNull()) {
    if (!errors->IsList())
      return core::Fail("json: cannot unmarshal " + std::string(internal::JSONKind(*errors)) +
                        " into field ErrorPayload.errors of type []ErrorDetail");
    for (const Value& e : errors->AsList()) {
      auto d = DecodeErrorDetail(e);
      if (!d) return core::Fail(d.error());
      payload.errors.push_back(std::move(*d));
    }
  }
  // Formatting waits until all entries are decoded. If the second of three is an unreadable E23,
  // unreadable names "error detail 2" and the third is still formatted. Later failures do not
  // replace the first.
  for (size_t i = 0; i < payload.errors.size(); ++i) {
    if (auto err = UpdateErrorDetail(decoder, payload.errors[i], i + 1); err && !payload.unreadable)
      payload.unreadable = err;
  }
  return payload;
}

const value::RecordType& DescribeRecord(const ErrorSource*) {
  static const value::RecordType type = value::RecordBuilder<ErrorSource>("perftest.ErrorSource")
                                            .Field("Pointer", &ErrorSource::pointer, R"(json:"pointer")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const ErrorDetail*) {
  // FormattedError has no JSON tag because it is computed by UpdateErrorDetail, not received.
  static const value::RecordType type = value::RecordBuilder<ErrorDetail>("perftest.ErrorDetail")
                                            .Field("Code", &ErrorDetail::code, R"(json:"code")")
                                            .Field("Source", &ErrorDetail::source, R"(json:"source")")
                                            .Field("Title", &ErrorDetail::title, R"(json:"title")")
                                            .Field("Detail", &ErrorDetail::detail, R"(json:"detail")")
                                            .Field("MetaRaw", &ErrorDetail::meta_raw, R"(json:"meta")")
                                            .Field("FormattedError", &ErrorDetail::formatted_error)
                                            .Build();
  return type;
}

}  // namespace veltrane::perftest

namespace platform::value {

namespace {

// Deeper than this, the Value walk writes the rest (keys sorted), which
// keeps its stack on the heap.
constexpr int kInOrderDepth = 64;

// Writes maps in their own iteration order, where WriteValue would sort the keys.
core::Status WriteInOrder(const Value& v, DataWriter& w, int depth) {
  // The top value has depth 0, so depths 0 to 64 are handled here and anything from 65 on goes to
  // WriteValue, as it does once the writer itself reports being deep.
  if (depth > kInOrderDepth || w.Deep()) return w.WriteValue(v);
  if (v.IsMap()) {
    w.BeginMap();
    for (const Map::Entry& e : v.AsMap()) {
      w.Key(e.first.view());
      // An error returns at once without closing the map, so the output written so far is
      // incomplete and should be dropped.
      if (core::Status s = WriteInOrder(e.second, w, depth + 1)) return s;
    }
    w.EndMap();
    return {};
  }
  if (v.IsList()) {
    // Unlike a map, a list has to announce its size before the first item.
    w.BeginList(v.AsList().size());
    for (const Value& x : v.AsList()) {
      w.Item();
      if (core::Status s = WriteInOrder(x, w, depth + 1)) return s;
    }
    w.EndList();
    return {};
  }
  return w.WriteValue(v);
}

}  // namespace

core::Status ValueCodec<veltrane::perftest::ReceivedJSON>::Write(const veltrane::perftest::ReceivedJSON& r,
                                                                 DataWriter& w) {
  return WriteInOrder(r.value, w, 0);
}

}  // namespace platform::value
