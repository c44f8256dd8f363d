/*
 * Builds the agent's counters and gauges and hands them to the process-wide registry. The label
 * helpers and Make produce the descriptions, NewAgentMetrics fills one struct with collectors, and
 * All lists them in a fixed order. Register does this once and keeps the outcome, good or bad, for
 * later callers. The struct and the lists made by All share ownership of the same collectors.
 */
#include "veltrane-agent/pkg/metrics/metrics.h"

#include <mutex>

namespace veltrane_agent::metrics {

namespace pm = platform::metrics;

namespace {

using Labels = std::vector<std::string>;

// Label order is part of a definition: the test compares the lists position by position.
Labels Workload() { return {"workload_resource", "workload_name", "namespace"}; }
// Here pod stands before namespace, so this list cannot be made by extending Workload().
Labels PodOwner() {
  return {"workload_resource", "workload_name",      "pod", "namespace", "podowner_name",
          "podowner_kind",     "podowner_apiversion"};
}
Labels ContainerResource() {
  return {"workload_resource", "workload_name", "namespace", "container", "resource", "unit"};
}
Labels Termination() { return {"workload_resource", "workload_name", "namespace", "container", "reason"}; }
Labels Autoscaler() { return {"workload_resource", "workload_name", "namespace", "horizontalpodautoscaler"}; }
// Four labels from Autoscaler() plus three make seven. A change to Autoscaler() therefore reaches
// this metric as well as the two replica bounds.
Labels AutoscalerTargetMetric() {
  Labels l = Autoscaler();
  l.insert(l.end(), {"metric_name", "metric_target_type", "index"});
  return l;
}
// Shared by the four node gauges, so the pod count carries the resource and unit labels too.
Labels Node() { return {"node", "resource", "unit"}; }

// The caller names the collector type, as it cannot be deduced from the arguments. Leaving out
// labels gives a collector without any, which suits the plain counters.
template <class T>
std::shared_ptr<T> Make(std::string name, std::string help, Labels labels = {}) {
  // The fields are filled by position and the first two are both strings, so swapping name and
  // help would still compile.
  return std::make_shared<T>(pm::Desc{std::move(name), std::move(help), std::move(labels)});
}

}  // namespace

// A collector added to the struct must be added here too, or Register will not pass it to the
// registry. The test expects this same order.
std::vector<std::shared_ptr<pm::Collector>> AgentMetrics::All() const {
  return {workloads_processed,
          workloads_failed_processed,
          workloads_processed_namespace,
          workloads_processed_resource,
          workloads_processed_namespace_resource,
          workloads_inactive_deletion,
          workloads_inactive_failed,
          workload_pod_owner,
          container_resource_limits,
          container_resource_requests,
          workload_spec_replicas,
          workload_status_replicas,
          workload_terminated,
          autoscaler_target_metric,
          autoscaler_max_replicas,
          autoscaler_min_replicas,
          node_allocated_requests,
          node_allocated_limits,
          node_allocated_pods,
          node_allocatable_resources};
}

AgentMetrics NewAgentMetrics() {
  // The pointers start out null, so a field skipped below would reach the registry through All as
  // a null collector.
  AgentMetrics m;
  m.workloads_processed = Make<pm::Counter>("vl_workloads_processed_total", "Number of Veltrane workloads processed.");
  m.workloads_failed_processed =
      Make<pm::Counter>("vl_workloads_failed_processed_total", "Number of Veltrane workloads failed to be processed.");
  // This family and the next two have no _total ending, unlike the plain counters. The test pins
  // the names as written.
  m.workloads_processed_namespace =
      Make<pm::CounterVec>("vl_workloads_processed_namespace", "Number of Veltrane workloads processed per namespace.",
                           {"workload_namespace"});
  m.workloads_processed_resource = Make<pm::CounterVec>(
      "vl_workloads_processed_resource", "Number of Veltrane workloads processed per resource.", {"workload_resource"});
  // One series per pair of values: 3 namespaces and 4 resource kinds give at most 12.
  m.workloads_processed_namespace_resource = Make<pm::CounterVec>(
      "vl_workloads_processed_namespace_resource", "Number of Veltrane workloads processed per namespace per resource.",
      {"workload_namespace", "workload_resource"});
  m.workloads_inactive_deletion =
      Make<pm::Counter>("vl_workloads_inactive_deletion_total", "Number of Veltrane inactive workloads deleted.");
  m.workloads_inactive_failed = Make<pm::Counter>("vl_workloads_inactive_failed_total",
                                                  "Number of Veltrane inactive workloads failed to be deleted.");
  // The test compares this help text letter by letter, so both must change together.
  m.workload_pod_owner = Make<pm::GaugeVec>(
      "vl_workload_pod_owner",
      "Correlates Pod owenership with Veltrane workload. Intended to be used instead of KSM-like pod_owner.",
      PodOwner());
  m.container_resource_limits = Make<pm::GaugeVec>(
      "vl_workload_pod_container_resource_limits",
      "The number of requested limit resource by a container with respective Veltrane workload. Intended to "
      "be used instead of KSM-like kube_pod_container_resource_limits.",
      ContainerResource());
  // Same labels as the limits gauge, so the request and limit series of one container can be
  // matched label for label.
  m.container_resource_requests = Make<pm::GaugeVec>(
      "vl_workload_pod_container_resource_requests",
      "The number of requested request resource by a container with respective Veltrane workload. Intended "
      "to be used instead of KSM-like kube_pod_container_resource_requests.",
      ContainerResource());
  m.workload_spec_replicas = Make<pm::GaugeVec>(
      "vl_workload_spec_replicas", "Number of desired replicas owned by workload retrieved over autoscaling spec type.",
      Workload());
  m.workload_status_replicas = Make<pm::GaugeVec>(
      "vl_workload_status_replicas",
      "Number of observed replicas owned by workload retrieved over autoscaling status type.", Workload());
  // A counter family, as terminations add up over time, while the replica numbers around it are
  // gauges that can fall.
  m.workload_terminated = Make<pm::CounterVec>("vl_workload_terminated_total",
                                               "Number of times a workload has been terminated.", Termination());
  m.autoscaler_target_metric = Make<pm::GaugeVec>(
      "vl_horizontalpodautoscaler_spec_target_metric",
      "The metric specifications used by this autoscaler when calculating the desired replica count with "
      "respective Veltrane workload.",
      AutoscalerTargetMetric());
  m.autoscaler_max_replicas =
      Make<pm::GaugeVec>("vl_horizontalpodautoscaler_spec_max_replicas",
                         "Upper limit for the number of pods that can be set by the autoscaler; cannot be smaller than "
                         "MinReplicas. With respective Veltrane workload.",
                         Autoscaler());
  m.autoscaler_min_replicas = Make<pm::GaugeVec>(
      "vl_horizontalpodautoscaler_spec_min_replicas",
      "Lower limit for the number of pods that can be set by the autoscaler, default 1. With respective "
      "Veltrane workload.",
      Autoscaler());
  m.node_allocated_requests =
      Make<pm::GaugeVec>("vl_node_allocated_requests", "The number of allocated requests on the node.", Node());
  m.node_allocated_limits =
      Make<pm::GaugeVec>("vl_node_allocated_limits", "The number of allocated limits on the node.", Node());
  m.node_allocated_pods =
      Make<pm::GaugeVec>("vl_node_allocated_pods", "The number of non terminated pods running on the node.", Node());
  m.node_allocatable_resources =
      Make<pm::GaugeVec>("vl_node_allocatable_resources", "The number of allocatable resources on the node.", Node());
  return m;
}

platform::core::Result<const AgentMetrics*> Register() {
  static std::once_flag once;
  static AgentMetrics* metrics = nullptr;
  static platform::core::Status status;
  // Concurrent first callers wait here until the lambda has finished, so metrics and status are
  // both written before anyone reads them.
  std::call_once(once, [] {
    metrics = new AgentMetrics(NewAgentMetrics());  // lives until the process ends
    // A refusal is remembered as well: later calls do not try again and return the same error.
    status = pm::DefaultRegistry().Register(metrics->All());
  });
  // A Status is true when it holds an error, the reverse of a Result, which is true on success.
  if (status) return platform::core::Fail(status);
  return metrics;
}

}  // namespace veltrane_agent::metrics
