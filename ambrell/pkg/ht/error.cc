/*
 * Builds an error value from a failed HTTP response and works out the media type of its body.
 * UnmarshalError drains the body and passes it to UnmarshalErrorBuffered, which first sets the
 * message from the status text and then lets the body replace it. ErrorBodyMediaType decides how
 * the body is read: plain text and JSON go to UnmarshalText and UnmarshalJSON, while other types
 * leave the status text in place. It takes the type from the header or, without one, from the
 * bytes through DetectContentType, and ParseMediaType cuts the parameters off.
 */
#include "ambrell/pkg/ht/error.h"

#include <array>
#include <cstdint>

#include "platform/core/ascii.h"
#include "platform/core/strings.h"
#include "platform/http/reader.h"
#include "platform/http/retry_after.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace ambrell::ht {

namespace core = platform::core;
namespace http = platform::http;
namespace value = platform::value;

namespace {

bool IsTokenChar(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

// Whether the recorded request carries a URL at all.
bool HasURL(const platform::url::URL& u) {
  return !u.scheme.empty() || !u.host.empty() || !u.path.empty() || !u.opaque.empty();
}

}  // namespace

std::vector<core::Error> Error::Unwrap() const {
  if (!wrapped_) return {};
  return {wrapped_};
}

// The clock is read on each call, so for a date the delay shrinks as time passes.
std::optional<std::chrono::nanoseconds> Error::RetryAfter() const {
  return platform::http::RetryAfterDelay(header_.Get("Retry-After"), platform::core::Now());
}

std::string Error::MarshalJSON() const {
  std::string out = "{\"error\":";
  platform::json::AppendString(out, message_);
  out += '}';
  return out;
}

core::Status Error::UnmarshalJSON(std::string_view body) {
  auto doc = platform::json::Parse(body);
  if (!doc) return doc.error();
  if (doc->IsNull()) return {};
  if (!doc->IsMap()) {
    return core::New("json: cannot unmarshal " +
                     std::string(doc->IsList()     ? "array"
                                 : doc->IsString() ? "string"
                                 : doc->IsBool()   ? "bool"
                                                   : "number") +
                     " into Go value of type map[string]interface {}");
  }
  // The order of this list decides, not the order in the body: {"reason":"r","message":"m"} gives
  // "m". A value that is not a string is passed over, so {"status":400} changes nothing and is no
  // failure.
  for (std::string_view key : {"error_description", "error", "message", "failure_reason", "reason", "status"}) {
    const value::Value* v = doc->AsMap().Find(key);
    if (v != nullptr && v->IsString()) {
      message_ = std::string(v->AsString());
      break;
    }
  }
  return {};
}

void Error::UnmarshalText(std::string_view text) { message_ = std::string(platform::core::TrimAsciiSpace(text)); }

void Error::MarshalLogObject(platform::log::Fields& f) const {
  f.Str("error", message_);
  f.AnErr("wrapped", wrapped_);
  f.Int("status", status_code_);
  if (request_url_) f.Str("requestURL", request_url_->String());
}

core::Error UnmarshalError(http::Response& resp) {
  std::string body;
  if (resp.body) {
    std::array<char, 16 * 1024> buf;
    for (;;) {
      auto n = resp.body->Read(buf);
      if (!n || *n == 0) break;
      body.append(buf.data(), *n);
    }
    // A second call on the same response finds no body and builds the error from the status line
    // and headers alone.
    resp.body.reset();
  }
  return UnmarshalErrorBuffered(resp, body);
}

core::Error UnmarshalErrorBuffered(const http::Response& resp, std::string_view body) {
  auto err = std::make_shared<Error>();
  err->set_status_code(resp.status_code);
  std::string_view status = resp.status;
  std::string prefix = std::to_string(resp.status_code) + " ";
  if (status.starts_with(prefix)) status.remove_prefix(prefix.size());
  err->set_message(std::string(status));
  if (std::string_view retry = resp.header.Get("Retry-After"); !retry.empty()) {
    err->mutable_header().Set("Retry-After", std::string(retry));
  }
  if (HasURL(resp.request.url)) err->set_request_url(resp.request.url);
  if (!body.empty()) {
    std::string type = ErrorBodyMediaType(resp.header, body);
    if (type == "text/plain") {
      err->mutable_header().Set("Content-Type", "text/plain");
      err->UnmarshalText(body);
    } else if (type == "application/json") {
      err->mutable_header().Set("Content-Type", "application/json");
      // A status that tests true carries a failure. A body of [1,2] sent as JSON ends up here: the
      // fixed message replaces the status text and the reason stays reachable as the cause.
      if (core::Status st = err->UnmarshalJSON(body)) {
        err->set_message("Failed to unmarshal JSON error response");
        err->set_wrapped(st);
      }
    }
  }
  return core::Error(std::move(err));
}

bool Is(const core::Error& err, int status) {
  std::optional<int> code = core::StatusCode(err);
  return code && *code == status;
}

std::string ErrorBodyMediaType(const http::Header& header, std::string_view body) {
  std::string type(header.Get("Content-Type"));
  if (type.empty()) {
    std::string_view trimmed = platform::core::TrimAsciiSpace(body);
    // Just the outer braces are looked at, so {broken} is taken for JSON and fails later in
    // UnmarshalJSON. A list such as [1,2] is not caught here and is sniffed as plain text.
    if (trimmed.size() >= 2 && trimmed.front() == '{' && trimmed.back() == '}') {
      type = "application/json";
    } else {
      type = DetectContentType(body);
    }
  }
  auto parsed = ParseMediaType(type);
  return parsed ? *parsed : type;
}

core::Result<std::string> ParseMediaType(std::string_view value) {
  size_t semi = value.find(';');
  std::string_view base = platform::core::TrimAsciiSpace(value.substr(0, semi));
  std::string type = core::ToLowerAscii(base);
  size_t slash = type.find('/');
  // When there is no slash, substr takes the whole string, so a bare "json" passes, while "/json"
  // fails because its major part is empty.
  std::string_view major = std::string_view(type).substr(0, slash);
  if (!IsToken(major)) return core::Fail("mime: no media type");
  if (slash != std::string::npos && !IsToken(std::string_view(type).substr(slash + 1))) {
    return core::Fail("mime: expected token after slash");
  }
  // Parameters must be well formed even though only the type is kept.
  std::string_view rest = semi == std::string_view::npos ? std::string_view() : value.substr(semi);
  while (!(rest = platform::core::TrimAsciiSpace(rest)).empty()) {
    if (rest.front() != ';') return core::Fail("mime: invalid media parameter");
    rest = platform::core::TrimAsciiSpace(rest.substr(1));
    if (rest.empty()) break;
    size_t eq = rest.find('=');
    if (eq == std::string_view::npos || !IsToken(platform::core::TrimAsciiSpace(rest.substr(0, eq)))) {
      return core::Fail("mime: invalid media parameter");
    }
    rest = platform::core::TrimAsciiSpace(rest.substr(eq + 1));
    if (!rest.empty() && rest.front() == '"') {
      size_t i = 1;
      for (; i < rest.size() && rest[i] != '"'; ++i) {
        // The character after a backslash is skipped so that an escaped quote does not end the
        // value. A trailing backslash can push i past the end, hence the >= below.
        if (rest[i] == '\\') ++i;
      }
      if (i >= rest.size()) return core::Fail("mime: invalid media parameter");
      rest.remove_prefix(i + 1);
    } else {
      size_t i = 0;
      while (i < rest.size() && IsTokenChar(rest[i])) ++i;
      if (i == 0) return core::Fail("mime: invalid media parameter");
      rest.remove_prefix(i);
    }
  }
  return type;
}

namespace {

// An HTML tag a document may open with, matched ignoring case and followed
// by a blank or '>'.
constexpr std::array<std::string_view, 17> kHTMLTags = {
    "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
    "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};

struct Magic {
  std::string_view prefix;
  std::string_view type;
};

// Compared in order with the start of the data. The Ogg entry states its length because a view
// made from the bare literal would stop at the zero byte.
constexpr std::array<Magic, 14> kMagic = {{
    {"%PDF-", "application/pdf"},
    {"%!PS-Adobe-", "application/postscript"},
    {"\xFE\xFF", "text/plain; charset=utf-16be"},
    {"\xFF\xFE", "text/plain; charset=utf-16le"},
    {"\xEF\xBB\xBF", "text/plain; charset=utf-8"},
    {"GIF87a", "image/gif"},
    {"GIF89a", "image/gif"},
    {"\x89PNG\r\n\x1A\n", "image/png"},
    {"\xFF\xD8\xFF", "image/jpeg"},
    {"BM", "image/bmp"},
    {std::string_view("OggS\x00", 5), "application/ogg"},
    {"\x1F\x8B\x08", "application/x-gzip"},
    {"PK\x03\x04", "application/zip"},
    {"\x1A\x45\xDF\xA3", "video/webm"},
}};

bool MatchesTag(std::string_view data, std::string_view tag) {
  if (data.size() < tag.size() + 1) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    char c = data[i];
    // Clearing bit 0x20 upper-cases a letter, 'h' 0x68 to 'H' 0x48. It is done only where the tag
    // has a letter, since it would turn '<' 0x3C into 0x1C.
    if (tag[i] >= 'A' && tag[i] <= 'Z') c = static_cast<char>(c & 0xDF);
    if (c != tag[i]) return false;
  }
  char next = data[tag.size()];
  return next == ' ' || next == '>';
}

}  // namespace

std::string DetectContentType(std::string_view data) {
  data = data.substr(0, 512);
  size_t ws = data.find_first_not_of("\t\n\x0C\r ");
  std::string_view lead = ws == std::string_view::npos ? std::string_view() : data.substr(ws);
  for (std::string_view tag : kHTMLTags) {
    if (MatchesTag(lead, tag)) return "text/html; charset=utf-8";
  }
  if (lead.starts_with("<?xml")) return "text/xml; charset=utf-8";
  // Tags and the XML mark are sought after leading white space, but these prefixes must start at
  // the first byte: " %PDF-" ends up as plain text.
  for (const Magic& m : kMagic) {
    if (data.starts_with(m.prefix)) return std::string(m.type);
  }
  for (char ch : data) {
    auto b = static_cast<unsigned char>(ch);
    // Tab, line feed, form feed, carriage return and escape (0x1B) are the control bytes that
    // still count as text. Empty data also falls through to plain text.
    if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F)) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

}  // namespace ambrell::ht
