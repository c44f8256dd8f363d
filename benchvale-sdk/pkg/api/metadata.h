// Response metadata of the experiments service: the header-shaped record
// that carries a record's links (its own address, the next page, an
// experiment's trials), filled from a response or from a list item's
// "_metadata" member.
//
//   Metadata m = UnmarshalMetadata(response);   // links made absolute
//   std::string trials = m.Link(kRelationTrials);
#pragma once

#include <string>
#include <string_view>

#include "platform/core/time.h"
#include "platform/http/header.h"
#include "platform/http/request.h"
#include "platform/value/value.h"

namespace benchvale_sdk::api {

inline constexpr std::string_view kRelationSelf = "self";
inline constexpr std::string_view kRelationNext = "next";
inline constexpr std::string_view kRelationPrev = "prev";
// The product's own relations are URLs of the product domain.
std::string RelationTrials();
std::string RelationLabels();
std::string RelationNextTrial();

// The canonical form of a relation: "previous" reads as "prev", the legacy
// relation URLs as the current ones; others unchanged.
std::string CanonicalLinkRelation(std::string_view rel);

struct Metadata {
  platform::http::Header header;

  std::string Title() const { return std::string(header.Get("Title")); }
  std::string Location() const { return std::string(header.Get("Location")); }
  // Last-Modified in one of the three HTTP-date forms; the zero time when
  // it is absent or in no such form.
  platform::core::Time LastModified() const;
  // The URL of the first link of the relation; empty when there is none.
  std::string Link(std::string_view rel) const;
};

// The response's headers, with Location and the Link targets resolved
// against the request's URL.
Metadata UnmarshalMetadata(const platform::http::Response& response);
// The "_metadata" member of a list item (header name to value list).
Metadata MetadataFromValue(const platform::value::Value& member);

}  // namespace benchvale_sdk::api
