#include "ambrell/pkg/hjson/codec.h"

#include <algorithm>
#include <array>
#include <istream>
#include <span>
#include <streambuf>

#include "ambrell/pkg/ht/error.h"
#include "platform/core/file.h"
#include "platform/crypto/digest.h"
#include "platform/http/reader.h"
#include "platform/json/reader.h"
#include "platform/json/stream.h"
#include "platform/json/writer.h"

namespace ambrell::hjson {

namespace core = platform::core;
namespace http = platform::http;
namespace json = platform::json;
namespace value = platform::value;

const core::Error kErrExtraContent = core::New("codec: document contains extra content");

namespace {

// A response body as an input stream for the JSON decoder, read in small
// pieces as the decoder asks. A failure of the body is kept, so that it can
// be reported as itself rather than as a truncated document.
class BodyBuffer final : public std::streambuf {
 public:
  explicit BodyBuffer(http::Reader* body) : body_(body) {}
  const core::Error& error() const { return error_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (body_ == nullptr || error_) return traits_type::eof();
    auto n = body_->Read(buf_);
    if (!n) {
      error_ = n.error();
      return traits_type::eof();
    }
    if (*n == 0) return traits_type::eof();
    setg(buf_.data(), buf_.data(), buf_.data() + *n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  http::Reader* body_;
  std::array<char, 16 * 1024> buf_;
  core::Error error_;
};

// Reads the rest of a body and closes it, so the connection can be reused.
void DrainAndClose(http::Response& resp) {
  if (!resp.body) return;
  (void)http::Drain(*resp.body);
  resp.body.reset();
}

bool IsJSONSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

core::Status DecodeStream(json::Decoder& dec, std::string_view media, Target* result, const value::BindOptions& bind) {
  if (media == kNDJSON) {
    while (true) {
      auto more = dec.More();
      if (!more) return more.error();
      if (!*more) return {};
      auto v = dec.Next();
      if (!v) return v.error();
      if (auto err = json::WrapBindError(result->Append(**v, bind))) return err;
    }
  }
  if (result->IsList()) {
    auto open = dec.BeginArray();
    if (!open) return open.error();
    if (*open) {
      result->Clear();
      while (true) {
        auto more = dec.More();
        if (!more) return more.error();
        if (!*more) break;
        auto added = result->AppendNext(dec, bind);
        if (!added) return added.error();
        if (!*added) return core::New("unexpected EOF");
      }
      if (auto err = dec.EndArray()) return err;
      auto more = dec.More();
      if (!more) return more.error();
      return *more ? kErrExtraContent : core::Error();
    }
  }
  auto v = dec.Next();
  if (!v) return v.error();
  // An empty body is the reader's own failure on empty input.
  if (!*v) return json::Parse("").error();
  if (auto err = json::WrapBindError(result->Set(**v, bind))) return err;
  auto more = dec.More();
  if (!more) return more.error();
  return *more ? kErrExtraContent : core::Error();
}

// Decodes the whole text of a JSON document into result.
core::Status DecodeDocument(std::string text, Target* result, const json::DecodeOptions& o) {
  // Bound straight from the text: an object or array that binds is the
  // stream decoder's result too, and what follows it is judged as the
  // decoder judges it (white space and closing brackets end it); anything
  // else goes the decoder's way over the same text, so that every failure
  // reads as before.
  std::string_view rest(text);
  while (!rest.empty() && IsJSONSpace(rest.front())) rest.remove_prefix(1);
  size_t consumed = 0;
  if (!rest.empty() && (rest.front() == '{' || rest.front() == '[') && result->SetText(rest, consumed, o)) {
    rest.remove_prefix(consumed);
    while (!rest.empty() && IsJSONSpace(rest.front())) rest.remove_prefix(1);
    return rest.empty() || rest.front() == ']' || rest.front() == '}' ? core::Status() : kErrExtraContent;
  }
  http::BytesReader bytes(std::move(text));
  BodyBuffer buffer(&bytes);
  std::istream in(&buffer);
  json::Decoder dec(in, o.read);
  return DecodeStream(dec, "", result, o.bind);
}

}  // namespace

core::Result<std::string> Codec::Encode(const value::Value& v) const {
  std::string out;
  json::WriteOptions opts{.escape_html = escape_html, .prefix = indent_prefix, .indent = indent_value};
  if (auto err = json::Append(out, v, opts)) return core::Fail(err);
  out += '\n';
  return out;
}

core::Result<http::Request> Codec::NewRequestWithContext(const core::Context& ctx, std::string_view method,
                                                         std::string_view url, const value::Value* body) const {
  std::string text;
  if (body != nullptr) {
    auto encoded = Encode(*body);
    if (!encoded) return core::Fail(encoded.error());
    text = std::move(*encoded);
  }
  auto req = http::NewRequest(ctx, method, url);
  if (!req) return req;
  req->header.Set("Accept", ContentType());
  if (body != nullptr) {
    req->SetBody(std::move(text));
    req->header.Set("Content-Type", ContentType());
  }
  return req;
}

namespace {

// The rest of an answer too large to read is not drained either: the body
// is dropped with its connection.
core::Error TooLarge(http::Response& resp) {
  resp.body.reset();
  return core::New("read " + resp.request.url.Redacted() + ": answer larger than " +
                   std::to_string(platform::core::kMaxReadWhole >> 20) + " MiB, too large to read whole");
}

}  // namespace

core::Status Codec::Unmarshal(http::Response* resp, Target* result) const {
  if (resp == nullptr) return {};
  if (resp->status_code < 200 || resp->status_code > 299) return ht::UnmarshalError(*resp);
  // Whatever the outcome, the rest of the body is read and the body closed.
  struct Closer {
    http::Response& resp;
    ~Closer() { DrainAndClose(resp); }
  } closer{*resp};
  if (result == nullptr || resp->status_code == 204) return {};

  std::string media;
  if (std::string_view ct = resp->header.Get("Content-Type"); !ct.empty()) {
    // Faulty parameters do not hide the type itself.
    auto parsed = ht::ParseMediaType(ct.substr(0, ct.find(';')));
    if (parsed) media = *parsed;
  }
  if (!media.empty() && media.find("json") == std::string::npos) {
    return core::MakeError<UnsupportedContentTypeError>(media);
  }
  json::ReadOptions read;
  read.numbers = (result->Dynamic() && !use_number) ? json::NumberMode::kFloat64 : json::NumberMode::kExact;
  value::BindOptions bind{.disallow_unknown_fields = strict};

  if (media != kNDJSON && !result->IsList() && resp->body) {
    // A document is bound once it is whole, so it is read whole first: up
    // to the bound of every whole read, so that an answer without end (or
    // one past any page the service sends) is refused rather than held.
    if (resp->content_length > static_cast<int64_t>(platform::core::kMaxReadWhole)) return TooLarge(*resp);
    auto text = http::ReadAll(*resp->body, platform::core::kMaxReadWhole, resp->content_length);
    if (!text && text.error().Message().starts_with("body exceeds ")) return TooLarge(*resp);
    if (!text) return text.error();
    return DecodeDocument(std::move(*text), result, json::DecodeOptions{read, bind});
  }

  BodyBuffer buffer(resp->body.get());
  std::istream in(&buffer);
  json::Decoder dec(in, read);
  core::Status err = DecodeStream(dec, media, result, bind);
  // A body that failed while it was read is reported as that failure.
  if (buffer.error()) return buffer.error();
  return err;
}

core::Result<std::string> Codec::Etag(const value::Value& v) const {
  auto encoded = Encode(v);
  if (!encoded) return encoded;
  auto digest = platform::crypto::Sha1(*encoded);
  if (!digest) return digest;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest->size() * 2);
  for (unsigned char c : *digest) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace ambrell::hjson
