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
#include "platform/value/record.h"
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

// A list item's "_metadata" member, read straight into its Metadata as
// MetadataFromValue reads the member: any JSON is accepted, what is not a
// header-shaped object gives no links. Never written: it is zero.
struct MetadataMember {
  Metadata metadata;
};

}  // namespace benchvale_sdk::api

namespace platform::value {
template <>
struct ValueCodec<benchvale_sdk::api::MetadataMember> : detail::ScalarCodec {
  static Value Get(const benchvale_sdk::api::MetadataMember&, const Holder&) { return Value(); }
  static core::Status Set(benchvale_sdk::api::MetadataMember& x, const Value& v, BindState&) {
    x.metadata = benchvale_sdk::api::MetadataFromValue(v);
    return {};
  }
  static core::Status Read(benchvale_sdk::api::MetadataMember& x, DataReader& r, BindState& state);
  static bool IsZero(const benchvale_sdk::api::MetadataMember&) { return true; }
  static std::string GoType() { return "map[string]interface {}"; }
};
}  // namespace platform::value
