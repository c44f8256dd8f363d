// Whether a query or iteration filters nothing: commands that change many
// objects refuse to act on everything when no filter was given.
#pragma once

#include <concepts>

#include "platform/url/values.h"
#include "veltrane-sdk/pkg/api/iterations.h"

namespace veltrane::command::internal::shared {

// Chunk size, concurrency and the ignore switch are settings, not filters.
bool MatchesAll(const veltrane_sdk::api::LabelStateIteration& r);
bool MatchesAll(const veltrane_sdk::api::WorkloadIteration& r);
bool MatchesAll(const veltrane_sdk::api::RecommendationSinceIteration& r);
bool MatchesAll(const veltrane_sdk::api::ClusterIteration& r);

// A query record matches all when it sends no parameters at all.
template <class Query>
requires requires(const Query& q) {
  { q.MarshalValues() } -> std::convertible_to<platform::url::Values>;
}
bool MatchesAll(const Query& q) { return platform::url::Values(q.MarshalValues()).empty(); }

}  // namespace veltrane::command::internal::shared
