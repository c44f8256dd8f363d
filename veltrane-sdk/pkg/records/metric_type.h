// The type names of autoscaler metric specs and targets, shared by the
// workload and recommendation records of both service versions: a spec or
// target holds at most one of its alternatives, and its type is the name of
// the one that is set.
#pragma once

#include <string>

namespace veltrane_sdk::records {

template <class Spec>
std::string MetricSpecType(const Spec& spec) {
  if (spec.container_resource) return "ContainerResource";
  if (spec.external) return "External";
  if (spec.object) return "Object";
  if (spec.pods) return "Pods";
  if (spec.resource) return "Resource";
  return "";
}

template <class Spec>
auto MetricSpecTarget(Spec& spec) -> decltype(&spec.resource->target) {
  if (spec.container_resource) return &spec.container_resource->target;
  if (spec.external) return &spec.external->target;
  if (spec.object) return &spec.object->target;
  if (spec.pods) return &spec.pods->target;
  if (spec.resource) return &spec.resource->target;
  return nullptr;
}

template <class Target>
std::string MetricTargetType(const Target& target) {
  if (target.average_utilization) return "Utilization";
  if (target.average_value) return "AverageValue";
  if (target.value) return "Value";
  return "";
}

}  // namespace veltrane_sdk::records
