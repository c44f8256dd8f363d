// The small subset of response headers a successful service call hands
// back: paging links and totals, the location of a created item, and the
// response status.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/header.h"
#include "platform/http/request.h"

namespace ambrell::ht {

// Names in canonical form.
inline constexpr std::string_view kStatusCodeOverrideHeader = "X-Http-Status-Code-Override";

class Metadata {
 public:
  Metadata() = default;

  // Copies the wanted headers with all their values: Title, Location,
  // Last-Modified, Etag, Link and X-Total-Count, plus or minus the extra
  // names (name -> wanted), which are matched in canonical form.
  void ReadSubset(const platform::http::Header& header, const std::map<std::string, bool>& extra = {});
  // Records the status as the only value of the status override entry.
  void SetStatusCode(int status);
  // The target of the first Link item whose relation equals rel ignoring
  // case; empty when there is none.
  std::string Link(std::string_view rel) const;

  const platform::http::Header& header() const { return header_; }
  std::string_view Get(std::string_view name) const { return header_.Get(name); }
  std::span<const std::string> Values(std::string_view name) const { return header_.Values(name); }
  bool empty() const { return header_.empty(); }

 private:
  platform::http::Header header_;
};

// The metadata of a response: its header subset and its status.
Metadata NewClientMetadata(const platform::http::Response& resp);

// The Link lookup over raw Link values.
std::string FindLink(std::span<const std::string> values, std::string_view rel);

}  // namespace ambrell::ht
