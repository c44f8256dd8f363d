#include "benchvale-sdk/pkg/api/metadata.h"

#include <vector>

#include "ambrell/pkg/veltrane/profile.h"
#include "platform/core/ascii.h"
#include "platform/core/strings.h"

namespace benchvale_sdk::api {

namespace core = platform::core;

namespace {

std::string Rel(std::string_view path) {
  return "https://" + std::string(ambrell::veltrane::kProductDomain) + std::string(path);
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t i = s.find(sep, start);
    out.push_back(s.substr(start, i == std::string_view::npos ? std::string_view::npos : i - start));
    if (i == std::string_view::npos) return out;
    start = i + 1;
  }
}

std::string Resolve(const platform::http::Response& response, std::string_view ref) {
  if (response.request.url.String().empty()) return std::string(ref);
  auto u = response.request.url.Parse(ref);
  return u ? u->String() : std::string(ref);
}

}  // namespace

std::string RelationTrials() { return Rel("/rel/trials"); }
std::string RelationLabels() { return Rel("/rel/labels"); }
std::string RelationNextTrial() { return Rel("/rel/next-trial"); }

std::string CanonicalLinkRelation(std::string_view rel) {
  // Relation types compare without regard to case (RFC 8288), so
  // "Previous" and the legacy URLs in capitals are known too.
  const std::string lower = core::ToLowerAscii(rel);
  if (lower == "previous") return std::string(kRelationPrev);
  // The relations of the product's former name differ from the current
  // ones in their domain and, for some, their path.
  const std::string legacy = "https://" + core::ToLowerAscii(ambrell::veltrane::kLegacyRelationDomain);
  if (lower.starts_with(legacy)) {
    std::string_view path = std::string_view(lower).substr(legacy.size());
    if (path == "/rel/labels" || path == "/rel/triallabels") return RelationLabels();
    if (path == "/rel/trials") return RelationTrials();
    if (path == "/rel/nexttrial" || path == "/rel/next-trial") return RelationNextTrial();
  }
  return std::string(rel);
}

std::string Metadata::Link(std::string_view rel) const {
  for (const std::string& value : header.Values("Link")) {
    for (std::string_view piece : Split(value, ',')) {
      std::string url, relation;
      for (std::string_view part : Split(piece, ';')) {
        part = core::TrimAsciiSpace(part);
        if (part.empty()) continue;
        if (part.front() == '<' && part.back() == '>') {
          url = std::string(core::Trim(part, "<>"));
          continue;
        }
        size_t eq = part.find('=');
        if (eq == std::string_view::npos) continue;
        if (core::ToLowerAscii(part.substr(0, eq)) != "rel") continue;
        relation = std::string(core::Trim(part.substr(eq + 1), "\""));
      }
      if (core::EqualFoldAscii(CanonicalLinkRelation(relation), rel)) return url;
    }
  }
  return "";
}

platform::core::Time Metadata::LastModified() const {
  std::string_view text = header.Get("Last-Modified");
  if (text.empty()) return {};
  // The preferred form, then the obsolete RFC 850 and asctime forms.
  for (std::string_view layout : {std::string_view("Mon, 02 Jan 2006 15:04:05 GMT"), core::kRFC850, core::kANSIC}) {
    if (auto t = core::Parse(layout, text)) return *t;
  }
  return {};
}

Metadata UnmarshalMetadata(const platform::http::Response& response) {
  Metadata m;
  for (const auto& field : response.header) {
    for (const std::string& v : field.values) {
      if (core::EqualFoldAscii(field.name, "Location")) {
        m.header.Add(field.name, Resolve(response, v));
      } else if (core::EqualFoldAscii(field.name, "Link")) {
        std::string out;
        size_t pos = 0;
        while (pos < v.size()) {
          size_t open = v.find('<', pos);
          size_t close = open == std::string::npos ? std::string::npos : v.find('>', open + 1);
          if (close == std::string::npos) {
            out += v.substr(pos);
            break;
          }
          out += v.substr(pos, open - pos);
          std::string_view target = core::TrimAsciiSpace(std::string_view(v).substr(open + 1, close - open - 1));
          out += "<" + Resolve(response, target) + ">";
          pos = close + 1;
        }
        m.header.Add(field.name, out);
      } else {
        m.header.Add(field.name, v);
      }
    }
  }
  return m;
}

Metadata MetadataFromValue(const platform::value::Value& member) {
  Metadata m;
  if (!member.IsMap()) return m;
  for (const auto& [name, values] : member.AsMap()) {
    // Members stand under the header name exactly as written; lookups use
    // the canonical names ("Link", "Title"), so a member spelled otherwise
    // ("link") is never found, and is not kept.
    if (platform::http::CanonicalHeaderKey(name) != name) continue;
    if (values.IsString()) {
      m.header.Add(name, std::string(values.AsString()));
      continue;
    }
    if (!values.IsList()) continue;
    for (const auto& v : values.AsList()) {
      if (v.IsString()) m.header.Add(name, std::string(v.AsString()));
    }
  }
  return m;
}

}  // namespace benchvale_sdk::api

namespace platform::value {

// As MetadataFromValue, without the Value tree: a page of trials carries
// one such member an item. Each reading starts afresh, as the Value a
// repeated member replaces.
core::Status ValueCodec<benchvale_sdk::api::MetadataMember>::Read(benchvale_sdk::api::MetadataMember& x, DataReader& r,
                                                                  BindState&) {
  x.metadata = {};
  if (r.Peek() != DataReader::Next::kMap) {
    r.Skip();
    return {};
  }
  r.BeginMap();
  std::string_view key;
  while (r.NextKey(key)) {
    std::string name(key);
    if (platform::http::CanonicalHeaderKey(name) != name) {
      r.Skip();
      continue;
    }
    // A name that comes again replaces what it gave, as in a Value's map.
    x.metadata.header.Del(name);
    DataReader::Next next = r.Peek();
    if (next == DataReader::Next::kString) {
      x.metadata.header.Add(name, std::string(r.ReadString()));
      continue;
    }
    if (next != DataReader::Next::kList) {
      r.Skip();
      continue;
    }
    r.BeginList();
    while (r.NextItem()) {
      if (r.Peek() == DataReader::Next::kString)
        x.metadata.header.Add(name, std::string(r.ReadString()));
      else
        r.Skip();
    }
  }
  return {};
}

}  // namespace platform::value
