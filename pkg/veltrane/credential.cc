/*
 * Converts a credential to its printed forms and back, and decodes the claims of its token.
 * JSONValue chooses what is shown, and MarshalJSON, MarshalYAML and the record's marshal hook all
 * build on it, so a change there reaches each of them. ReadMapping is the way in: it walks the
 * mapping's keys and hands the members to DecodeText and DecodeExpiry. ExtractClaims stores its
 * result in claims_, which JSONValue then shows in place of the kinds, unless Redact was called.
 */
#include "pkg/veltrane/credential.h"

#include <chrono>
#include <vector>

#include "ambrell/pkg/formatting/plain_yaml_encoder.h"
#include "platform/core/base_encoding.h"
#include "platform/core/format.h"
#include "platform/core/time.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/value/format.h"
#include "platform/yaml/convert.h"

namespace veltrane {

namespace core = platform::core;
namespace value = platform::value;
using value::Value;

namespace {

// The token kind's JSON members in their printed order.
struct TokenJSON {
  std::string access_token;
  std::string token_type;
  std::string refresh_token;
  // Holds finished text from ExpiryText, so it is not empty even without an expiry, which is
  // written as "0".
  std::string expiry;
};

const value::RecordType& DescribeRecord(const TokenJSON*) {
  // Built once, on the first call, and kept for the life of the program, so the returned reference
  // stays valid. The pointer parameter only selects the overload.
  static const value::RecordType type =
      value::RecordBuilder<TokenJSON>("veltrane.TokenCredential")
          .Field("AccessToken", &TokenJSON::access_token, R"(json:"access_token")")
          .Field("TokenType", &TokenJSON::token_type, R"(json:"token_type,omitempty")")
          .Field("RefreshToken", &TokenJSON::refresh_token, R"(json:"refresh_token,omitempty")")
          .Field("Expiry", &TokenJSON::expiry, R"(json:"expiry")")
          .Build();
  return type;
}

std::string_view KindText(const Value& v) {
  switch (v.kind()) {
    case value::Kind::kList: return "a list";
    case value::Kind::kMap: return "a mapping";
    case value::Kind::kRecord: return "a record";
    default: return "a non-text value";
  }
}

// A text member the way YAML decodes scalars into a string: any scalar
// gives its text, null gives the empty text, collections are refused.
core::Status DecodeText(const value::Map& m, std::string_view key, std::string& out) {
  const Value* v = m.Find(key);
  // An absent key leaves out untouched, while null clears it. Reading {client_id: c} over a filled
  // credential therefore keeps the old client_secret.
  if (v == nullptr) return {};
  if (v->IsNull()) {
    out.clear();
    return {};
  }
  if (v->IsString() || v->IsNumberText()) {
    out = v->AsString();
    return {};
  }
  if (v->IsBool()) {
    out = v->AsBool() ? "true" : "false";
    return {};
  }
  if (v->IsInt() || v->IsUint() || v->IsFloat()) {
    out = value::SprintfValues("%v", {v, 1});
    return {};
  }
  return core::Errorf("credential: cannot decode %s from %s", std::string(key), std::string(KindText(*v)));
}

core::Status DecodeExpiry(const value::Map& m, value::TimeValue& out) {
  const Value* v = m.Find("expiry");
  if (v == nullptr) return {};
  if (v->IsNull()) {
    out = {};
    return {};
  }
  if (v->IsTime()) {
    out = v->AsTime();
    return {};
  }
  // Zero is the one number accepted: 1700000000 is refused, not taken as Unix seconds.
  if (auto n = v->ToInt64(); n && *n == 0) {
    out = {};
    return {};
  }
  if (v->IsString()) {
    std::string_view text = v->AsString();
    // The text ExpiryText writes for the zero time, so a saved credential without expiry reads
    // back as one.
    if (text == "0") {
      out = {};
      return {};
    }
    if (auto t = value::ParseRfc3339(text)) {
      out = *t;
      return {};
    }
    return core::Errorf("credential: invalid expiry %q: want RFC 3339 time or \"0\"", std::string(text));
  }
  return core::Errorf("credential: invalid expiry: want RFC 3339 time or \"0\", found %s", std::string(KindText(*v)));
}

core::Result<Value> DecodeSegment(std::string_view segment, std::string_view what) {
  auto bytes = core::Base64Encoding::RawURL().Decode(segment);
  if (!bytes) return core::Fail(core::Errorf("jwt: invalid %s encoding: %w", std::string(what), bytes.error()));
  auto doc = platform::json::Parse(*bytes);
  if (!doc) return core::Fail(core::Errorf("jwt: invalid %s: %w", std::string(what), doc.error()));
  // ExtractClaims calls AsMap() on the header with no check of its own, so JSON that is not an
  // object, such as [1], has to stop here.
  if (!doc->IsMap()) return core::Fail(core::Errorf("jwt: invalid %s: not a JSON object", std::string(what)));
  return doc;
}

}  // namespace

ambrell::oauth2::Token TokenCredential::ToToken() const {
  ambrell::oauth2::Token t;
  t.access_token = access_token;
  t.token_type = token_type;
  t.refresh_token = refresh_token;
  if (Expires()) {
    t.expiry =
        ambrell::oauth2::SystemClock::time_point(std::chrono::duration_cast<ambrell::oauth2::SystemClock::duration>(
            std::chrono::seconds(expiry.unix_seconds) + std::chrono::nanoseconds(expiry.nanos)));
  }
  return t;
}

TokenCredential TokenCredential::FromToken(const ambrell::oauth2::Token& token) {
  TokenCredential c;
  c.access_token = token.access_token;
  c.token_type = token.token_type;
  c.refresh_token = token.refresh_token;
  if (token.Expires()) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(token.expiry.time_since_epoch()).count();
    // A token's expiry is a point on the local clock (now plus its
    // lifetime), so it is kept, and written, in the local zone.
    c.expiry = value::FromCoreTime(core::Time::Unix(0, ns));
  }
  return c;
}

