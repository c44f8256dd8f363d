// The wait of the create recommendations command: the names awaited, the
// subscription that reports their changes, and the deadline.
//
//   RecommendationWait wait = NewRecommendationWait(timeout, it);
//   wait.callback = report;
//   wait.Add(name);                       // during the creations
//   Status err = wait.Wait(ctx, client);  // drains the feed on a second task
#pragma once

#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "platform/core/context.h"
#include "platform/core/duration.h"
#include "platform/core/error.h"
#include "platform/core/time.h"
#include "veltrane-sdk/pkg/api/iterations.h"
#include "veltrane-sdk/pkg/api/veltrane.h"

namespace veltrane::command::resources::recommendations {

struct RecommendationWait {
  using Key = std::tuple<std::string, std::string, std::string, std::string, std::string>;
  // Called with the awaited name and the recommendation as it arrived, or
  // with none when the deadline passed first.
  using Report =
      std::function<void(const veltrane_sdk::api::RecommendationName&, const veltrane_sdk::model::Recommendation*)>;

  std::map<Key, veltrane_sdk::api::RecommendationName> wait_for;
  veltrane_sdk::api::RecommendationSubscriber sub;
  // The zero time means no deadline: nothing is awaited.
  platform::core::Time deadline;
  Report callback;

  void Add(const veltrane_sdk::api::RecommendationName& name);

  // Polls the feed until every awaited name arrived (success), the
  // deadline passed (each name left is reported with none, then "timeout
  // expired"), ctx ended (success) or a poll failed (its error). Returns at
  // once with nothing awaited or no deadline.
  platform::core::Status Wait(const platform::core::Context& ctx, const veltrane_sdk::api::Veltrane& client);
};

// A wait whose feed starts a second before now (cut to the whole second),
// for the iteration's cluster, and whose deadline is that instant plus
// timeout; a negative timeout waits seven days.
RecommendationWait NewRecommendationWait(platform::core::Duration timeout,
                                         const veltrane_sdk::api::WorkloadIteration& it,
                                         const platform::core::Time& now = platform::core::Now());

}  // namespace veltrane::command::resources::recommendations
