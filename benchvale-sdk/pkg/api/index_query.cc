/*
 * Builds list-request parameters in an optional value set and merges them into a URL. The setters
 * create the set on first use, even when they then only remove a key, so Empty() tests both the
 * optional and its contents. AppendToURL parses the URL's own query, adds these values to it and
 * encodes the result again.
 */
#include "benchvale-sdk/pkg/api/index_query.h"

#include <algorithm>
#include <vector>

#include "platform/url/url.h"

namespace benchvale_sdk::api {

namespace {
void SetOrRemove(std::optional<platform::url::Values>& values, std::string_view key, int64_t n) {
  if (!values) values.emplace();
  if (n == 0) {
    values->Del(key);
  } else {
    values->Set(key, std::to_string(n));
  }
}
}  // namespace

void IndexQuery::SetOffset(int64_t offset) { SetOrRemove(values, "offset", offset); }
void IndexQuery::SetLimit(int64_t limit) { SetOrRemove(values, "limit", limit); }

void IndexQuery::SetLabelSelector(const std::map<std::string, std::string>& labels) {
  if (labels.empty()) return;
  std::vector<std::string> pairs;
  for (const auto& [k, v] : labels) pairs.push_back(k + "=" + v);
  // The map orders by key alone; sorting whole pairs puts "a-b=1" before "a=2", since '-' precedes
  // '='.
  std::sort(pairs.begin(), pairs.end());
  std::string joined;
  for (const auto& p : pairs) joined += (joined.empty() ? "" : ",") + p;
  if (!values) values.emplace();
  values->Add("labelSelector", std::move(joined));
}

platform::core::Result<std::string> IndexQuery::AppendToURL(std::string_view url) const {
  if (Empty()) return std::string(url);
  auto u = platform::url::Parse(url);
  if (!u) return platform::core::Fail(u.error());
  auto existing = platform::url::ParseQuery(u->raw_query);
  if (!existing) return platform::core::Fail(existing.error());
  // Empty() returned false above, so values is engaged here.
  for (const auto& [key, vs] : values->map()) {
    for (const auto& v : vs) existing->Add(key, v);
  }
  u->raw_query = existing->Encode();
  return u->String();
}

}  // namespace benchvale_sdk::api
