/*
 * Keeps a chosen few response headers together with the status, and finds link targets by
 * relation. NewClientMetadata fills one header map in two steps, ReadSubset and then
 * SetStatusCode, and Metadata::Link later searches the Link values held there through FindLink.
 */
#include "ambrell/pkg/ht/metadata.h"

#include <map>
#include "platform/core/ascii.h"
#include "platform/core/strings.h"

namespace ambrell::ht {

namespace http = platform::http;

namespace {

std::string_view TrimBlanks(std::string_view s) { return platform::core::Trim(s, " "); }

}  // namespace

void Metadata::ReadSubset(const http::Header& header, const std::map<std::string, bool>& extra) {
  std::map<std::string, bool> wanted = {{"Title", true}, {"Location", true}, {"Last-Modified", true},
                                        {"Etag", true},  {"Link", true},     {"X-Total-Count", true}};
  // Extra names are applied after the defaults and so can switch one off: {"title", false} drops
  // Title.
  for (const auto& [name, on] : extra) wanted[http::CanonicalHeaderKey(name)] = on;
  for (const auto& field : header) {
    auto it = wanted.find(http::CanonicalHeaderKey(field.name));
    if (it == wanted.end() || !it->second) continue;
    // Deleting first makes a second read replace the earlier values instead of adding to them.
    header_.Del(field.name);
    for (const std::string& v : field.values) header_.Add(field.name, v);
  }
}

void Metadata::SetStatusCode(int status) { header_.Set(kStatusCodeOverrideHeader, std::to_string(status)); }

std::string Metadata::Link(std::string_view rel) const { return FindLink(header_.Values("Link"), rel); }

std::string FindLink(std::span<const std::string> values, std::string_view rel) {
  for (const std::string& value : values) {
    std::string_view rest = value;
    for (;;) {
      // Items are split at each comma, even inside angle brackets, so "</a,b>; rel=next" yields no
      // target.
      size_t comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      std::string_view target, relation;
      bool has_relation = false;
      for (;;) {
        size_t semi = item.find(';');
        std::string_view part = TrimBlanks(item.substr(0, semi));
        if (part.size() >= 2 && part.front() == '<' && part.back() == '>') {
          size_t b = part.find_first_not_of("<>");
          target =
              b == std::string_view::npos ? std::string_view() : part.substr(b, part.find_last_not_of("<>") - b + 1);
        } else if (size_t eq = part.find('='); eq != std::string_view::npos) {
          // Blanks before the equals sign stay part of the name, so "rel = next" is not a
          // relation.
          if (platform::core::EqualFoldAscii(part.substr(0, eq), "rel") && part.substr(0, eq).size() == 3) {
            relation = platform::core::Trim(part.substr(eq + 1), "\"");
            has_relation = true;
          }
        }
        if (semi == std::string_view::npos) break;
        item.remove_prefix(semi + 1);
      }
      // Within an item the last target and the last relation count: "</a>; </b>; rel=next;
      // rel=prev" answers "prev" with "/b".
      if (has_relation && platform::core::EqualFoldAscii(relation, rel)) return std::string(target);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return {};
}

Metadata NewClientMetadata(const http::Response& resp) {
  Metadata md;
  md.ReadSubset(resp.header);
  md.SetStatusCode(resp.status_code);
  return md;
}

}  // namespace ambrell::ht
