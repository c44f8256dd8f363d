/*
 * Works out the pause between polls of the recommendation feed and remembers what it has
 * delivered. NextPause draws the random share and leaves the sum to Pause, which can so be checked
 * with a fixed share.
 */
#include "veltrane-sdk/pkg/api/subscription.h"

#include <mutex>
#include <random>

namespace veltrane_sdk::api {

namespace core = platform::core;

core::Duration RecommendationSubscriber::Interval() const {
  if (poll_interval.count() > 0) return poll_interval;
  if (auto text = environment.Lookup("VELTRANE_API_POLL_INTERVAL")) {
    // Text that does not parse falls through to 30s, but "0s" parses and is returned as zero.
    if (auto d = core::ParseDuration(*text)) return *d;
  }
  return std::chrono::seconds(30);
}

core::Duration RecommendationSubscriber::Pause(core::Duration extra, double r) const {
  core::Duration interval = Interval();
  double factor = jitter_factor > 0 ? jitter_factor : 1;
  // For 10s, r 0.5 and factor 0.5 this adds 2.5s.
  auto jitter = static_cast<int64_t>(static_cast<double>(interval.count()) * r * factor);
  return extra + interval + core::Duration(jitter);
}

core::Duration RecommendationSubscriber::NextPause(core::Duration extra) const {
  static std::mutex mu;
  static std::mt19937_64 source{std::random_device{}()};
  double r;
  {
    // The engine is shared by all subscribers, and drawing changes its state.
    std::lock_guard lock(mu);
    r = std::uniform_real_distribution<double>(0, 1)(source);
  }
  return Pause(extra, r);
}

bool SubscriptionFilter::IsUnseen(std::string_view cluster, std::string_view resource, std::string_view ns,
                                  std::string_view workload, std::string_view recommendation, std::string_view state) {
  std::string key;
  key.reserve(cluster.size() + resource.size() + ns.size() + workload.size() + recommendation.size() + state.size() +
              5);
  for (std::string_view part : {cluster, resource, ns, workload, recommendation}) {
    key += part;
    // Keeps "ab", "c" apart from "a", "bc".
    key += '|';
  }
  key += state;
  // Asking also records: a second call with the same key returns false.
  return !seen_.TestAndAdd(key);
}

}  // namespace veltrane_sdk::api
