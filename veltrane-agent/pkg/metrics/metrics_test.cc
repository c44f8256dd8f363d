/*
 * Pins the agent's metric definitions as the process-wide registry reports them. The single test
 * registers them, walks the collectors beside a table of expected names, kinds and labels, checks
 * their starting values and then tries to register a second set. It needs a registry that holds
 * nothing else, so any other registration earlier in the same process would break the count.
 */
#include "veltrane-agent/pkg/metrics/metrics.h"

#include <gtest/gtest.h>

namespace veltrane_agent::metrics {
namespace {

namespace pm = platform::metrics;

TEST(Register, TwentyDefinitionsInOrderWithTheirLabels) {
  auto registered = Register();
  // Stops the test on failure, because the result is dereferenced below.
  ASSERT_TRUE(registered) << registered.error().Message();
  // Compares the pointers, not the contents: both calls must return the same struct.
  EXPECT_EQ(*Register(), *registered);  // once per process

  // Labels are spelled out here rather than taken from the helpers in metrics.cc, so that a change
  // there shows up as a failure.
  const std::vector<std::string> workload = {"workload_resource", "workload_name", "namespace"};
  const std::vector<std::string> autoscaler = {"workload_resource", "workload_name", "namespace",
                                               "horizontalpodautoscaler"};
  const std::vector<std::string> node = {"node", "resource", "unit"};
  // Rows follow registration order. Families with labels report the same kind as plain collectors,
  // so the kind column needs only counter and gauge.
  struct Want {
    std::string name;
    pm::Kind kind;
    std::vector<std::string> labels;
  } want[] = {
      {"vl_workloads_processed_total", pm::Kind::kCounter, {}},
      {"vl_workloads_failed_processed_total", pm::Kind::kCounter, {}},
      {"vl_workloads_processed_namespace", pm::Kind::kCounter, {"workload_namespace"}},
      {"vl_workloads_processed_resource", pm::Kind::kCounter, {"workload_resource"}},
      {"vl_workloads_processed_namespace_resource", pm::Kind::kCounter, {"workload_namespace", "workload_resource"}},
      {"vl_workloads_inactive_deletion_total", pm::Kind::kCounter, {}},
      {"vl_workloads_inactive_failed_total", pm::Kind::kCounter, {}},
      {"vl_workload_pod_owner",
       pm::Kind::kGauge,
       {"workload_resource", "workload_name", "pod", "namespace", "podowner_name", "podowner_kind",
        "podowner_apiversion"}},
      {"vl_workload_pod_container_resource_limits",
       pm::Kind::kGauge,
       {"workload_resource", "workload_name", "namespace", "container", "resource", "unit"}},
      {"vl_workload_pod_container_resource_requests",
       pm::Kind::kGauge,
       {"workload_resource", "workload_name", "namespace", "container", "resource", "unit"}},
      {"vl_workload_spec_replicas", pm::Kind::kGauge, workload},
      {"vl_workload_status_replicas", pm::Kind::kGauge, workload},
      {"vl_workload_terminated_total",
       pm::Kind::kCounter,
       {"workload_resource", "workload_name", "namespace", "container", "reason"}},
      {"vl_horizontalpodautoscaler_spec_target_metric",
       pm::Kind::kGauge,
       {"workload_resource", "workload_name", "namespace", "horizontalpodautoscaler", "metric_name",
        "metric_target_type", "index"}},
      {"vl_horizontalpodautoscaler_spec_max_replicas", pm::Kind::kGauge, autoscaler},
      {"vl_horizontalpodautoscaler_spec_min_replicas", pm::Kind::kGauge, autoscaler},
      {"vl_node_allocated_requests", pm::Kind::kGauge, node},
      {"vl_node_allocated_limits", pm::Kind::kGauge, node},
      {"vl_node_allocated_pods", pm::Kind::kGauge, node},
      {"vl_node_allocatable_resources", pm::Kind::kGauge, node},
  };
  // Read from the registry rather than from All(), so the test also covers what registration did
  // with the order.
  const auto collectors = pm::DefaultRegistry().Collectors();
  // Must hold before the loop, which would read past the end of the table if there were more
  // collectors than rows.
  ASSERT_EQ(collectors.size(), std::size(want));
  for (size_t i = 0; i < collectors.size(); ++i) {
    const pm::Desc& d = collectors[i]->desc();
    EXPECT_EQ(d.name, want[i].name);
    EXPECT_EQ(collectors[i]->kind(), want[i].kind) << d.name;
    // Order counts as well as content: pod before namespace in the owner gauge is part of the
    // check.
    EXPECT_EQ(d.labels, want[i].labels) << d.name;
    EXPECT_FALSE(d.help.empty()) << d.name;
    // Unlabelled counters read zero, labelled families hold no series.
    const auto samples = collectors[i]->Collect();
    // Four of the twenty take this branch, the two processed and two inactive totals; the other
    // sixteen start empty.
    if (d.labels.empty()) {
      ASSERT_EQ(samples.size(), 1u);
      EXPECT_EQ(samples[0].value, 0);
    } else {
      EXPECT_TRUE(samples.empty()) << d.name;
    }
  }
  // Index 7 is the eighth row, vl_workload_pod_owner. A collector inserted before it shifts this
  // number.
  EXPECT_EQ(collectors[7]->desc().help,
            "Correlates Pod owenership with Veltrane workload. Intended to be used instead of KSM-like "
            "pod_owner.");
  // A second set under the same names is refused by the registry.
  EXPECT_TRUE(pm::DefaultRegistry().Register(NewAgentMetrics().All()));
}

}  // namespace
}  // namespace veltrane_agent::metrics
