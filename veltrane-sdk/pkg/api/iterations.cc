/*
 * Derives the overview scan and the list query from one workload scan, copying field by field, so
 * a setting that is not copied keeps the default of its new object.
 */
#include "veltrane-sdk/pkg/api/iterations.h"

namespace veltrane_sdk::api {

WorkloadOverviewIteration WorkloadIteration::Overview() const {
  WorkloadOverviewIteration out;
  out.chunk_size = chunk_size;
  out.state = state;
  out.cluster_name = cluster_name;
  out.resource = resource;
  out.namespace_ = namespace_;
  out.name = name;
  return out;
}

WorkloadQuery WorkloadIteration::Query() const {
  WorkloadQuery q;
  q.limit = chunk_size;
  q.label_selector = selector;
  q.state = state;
  q.cluster_name = cluster_name;
  q.workload_resource = resource;
  q.workload_namespace = namespace_;
  q.workload_name = name;
  return q;
}

}  // namespace veltrane_sdk::api
