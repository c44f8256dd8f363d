/*
 * Turns a workload optimizer into the nested workload record in one pass. Containers, autoscaler
 * metrics and the scheduling block go through small helpers, and the results gather in a single
 * pod that joins the workload only when it holds something. Auto-deploy settings are then applied
 * to that workload, and the workload-wide goals go in last, because they depend on whether a pod
 * already exists. Policy and affinity texts are compared in lower case, while autoscaler target
 * types must match exactly.
 */
#include "veltrane-agent/pkg/api/v1/resource_patch.h"

#include "platform/core/ascii.h"

namespace veltrane_agent::api::v1 {

namespace m = veltrane_sdk::v4::model;
using platform::core::ToLowerAscii;

namespace {

constexpr std::string_view kRequired = "requiredDuringSchedulingIgnoredDuringExecution";
constexpr std::string_view kPreferred = "preferredDuringSchedulingIgnoredDuringExecution";

// A quantity only when it is set and not zero.
OptionalQuantity NonZero(const OptionalQuantity& q) {
  if (q && !q->IsZero()) return q;
  return std::nullopt;
}

// Overwrites only what the input really gives, so a minimum of 0 or an empty path leaves that
// field of out as it was.
void FromCommon(m::Resource& out, const CommonResource& in) {
  if (auto q = NonZero(in.min)) out.min = q;
  if (auto q = NonZero(in.max)) out.max = q;
  if (!in.patch_path.empty()) out.patch_path = in.patch_path;
}

// The do-not-optimize policy wins over the settings: with requests of min 1 the result still holds
// only the path "-" and the preserve flag.
m::ResourceRequests Requests(const ResourceSettings& s) {
  m::ResourceRequests r;
  if (ToLowerAscii(s.policy) == "donotoptimize") {
    r.resource.patch_path = "-";
    r.preserve = true;
  } else if (s.requests) {
    FromCommon(r.resource, s.requests->common);
  }
  return r;
}

// Works in two steps: the policy picks the flags and a starting ratio, then explicit limits
// overwrite it. RequestsAndLimits alone gives 2, but with a limitRequestRatio of 1500m it gives
// 1.5. A policy not named here sets no ratio of its own.
m::ResourceLimits Limits(const ResourceSettings& s) {
  m::ResourceLimits l;
  const std::string policy = ToLowerAscii(s.policy);
  // These two policies return before the explicit limits are read, so bounds given there have no
  // effect.
  if (policy == "donotoptimize" || policy == "requestsonly") {
    l.resource.patch_path = "-";
    l.preserve = true;
    return l;
  }
  if (policy == "requestsandlimits") {
    l.limit_request_ratio = 2;
  } else if (policy == "requestsraiselimitsifneeded") {
    l.preserve_unset_only = true;
    l.preserve_as_min = true;
    l.limit_request_ratio = 2;
  }
  if (s.limits) {
    FromCommon(l.resource, s.limits->common);
    // A ratio of zero counts as unset and leaves the policy's value in place.
    if (auto ratio = NonZero(s.limits->limit_request_ratio))
      l.limit_request_ratio = static_cast<float>(ratio->AsApproximateFloat64());
  }
  return l;
}

m::ContainerResourceValues ContainerValues(const Container& c, const WorkloadOptimizerSpec& spec) {
  m::ContainerResourceValues out;
  out.container_name = c.name;
  // The pairs point at the optionals inside c, so the settings are not copied; one star tests for
  // presence, two reach the settings.
  for (const auto& [resource, settings] :
       {std::pair<std::string, const std::optional<ResourceSettings>*>{"cpu", &c.cpu}, {"memory", &c.memory}}) {
    m::ResourceRequests request;
    if (*settings) request = Requests(**settings);
    if (auto it = spec.workload.find(resource); it != spec.workload.end()) request.goal = it->second.goal;
    // Requests get an entry for both resources even without settings, which is how a bare
    // container still receives the workload goal; limits need settings.
    out.requests[resource] = std::move(request);
    if (*settings) out.limits[resource] = Limits(**settings);
  }
  return out;
}

// The type picks the one field that receives the bounds. The match is exact, so "value" in lower
// case yields an empty target. A bound of 0 is still stored as a set quantity, unlike in
// FromCommon.
m::AutoScalingMetricTarget Target(const std::optional<AutoscalerTarget>& in) {
  m::AutoScalingMetricTarget out;
  if (!in) return out;  // a metric without a target gets an empty one
  m::ResourceTarget target;
  target.resource.min = Quantity::FromInt(in->min, platform::kube::QuantityFormat::kDecimalSI);
  target.resource.max = Quantity::FromInt(in->max, platform::kube::QuantityFormat::kDecimalSI);
  target.resource.patch_path = in->patch_path;
  if (in->type == "Utilization")
    out.average_utilization = target;
  else if (in->type == "Value")
    out.value = target;
  else if (in->type == "AverageValue")
    out.average_value = target;
  return out;
}

// Takes the first source present, in the order tested, and ignores the others; with no source the
// target is not converted either.
m::AutoScalingMetricSpec Metric(const AutoscalerMetrics& in) {
  m::AutoScalingMetricSpec out;
  if (in.container_resource) {
    out.container_resource = m::AutoScalingContainerResourceMetricSource{
        in.container_resource->name, in.container_resource->container, Target(in.target)};
  } else if (in.external) {
    out.external = m::AutoScalingExternalMetricSource{{in.external->name, ""}, Target(in.target)};
  } else if (in.object) {
    const TargetRef& d = in.object->described_object;
    out.object = m::AutoScalingObjectMetricSource{
        m::PatchTarget{d.api_version, d.kind, d.name}, {in.object->identifier.name, ""}, Target(in.target)};
  } else if (in.pods) {
    out.pods = m::AutoScalingPodsMetricSource{{in.pods->name, ""}, Target(in.target)};
  } else if (in.resource) {
    out.resource = m::AutoScalingResourceMetricSource{in.resource->name, Target(in.target)};
  }
  return out;
}

// The settings block is read only under the InstanceCategories policy. An absent affinity counts
// as preferred with weight 70, a required one carries no weight, and an unknown type sets neither
// type nor weight.
m::SchedulingInstanceCategories InstanceCategories(const PodScheduling& in) {
  m::SchedulingInstanceCategories out;
  const std::string policy = ToLowerAscii(in.scheduling_optimization_policy);
  if (policy == "donotoptimize") {
    out.patch_path = "-";
    return out;
  }
  if (policy != "instancecategories") return out;
  const PodSchedulingInstanceCategories ic = in.instance_categories.value_or(PodSchedulingInstanceCategories{});
  const PodSchedulingNodeAffinity affinity =
      ic.node_affinity.value_or(PodSchedulingNodeAffinity{std::string(kPreferred), 70});
  const std::string type = ToLowerAscii(affinity.type);
  if (type == "hard" || type == "required" || type == "requiredduringschedulingignoredduringexecution") {
    out.node_affinity_type = kRequired;
  } else if (type.empty() || type == "soft" || type == "preferred" ||
             type == "preferredduringschedulingignoredduringexecution") {
    out.node_affinity_type = kPreferred;
    out.weight = affinity.weight;
  }
  if (!ic.patch_path.empty()) out.patch_path = ic.patch_path;
  if (!ic.patch_format.empty()) out.patch_format = ic.patch_format;
  return out;
}

}  // namespace

m::Workload ResourcePatch(const WorkloadOptimizer& wo) {
  const WorkloadOptimizerSpec& spec = wo.spec;
  m::Workload out;
  m::Pod side;
  for (const Container& c : spec.containers) side.values.container_resources.push_back(ContainerValues(c, spec));
  if (spec.autoscaler) {
    m::AutoScalingValues as;
    if (const auto& ref = spec.autoscaler->patch_target_ref)
      as.autoscaler_target_ref = m::PatchTarget{ref->api_version, ref->kind, ref->name};
    for (const AutoscalerMetrics& metric : spec.autoscaler->metrics) as.metrics.push_back(Metric(metric));
    side.values.auto_scaling = std::move(as);
  }
  if (spec.pod_scheduling) {
    side.values.scheduling = m::SchedulingValues{{}, InstanceCategories(*spec.pod_scheduling)};
  }
  if (spec.target_ref) {
    out.name = spec.target_ref->name;
    out.resource = spec.target_ref->kind;
  }
  out.namespace_ = wo.Namespace();
  // An autoscaler block without metrics still counts as content. Without content no pod is added,
  // and the goal loop below may create one.
  if (side.values.auto_scaling || side.values.scheduling || !side.values.container_resources.empty())
    out.pods.push_back(std::move(side));
  if (spec.patch_target_ref) {
    out.patch_target =
        m::PatchTarget{spec.patch_target_ref->api_version, spec.patch_target_ref->kind, spec.patch_target_ref->name};
  }

  m::WorkloadAutoDeployPatch auto_deploy;
  auto_deploy.enabled = spec.auto_deploy;
  if (!spec.thresholds.empty()) {
    m::AutoDeployThresholds t;
    for (const auto& [resource, threshold] : spec.thresholds) {
      // A percentage of 0 is kept as long as it is set, while a unit change of 0 is dropped.
      if (threshold.min_percent_change) t.min_percent_change[resource] = *threshold.min_percent_change;
      if (auto q = NonZero(threshold.min_unit_change)) t.min_unit_change[resource] = q;
    }
    auto_deploy.thresholds = std::move(t);
  }
  (void)auto_deploy.Apply(out);  // never fails

  if (!spec.schedule.empty()) out.schedule = spec.schedule;

  // The unnamed container entry of the first pod carries the workload-wide
  // goals.
  for (const auto& [resource, settings] : spec.workload) {
    // Only the first goal can land here; the pod it adds serves the later keys through the search
    // below.
    if (out.pods.empty()) {
      m::Pod pod;
      pod.values.container_resources.push_back(m::ContainerResourceValues{"", {{resource, {}}}, {}});
      pod.values.container_resources.back().requests[resource].goal = settings.goal;
      out.pods.push_back(std::move(pod));
      continue;
    }
    m::Pod& first = out.pods.front();
    m::ContainerResourceValues* unnamed = nullptr;
    for (m::ContainerResourceValues& c : first.values.container_resources) {
      if (c.container_name.empty()) {
        unnamed = &c;
        break;
      }
    }
    // The pointer is taken after push_back, since growing the vector may move its elements.
    if (!unnamed) {
      first.values.container_resources.push_back(m::ContainerResourceValues{});
      unnamed = &first.values.container_resources.back();
    }
    // Writes the goal alone, so bounds in an entry that was configured with an empty name survive.
    unnamed->requests[resource].goal = settings.goal;
  }
  return out;
}

}  // namespace veltrane_agent::api::v1
