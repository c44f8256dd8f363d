// The metric definitions of the rightsizing agent: workloads processed,
// pod ownership, container resources, replicas, terminations, horizontal
// pod autoscaler specs and node allocations. The program only defines and
// registers them; nothing here updates or exports them.
#pragma once

#include <memory>

#include "platform/core/result.h"
#include "platform/metrics/registry.h"

namespace veltrane_agent::metrics {

struct AgentMetrics {
  std::shared_ptr<platform::metrics::Counter> workloads_processed;
  std::shared_ptr<platform::metrics::Counter> workloads_failed_processed;
  std::shared_ptr<platform::metrics::CounterVec> workloads_processed_namespace;
  std::shared_ptr<platform::metrics::CounterVec> workloads_processed_resource;
  std::shared_ptr<platform::metrics::CounterVec> workloads_processed_namespace_resource;
  std::shared_ptr<platform::metrics::Counter> workloads_inactive_deletion;
  std::shared_ptr<platform::metrics::Counter> workloads_inactive_failed;
  std::shared_ptr<platform::metrics::GaugeVec> workload_pod_owner;
  std::shared_ptr<platform::metrics::GaugeVec> container_resource_limits;
  std::shared_ptr<platform::metrics::GaugeVec> container_resource_requests;
  std::shared_ptr<platform::metrics::GaugeVec> workload_spec_replicas;
  std::shared_ptr<platform::metrics::GaugeVec> workload_status_replicas;
  std::shared_ptr<platform::metrics::CounterVec> workload_terminated;
  std::shared_ptr<platform::metrics::GaugeVec> autoscaler_target_metric;
  std::shared_ptr<platform::metrics::GaugeVec> autoscaler_max_replicas;
  std::shared_ptr<platform::metrics::GaugeVec> autoscaler_min_replicas;
  std::shared_ptr<platform::metrics::GaugeVec> node_allocated_requests;
  std::shared_ptr<platform::metrics::GaugeVec> node_allocated_limits;
  std::shared_ptr<platform::metrics::GaugeVec> node_allocated_pods;
  std::shared_ptr<platform::metrics::GaugeVec> node_allocatable_resources;

  // The twenty collectors in definition order.
  std::vector<std::shared_ptr<platform::metrics::Collector>> All() const;
};

// New, unregistered definitions.
AgentMetrics NewAgentMetrics();

// Creates the definitions and registers them with the process-wide
// registry in one call, once per process; later calls return the same
// definitions. A few small allocations, so the entry point may call it
// before every command without a measurable cost.
platform::core::Result<const AgentMetrics*> Register();

}  // namespace veltrane_agent::metrics
