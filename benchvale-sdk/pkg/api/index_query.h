// The query of a list request of the experiments service: offset, limit,
// label selector and, for trials, their status.
//
//   IndexQuery q;
//   q.SetLabelSelector({{"b", "2"}, {"a", "1"}});   // labelSelector=a=1,b=2
//   auto url = q.AppendToURL("trials?a=1");
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/url/values.h"

namespace benchvale_sdk::api {

struct IndexQuery {
  // Absent: no query at all.
  std::optional<platform::url::Values> values;

  // 0 removes the key; any other value sets it.
  void SetOffset(int64_t offset);
  void SetLimit(int64_t limit);
  // Appends one "labelSelector" value of the sorted key=value pairs; an
  // empty map changes nothing.
  void SetLabelSelector(const std::map<std::string, std::string>& labels);
  // The URL with every value of the query appended after its own; an
  // empty query returns the text unchanged.
  platform::core::Result<std::string> AppendToURL(std::string_view url) const;
  bool Empty() const { return !values || values->empty(); }
};

}  // namespace benchvale_sdk::api