std::string ExpiryText(const value::TimeValue& t) {
  if (t == value::TimeValue{}) return "0";
  // The fraction is cut, not rounded: 12:30:00.75 becomes 12:30:00. The zero test comes first, on
  // the full value.
  value::TimeValue whole = t;
  whole.nanos = 0;
  return value::FormatRfc3339(whole);
}

Value TokenCredentialJSON(const TokenCredential& t) {
  // Own wraps a record, so the members print in TokenJSON's order; a map would come out sorted,
  // with expiry second.
  return value::Own(TokenJSON{t.access_token, t.token_type, t.refresh_token, ExpiryText(t.expiry)});
}

// Splits the token at its dots and decodes header, claims and signature in turn. claims_ is
// assigned only after all three have passed, so an error leaves the earlier claims in place.
core::Status Credential::ExtractClaims() {
  const std::string& token = static_credential.Available() ? static_credential.token : token_credential.access_token;
  // Having no token is not an error; claims_ keeps what it had, and client credentials do not
  // count here.
  if (token.empty()) return {};
  std::vector<std::string_view> parts;
  std::string_view rest = token;
  while (true) {
    size_t dot = rest.find('.');
    // When no dot is left, substr takes the rest. Empty parts count: a..b gives three parts and
    // a.b two.
    parts.push_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (parts.size() != 3) return core::New("jwt: compact serialization must have three parts");
  auto header = DecodeSegment(parts[0], "header");
  if (!header) return header.error();
  const Value* alg = header->AsMap().Find("alg");
  if (alg == nullptr || !alg->IsString() || alg->AsString() != "RS256") {
    std::string named = alg && alg->IsString() ? std::string(alg->AsString()) : std::string();
    return core::Errorf("jwt: unexpected signature algorithm %q; expected RS256", named);
  }
  auto payload = DecodeSegment(parts[1], "claims");
  if (!payload) return payload.error();
  // Only the encoding is checked; the decoded signature is not compared with anything.
  if (auto sig = core::Base64Encoding::RawURL().Decode(parts[2]); !sig) {
    return core::Errorf("jwt: invalid signature encoding: %w", sig.error());
  }
  claims_ = std::move(*payload);
  return {};
}

Value Credential::JSONValue() const {
  // Tested before the claims, so that a redacted credential shows neither them nor a token or
  // client secret. A lone static token gives just {"REDACTED":true}.
  if (redact_) {
    Value out = Value::MakeMap({{"REDACTED", Value(true)}});
    value::Map& m = out.MutableMap();
    if (client_credential.Available()) {
      m.Set("client_id", Value(client_credential.client_id));
    } else if (token_credential.Available()) {
      if (!token_credential.token_type.empty()) m.Set("token_type", Value(token_credential.token_type));
      m.Set("expiry", Value(ExpiryText(token_credential.expiry)));
    }
    return out;
  }
  // An empty claims object is passed over, and the kind in force is shown instead.
  if (claims_.IsMap() && !claims_.AsMap().empty()) return claims_;
  if (static_credential.Available()) return Value::MakeMap({{"token", Value(static_credential.token)}});
  if (client_credential.Available()) {
    return Value::MakeMap(
        {{"client_id", Value(client_credential.client_id)}, {"client_secret", Value(client_credential.client_secret)}});
  }
  if (token_credential.Available()) return TokenCredentialJSON(token_credential);
  return Value::MakeMap();
}

core::Result<std::string> Credential::MarshalJSON() const { return platform::json::Write(JSONValue()); }

core::Result<platform::yaml::NodePtr> Credential::MarshalYAML() const {
  // ToData turns the TokenJSON record into plain data, which loses the record's member order;
  // expiry then comes before refresh_token.
  auto data = platform::json::ToData(JSONValue());
  if (!data) return core::Fail(data.error());
  return platform::yaml::Encode(*data);
}

core::Status Credential::ReadMapping(const Value& mapping) {
  if (!mapping.IsMap()) return {};
  const value::Map& m = mapping.AsMap();
  // The order of keys decides which kind is read, but the members of a kind are looked up by name,
  // so client_secret may stand before client_id. A kind that turns out empty does not end the
  // loop, yet its members are already written: token: '' followed by client_id: c clears the
  // static token and reads the client.
  for (const auto& [key, item] : m) {
    if (key == "token") {
      if (auto st = DecodeText(m, "token", static_credential.token)) return st;
      if (static_credential.Available()) return {};
    } else if (key == "client_id") {
      if (auto st = DecodeText(m, "client_id", client_credential.client_id)) return st;
      if (auto st = DecodeText(m, "client_secret", client_credential.client_secret)) return st;
      if (client_credential.Available()) return {};
    } else if (key == "access_token") {
      TokenCredential& t = token_credential;
      if (auto st = DecodeText(m, "access_token", t.access_token)) return st;
      if (auto st = DecodeText(m, "token_type", t.token_type)) return st;
      if (auto st = DecodeText(m, "refresh_token", t.refresh_token)) return st;
      if (auto st = DecodeExpiry(m, t.expiry)) return st;
      if (t.Available()) return {};
    }
  }
  return {};
}

const value::RecordType& DescribeRecord(const Credential*) {
  static const value::RecordType type =
      value::RecordBuilder<Credential>("veltrane.Credential")
          .Method("Available", &Credential::Available)
          .Method("MarshalYAML", 0,
                  [](const Credential& c, std::span<const Value>) -> core::Result<Value> {
                    auto node = c.MarshalYAML();
                    if (!node) return core::Fail(node.error());
                    // A record method hands back a Value, so the node goes out wrapped in one.
                    return ambrell::formatting::NodeValue(std::move(*node));
                  })
          .Marshal([](const Credential& c) -> core::Result<Value> { return c.JSONValue(); })
          .Unmarshal([](Credential& c, const Value& v) -> core::Status { return c.ReadMapping(v); })
          .Build();
  return type;
}

}  // namespace veltrane
