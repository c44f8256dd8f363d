/*
 * Binds the body of a server request to a target and writes a value as a response. DecodeRequest
 * checks size, media type, emptiness, syntax, binding and trailing text in that order, so the
 * first check to fail decides the status. It hands the raw failure to DecodingError, which maps it
 * to a code and a message. EncodeResponse goes the other way and returns an encoder failure
 * unmapped.
 */
#include "ambrell/pkg/hjson/server_codec.h"

#include "ambrell/pkg/ht/error.h"
#include "platform/core/format.h"
#include "platform/core/strconv.h"
#include "platform/core/time.h"
#include "platform/json/reader.h"
#include "platform/value/record.h"

namespace ambrell::hjson {

namespace core = platform::core;
namespace http = platform::http;
namespace json = platform::json;
namespace value = platform::value;

const core::Error kErrBodyTooLarge = core::New("http: request body too large");

namespace {

const core::Error kErrNoContent = core::New("empty request body");

// The cause is attached while the concrete type is still at hand, before the pointer is moved into
// a core::Error.
core::Error Status(int code, std::string message, core::Error cause) {
  auto e = std::make_shared<ht::Error>(std::move(message), code);
  e->set_wrapped(std::move(cause));
  return core::Error(std::move(e));
}

}  // namespace

// The first kind that matches wins. No error stays no error, and a kind not listed here comes back
// unchanged, without a status from this function.
core::Error DecodingError(const core::Error& err) {
  if (!err) return err;
  if (const auto* syntax = core::As<json::SyntaxError>(err)) {
    // Input that stops early is a syntax error too, so it is told apart by its text before the
    // general case reports a position.
    if (syntax->text() == "unexpected end of JSON input") return Status(400, "Received partial content", err);
    return Status(400, core::Sprintf("Invalid JSON at position %d", static_cast<int64_t>(syntax->offset())), err);
  }
  if (const auto* bind = core::As<value::BindError>(err)) {
    // The binder does not know where in the text the value stood.
    return Status(422, core::Sprintf("Invalid JSON for field %q at position %d", bind->field(), 0), err);
  }
  if (const auto* number = core::As<core::NumError>(err)) {
    return Status(422, core::Sprintf("Invalid JSON, could not parse %q", number->num()), err);
  }
  if (const auto* time = core::As<core::TimeParseError>(err)) {
    return Status(422, core::Sprintf("Invalid JSON, could not parse time %q", time->value()), err);
  }
  if (core::Is(err, kErrNoContent)) return Status(400, "Received no content", err);
  if (core::Is(err, kErrBodyTooLarge)) return Status(413, "Received excessive content", err);
  if (const auto* unknown = core::As<value::UnknownFieldError>(err)) {
    return Status(422, core::Sprintf("Invalid JSON, unknown field %q", unknown->key()), err);
  }
  if (core::Is(err, kErrExtraContent)) return Status(400, "Received extra content", err);
  if (const auto* media = core::As<UnsupportedContentTypeError>(err)) {
    return Status(415, core::Sprintf("Unsupported media type %q", media->media_type()), core::Error());
  }
  return err;
}

core::Status DecodeRequest(const Codec& codec, const http::ServerRequest& req, Target& target) {
  // A negative limit becomes 0, which still lets an empty body through to be answered as 400
  // rather than 413.
  int64_t limit = codec.max_body_bytes == 0 ? 10 << 20 : codec.max_body_bytes < 0 ? 0 : codec.max_body_bytes;
  if (static_cast<int64_t>(req.body.size()) > limit) return DecodingError(kErrBodyTooLarge);
  std::string media;
  if (std::string_view ct = req.header.Get("Content-Type"); !ct.empty()) {
    if (auto parsed = ht::ParseMediaType(ct.substr(0, ct.find(';')))) media = *parsed;
  }
  // A missing or unparsable type leaves media empty and is taken as JSON. A substring match also
  // admits types such as application/problem+json.
  if (!media.empty() && media.find("json") == std::string::npos) {
    return DecodingError(core::MakeError<UnsupportedContentTypeError>(media));
  }
  std::string_view text = req.body;
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return DecodingError(kErrNoContent);
  json::ReadOptions read;
  read.numbers = (target.Dynamic() && !codec.use_number) ? json::NumberMode::kFloat64 : json::NumberMode::kExact;
  size_t consumed = 0;
  auto v = json::ParsePrefix(text, consumed, read);
  if (!v) return DecodingError(v.error());
  // Binding comes before the check for trailing text, so the target may already be filled when
  // extra content is reported.
  if (auto err = target.Set(*v, {.disallow_unknown_fields = codec.strict})) return DecodingError(err);
  // For {"name":"a"} {} the first value ends at 12 and the next text is the brace at 13, which is
  // extra content. A closing bracket there is let pass, as in the response decoder.
  size_t pos = text.find_first_not_of(" \t\r\n", consumed);
  if (pos != std::string_view::npos && text[pos] != ']' && text[pos] != '}') return DecodingError(kErrExtraContent);
  return {};
}

core::Status EncodeResponse(const Codec& codec, http::ServerResponse& resp, const http::ServerRequest& req,
                            const value::Value* v) {
  if (v == nullptr) {
    resp.status = 204;
    return {};
  }
  if (!resp.header.Has("Content-Type")) resp.header.Set("Content-Type", codec.ContentType());
  // HEAD gets the same Content-Type but skips encoding, so a value that cannot be encoded does not
  // fail here.
  if (req.method == "HEAD") {
    resp.status = 200;
    return {};
  }
  auto text = codec.Encode(*v);
  if (!text) return text.error();
  resp.body = std::move(*text);
  return {};
}

}  // namespace ambrell::hjson
