/*
 * Tests whether a set of filters is empty; the overloads for derived types check their own fields
 * after delegating to their base type.
 */
#include "pkg/command/internal/shared/matches_all.h"

namespace veltrane::command::internal::shared {

namespace api = veltrane_sdk::api;

bool MatchesAll(const api::LabelStateIteration& r) { return r.selector.empty() && r.state.empty(); }

bool MatchesAll(const api::WorkloadIteration& r) {
  // The cast picks the base overload; passing r as it is would select this same function and
  // recurse without end.
  return MatchesAll(static_cast<const api::LabelStateIteration&>(r)) && r.cluster_name.empty() && r.resource.empty() &&
         r.namespace_.empty() && r.name.empty();
}

bool MatchesAll(const api::RecommendationSinceIteration& r) {
  return MatchesAll(static_cast<const api::WorkloadIteration&>(r)) && r.since.IsZero();
}

bool MatchesAll(const api::ClusterIteration& r) {
  return MatchesAll(static_cast<const api::LabelStateIteration&>(r)) && r.names.empty();
}

}  // namespace veltrane::command::internal::shared
