/*
 * Checks that settings leave an iteration unfiltered while a single filter is enough to narrow it,
 * and that query records are judged by the parameters they send.
 */
#include "pkg/command/internal/shared/matches_all.h"

#include <gtest/gtest.h>

namespace veltrane::command::internal::shared {
namespace {

namespace api = veltrane_sdk::api;

TEST(MatchesAllTest, OnlyFiltersCount) {
  api::WorkloadIteration settings_only;
  settings_only.chunk_size = 50;
  settings_only.concurrency = 4;
  settings_only.ignore_not_found = true;
  EXPECT_TRUE(MatchesAll(settings_only));

  // Each case sets one filter through a captureless lambda, so the outcome hangs on that field
  // alone.
  struct Case {
    const char* what;
    void (*set)(api::RecommendationSinceIteration&);
  };
  const Case cases[] = {
      {"selector", [](api::RecommendationSinceIteration& r) { r.selector = "app=web"; }},
      {"state", [](api::RecommendationSinceIteration& r) { r.state = {"Ready"}; }},
      {"cluster", [](api::RecommendationSinceIteration& r) { r.cluster_name = "prod"; }},
      {"resource", [](api::RecommendationSinceIteration& r) { r.resource = "deployments"; }},
      {"namespace", [](api::RecommendationSinceIteration& r) { r.namespace_ = "default"; }},
      {"name", [](api::RecommendationSinceIteration& r) { r.name = "web"; }},
      {"since", [](api::RecommendationSinceIteration& r) { r.since = platform::core::Time::Unix(1); }},
  };
  // An untouched record has to match all; otherwise the false results below would prove nothing
  // about the setters.
  EXPECT_TRUE(MatchesAll(api::RecommendationSinceIteration{}));
  for (const Case& c : cases) {
    // A fresh record each round keeps an earlier filter from hiding one that is ignored.
    api::RecommendationSinceIteration r;
    c.set(r);
    EXPECT_FALSE(MatchesAll(r)) << c.what;
  }

  api::ClusterIteration clusters;
  EXPECT_TRUE(MatchesAll(clusters));
  clusters.names = {"a"};
  EXPECT_FALSE(MatchesAll(clusters));
}

TEST(MatchesAllTest, QueriesMatchAllWhenTheySendNothing) {
  api::WorkloadQuery q;
  EXPECT_TRUE(MatchesAll(q));
  q.workload_namespace = "default";
  EXPECT_FALSE(MatchesAll(q));
  EXPECT_TRUE(MatchesAll(api::ClusterQuery{}));
}

}  // namespace
}  // namespace veltrane::command::internal::shared
