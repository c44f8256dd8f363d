/*
 * Turns a response into HTTP/1.x bytes and back, and converts times to and from HTTP's date
 * format. ReadResponse consumes its input from the front: the status line, then header lines up to
 * the empty one, and what remains is the body, cut by the first length rule that applies. Writing
 * and reading share the test for statuses that carry no body. The body is copied out of the input,
 * so the response does not depend on the caller's bytes.
 */
#include "platform/http/wire.h"

#include <charconv>

#include <fmt/format.h>

#include "platform/core/ascii.h"
#include "platform/core/strings.h"

namespace platform::http {
namespace {

bool BodyAllowed(int status) { return !(status >= 100 && status < 200) && status != 204 && status != 304; }

// Compares whole list items without regard to case: "Close" is found in "keep-alive, Close", but
// "close" is not found in "closed".
bool HasToken(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = core::TrimBlanks(list.substr(0, comma));
    if (core::EqualFoldAscii(item, token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// The next CRLF- (or LF-) terminated line of in, without its ending.
bool NextLine(std::string_view& in, std::string_view& line) {
  size_t lf = in.find('\n');
  // Without a newline, in and line are left untouched, and the caller treats the input as cut
  // short.
  if (lf == std::string_view::npos) return false;
  line = in.substr(0, lf);
  if (line.ends_with('\r')) line.remove_suffix(1);
  in.remove_prefix(lf + 1);
  return true;
}

core::Result<std::string> Dechunk(std::string_view in) {
  std::string out;
  std::string_view line;
  for (;;) {
    if (!NextLine(in, line)) return core::Fail("unexpected EOF");
    // A chunk extension after ';' is ignored, so "A;x=1" gives size 10.
    std::string_view size_text = line.substr(0, line.find(';'));
    size_text = core::TrimBlanks(size_text);
    uint64_t size = 0;
    auto [end, ec] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size, 16);
    // from_chars stops at the first character that is not a hex digit, so end must also reach the
    // end of the text: "3g" parses as 3 but is refused here.
    if (ec != std::errc() || end != size_text.data() + size_text.size()) {
      return core::Fail("malformed chunked encoding");
    }
    if (size == 0) return out;  // trailers, if any, are dropped
    if (in.size() < size) return core::Fail("unexpected EOF");
    out.append(in.substr(0, size));
    in.remove_prefix(size);
    // The data must be followed directly by a line ending. A size smaller than the real data
    // leaves characters on this line and fails.
    if (!NextLine(in, line) || !line.empty()) return core::Fail("malformed chunked encoding");
  }
}

}  // namespace

std::string WriteResponse(const Response& head, std::string_view body) {
  std::string out;
  out.reserve(256 + body.size());
  std::string_view text = head.status;
  std::string code = fmt::format("{:03}", head.status_code);
  // status may already begin with the code, as in "200 OK"; removing it keeps the code from being
  // written twice.
  if (text.starts_with(code)) text.remove_prefix(code.size());
  text = core::TrimBlanks(text);
  // Declared out here because text only views it and is still needed when the status line is
  // written.
  std::string fallback;
  if (text.empty()) {
    text = StatusText(head.status_code);
    if (text.empty()) {
      fallback = fmt::format("status code {}", head.status_code);
      text = fallback;
    }
  }
  out += fmt::format("HTTP/{}.{} {} {}\r\n", head.proto_major, head.proto_minor, code, text);
  bool allowed = BodyAllowed(head.status_code);
  if (head.content_length < 0 && allowed && !HasToken(head.header.Get("Connection"), "close")) {
    out += "Connection: close\r\n";
  }
  // A zero length is announced only where a body is allowed, so a 304 with length 0 gets no
  // Content-Length, while a positive length is written for any status.
  if (head.content_length > 0 || (head.content_length == 0 && allowed)) {
    out += fmt::format("Content-Length: {}\r\n", head.content_length);
  }
  // These fields are dropped from a copy because the length comes from content_length and the body
  // is written without chunking.
  Header rest = head.header;
  rest.Del("Content-Length");
  rest.Del("Transfer-Encoding");
  rest.Del("Trailer");
  rest.Write(out);
  out += "\r\n";
  out += body;
  return out;
}

core::Result<Response> ReadResponse(std::string_view in, const Request& req) {
  std::string_view line;
  if (!NextLine(in, line)) return core::Fail("malformed HTTP response: no status line");
  Response resp;
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos || !line.starts_with("HTTP/")) {
    return core::Fail(fmt::format("malformed HTTP response \"{}\"", line));
  }
  resp.proto = std::string(line.substr(0, sp));
  std::string_view version = std::string_view(resp.proto).substr(5);
  size_t dot = version.find('.');
  if (dot == std::string_view::npos ||
      std::from_chars(version.data(), version.data() + dot, resp.proto_major).ec != std::errc() ||
      std::from_chars(version.data() + dot + 1, version.data() + version.size(), resp.proto_minor).ec != std::errc()) {
    return core::Fail(fmt::format("malformed HTTP version \"{}\"", resp.proto));
  }
  resp.status = std::string(core::TrimBlanks(line.substr(sp + 1)));
  std::string_view code = std::string_view(resp.status).substr(0, 3);
  auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), resp.status_code);
  // The code must be exactly three characters, all consumed: "2x0" stops at the x. The lower bound
  // also refuses "-12", which from_chars would accept.
  if (code.size() != 3 || ec != std::errc() || end != code.data() + 3 || resp.status_code < 100) {
    return core::Fail(fmt::format("malformed HTTP status code \"{}\"", code));
  }
  for (;;) {
    if (!NextLine(in, line)) return core::Fail("unexpected EOF");
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      return core::Fail(fmt::format("malformed MIME header line: {}", line));
    }
    resp.header.Add(line.substr(0, colon), std::string(core::TrimBlanks(line.substr(colon + 1))));
  }

  std::string body;
  // The order of these branches matters: a bodiless answer ignores whatever follows the header,
  // and chunked coding takes precedence over Content-Length.
  bool no_body = req.method == "HEAD" || !BodyAllowed(resp.status_code);
  if (no_body) {
    resp.content_length = 0;
    if (req.method == "HEAD") {
      // A HEAD answer keeps the announced length although its body is empty; a missing or
      // unreadable one stays -1.
      resp.content_length = -1;
      std::string_view v = core::TrimBlanks(resp.header.Get("Content-Length"));
      int64_t n = -1;
      if (!v.empty() && std::from_chars(v.data(), v.data() + v.size(), n).ec == std::errc()) resp.content_length = n;
    }
  } else if (HasToken(resp.header.Get("Transfer-Encoding"), "chunked")) {
    auto decoded = Dechunk(in);
    if (!decoded) return core::Fail(decoded.error());
    body = std::move(*decoded);
    // The body is already decoded, so leaving this field in place would describe it wrongly.
    resp.header.Del("Transfer-Encoding");
    resp.content_length = -1;
  } else if (resp.header.Has("Content-Length")) {
    std::string_view v = core::TrimBlanks(resp.header.Get("Content-Length"));
    uint64_t n = 0;
    // Parsing into an unsigned type refuses "-1", since from_chars then accepts no minus sign.
    auto [e, err] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (err != std::errc() || e != v.data() + v.size()) return core::Fail(fmt::format("bad Content-Length \"{}\"", v));
    if (in.size() < n) return core::Fail("unexpected EOF");
    body = std::string(in.substr(0, n));
    resp.content_length = static_cast<int64_t>(n);
  } else {
    body = std::string(in);
    resp.content_length = -1;
  }
  resp.body = std::make_unique<BytesReader>(std::move(body));
  resp.request = req;
  return resp;
}

// The layout ends in a fixed GMT, so t has to be converted to UTC first.
std::string HttpDate(const core::Time& t) { return t.UTC().Format("Mon, 02 Jan 2006 15:04:05 GMT"); }

core::Result<core::Time> ParseHttpDate(std::string_view text) {
  core::Error first;
  for (std::string_view layout : {std::string_view("Mon, 02 Jan 2006 15:04:05 GMT"), core::kRFC850, core::kANSIC}) {
    auto t = core::Parse(layout, text);
    if (t) return *t;
    // When no layout fits, the error reported is the one from the first layout, HTTP's preferred
    // form.
    if (!first) first = t.error();
  }
  return core::Fail(first);
}

}  // namespace platform::http
