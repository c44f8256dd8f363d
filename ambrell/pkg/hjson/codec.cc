#include "ambrell/pkg/hjson/codec.h"

#include <array>

#include "ambrell/pkg/ht/error.h"
#include "platform/crypto/digest.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace ambrell::hjson {

namespace core = platform::core;
namespace http = platform::http;
namespace json = platform::json;
namespace value = platform::value;

const core::Error kErrExtraContent = core::New("codec: document contains extra content");

namespace {

size_t SkipSpace(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  return i;
}

bool AtEnd(std::string_view s, size_t i) { return i >= s.size() || s[i] == ']' || s[i] == '}'; }

// Reads the rest of a body and closes it, so the connection can be reused.
std::string Drain(http::Response& resp) {
  std::string body;
  if (!resp.body) return body;
  std::array<char, 16 * 1024> buf;
  for (;;) {
    auto n = resp.body->Read(buf);
    if (!n || *n == 0) break;
    body.append(buf.data(), *n);
  }
  resp.body.reset();
  return body;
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

core::Status Codec::Unmarshal(http::Response* resp, Target* result) const {
  if (resp == nullptr) return {};
  if (resp->status_code < 200 || resp->status_code > 299) return ht::UnmarshalError(*resp);
  std::string body = Drain(*resp);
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

  std::string_view text = body;
  if (media == kNDJSON) {
    size_t pos = SkipSpace(text, 0);
    while (!AtEnd(text, pos)) {
      size_t consumed = 0;
      auto v = json::ParsePrefix(text.substr(pos), consumed, read);
      if (!v) return v.error();
      if (auto err = json::WrapBindError(result->Append(*v, bind))) return err;
      pos = SkipSpace(text, pos + consumed);
    }
    return {};
  }
  size_t consumed = 0;
  auto v = json::ParsePrefix(text, consumed, read);
  if (!v) return v.error();
  if (auto err = json::WrapBindError(result->Set(*v, bind))) return err;
  if (!AtEnd(text, SkipSpace(text, consumed))) return kErrExtraContent;
  return {};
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
