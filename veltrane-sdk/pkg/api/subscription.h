// The recommendation feed: poll the listing of everything created since a
// fixed instant, again and again after a randomised pause, and deliver
// each recommendation once per state it is seen in.
#pragma once

#include <string>
#include <vector>

#include "platform/bloom/bloom_filter.h"
#include "platform/core/duration.h"
#include "platform/core/environment.h"
#include "platform/core/time.h"
#include "veltrane-sdk/pkg/model/recommendation.h"

namespace veltrane_sdk::api {

struct RecommendationSubscriber {
  // Only this cluster's recommendations, when set.
  std::string cluster_name;
  // Only recommendations in these states, when set.
  std::vector<model::State> state;
  // The fixed "since" of every poll.
  platform::core::Time now;
  // The base pause; zero or less: VELTRANE_API_POLL_INTERVAL of
  // environment, else 30s.
  platform::core::Duration poll_interval{0};
  platform::core::Environment environment;
  // The share of the base pause added at random; zero or less counts as 1.
  double jitter_factor = 0;

  // The base pause in force.
  platform::core::Duration Interval() const;
  // extra + I + I * r * f, the random share cut to whole nanoseconds; r in
  // [0, 1).
  platform::core::Duration Pause(platform::core::Duration extra, double r) const;
  // Pause with r drawn from the process-wide random source.
  platform::core::Duration NextPause(platform::core::Duration extra) const;
};

// The set of recommendations already delivered, in their state: fixed in
// size however long the feed runs (a Bloom filter for 5,000,000 keys below
// 1 in 1000 false positives, so a rare recommendation may be withheld).
class SubscriptionFilter {
 public:
  SubscriptionFilter() : seen_(5'000'000, 1000) {}
  // Adds the key of the five names and the state; whether it was new.
  bool IsUnseen(std::string_view cluster, std::string_view resource, std::string_view ns, std::string_view workload,
                std::string_view recommendation, std::string_view state);

 private:
  platform::bloom::BloomFilter seen_;
};

}  // namespace veltrane_sdk::api
