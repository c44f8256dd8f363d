/*
 * Holds the behaviour of the v4 workload records and connects each record type to its field
 * description. Lookups hand out pointers or references into the pod and container vectors, so
 * callers edit the workload in place, and appending to a vector can invalidate what was handed out
 * before. Edits of requests and limits instead run on a copy, which is stored if it differs from a
 * default entry and erased from the map otherwise. File-local helpers carry the rules shared by
 * several types, such as ignoring a patch target made of three empty strings. Most DescribeRecord
 * overloads pass "v4" to a shared description; the patch strategies and DeployRecommendations
 * build theirs here.
 */
#include "veltrane-sdk/v4/pkg/model/workload.h"
#include "veltrane-sdk/pkg/records/metric_type.h"

#include "ambrell/pkg/veltrane/profile.h"
#include "veltrane-sdk/pkg/records/descriptions.h"

namespace veltrane_sdk::v4::model {

namespace pv = platform::value;
using pv::RecordBuilder;
using pv::RecordType;

// The match is exact and case-sensitive: "true" and the empty string both give "Unknown".
std::string CanonicalConditionStatus(const std::string& status) {
  return status == "True" || status == "False" ? status : "Unknown";
}

// A default-constructed TimeValue stands for a missing probe time, so a condition with a type,
// status and transition time still counts as empty until it has a probe time.
bool Condition::Empty() const { return type.empty() || last_probe_time == pv::TimeValue{}; }

// Merges field by field: {"apps/v1", "Deployment", "web"} overridden by {"", "StatefulSet", ""}
// changes the kind and keeps the rest. An empty string therefore cannot clear a field. The early
// return also guards the dereferences of other below it.
void PatchTarget::OverrideWith(const std::optional<PatchTarget>& other) {
  if (model::Empty(other)) return;
  if (!other->api_version.empty()) api_version = other->api_version;
  if (!other->kind.empty()) kind = other->kind;
  if (!other->name.empty()) name = other->name;
}

bool Empty(const std::optional<PatchTarget>& target) {
  return !target || (target->api_version.empty() && target->kind.empty() && target->name.empty());
}

namespace {

// Replaces the whole target rather than merging: a call with just a kind leaves the API version
// and name empty, whatever they held before. Three empty strings leave the target untouched, so
// this cannot be used to clear it.
void SetTarget(std::optional<PatchTarget>& target, const std::string& api_version, const std::string& kind,
               const std::string& name) {
  if (api_version.empty() && kind.empty() && name.empty()) return;
  target = PatchTarget{api_version, kind, name};
}

bool SameQuantity(const OptionalQuantity& a, const OptionalQuantity& b) {
  if (a.has_value() != b.has_value()) return false;
  // Both sides agree on presence here, so an absent a means both are absent and equal; otherwise
  // both can be dereferenced.
  return !a || a->String() == b->String();
}

// A field added to Resource must be compared here too. Otherwise an entry holding nothing but that
// field would look like a default one and EnsureEntry would erase it.
bool SameResource(const Resource& a, const Resource& b) {
  return a.patch_path == b.patch_path && a.patch_format == b.patch_format && SameQuantity(a.min, b.min) &&
         SameQuantity(a.max, b.max);
}

// Looks up the entry, edits a copy and then decides between storing and erasing. The map keeps its
// old entry while edit runs, so an edit that throws changes nothing. Entry needs a default
// constructor and an Equivalent overload.
template <class Entry>
void EnsureEntry(std::map<std::string, Entry>& entries, const std::string& resource,
                 const std::function<void(Entry&)>& edit) {
  Entry copy;
  if (auto it = entries.find(resource); it != entries.end()) copy = it->second;
  edit(copy);
  // Empty means equal to a default-constructed Entry. An edit that sets nothing on a missing
  // resource ends here as well, and erasing an absent key has no effect, so no blank entry is
  // created.
  if (Equivalent(copy, Entry{})) {
    entries.erase(resource);  // an emptied map is dropped with its last entry
  } else {
    entries[resource] = std::move(copy);
  }
}

}  // namespace

// With preserve defaulting to false, an entry whose sole setting is preserve = true differs from a
// default one and is kept.
bool Equivalent(const ResourceRequests& a, const ResourceRequests& b) {
  return SameResource(a.resource, b.resource) && a.preserve == b.preserve && SameQuantity(a.step, b.step) &&
         a.goal == b.goal;
}

// The ratio is compared as an optional, so a ratio of 0 differs from an absent one and keeps the
// entry in the map.
bool Equivalent(const ResourceLimits& a, const ResourceLimits& b) {
  return SameResource(a.resource, b.resource) && a.preserve == b.preserve &&
         a.preserve_unset_only == b.preserve_unset_only && a.preserve_as_min == b.preserve_as_min &&
         a.limit_request_ratio == b.limit_request_ratio;
}

void ContainerResourceValues::EnsureRequests(const std::string& resource,
                                             const std::function<void(ResourceRequests&)>& edit) {
  EnsureEntry(requests, resource, edit);
}

void ContainerResourceValues::EnsureLimits(const std::string& resource,
                                           const std::function<void(ResourceLimits&)>& edit) {
  EnsureEntry(limits, resource, edit);
}

std::string AutoScalingMetricTarget::Type() const { return records::MetricTargetType(*this); }

// Gives nullptr when the spec has no source, so callers check the result before asking it for its
// Type().
const AutoScalingMetricTarget* AutoScalingMetricSpec::Target() const { return records::MetricSpecTarget(*this); }

std::string AutoScalingMetricSpec::Type() const { return records::MetricSpecType(*this); }

void WorkloadPatchStrategy::SetPatchTarget(const std::string& api_version, const std::string& kind,
                                           const std::string& name) {
  SetTarget(patch_target, api_version, kind, name);
}

// A strategy that is present but whose target is absent or blank counts as empty, the same as no
// strategy at all.
bool Empty(const std::optional<WorkloadPatchStrategy>& s) { return !s || Empty(s->patch_target); }

void PodTemplatePatchStrategy::SetPatchTarget(const std::string& api_version, const std::string& kind,
                                              const std::string& name) {
  SetTarget(patch_target, api_version, kind, name);
}

// A patch path or format on its own is enough to make the strategy non-empty, even without a
// target.
bool Empty(const std::optional<PodTemplatePatchStrategy>& s) {
  return !s || (Empty(s->patch_target) && s->patch_path.empty() && s->patch_format.empty());
}

// Compares the type exactly. Resetting turns a present but empty strategy into an absent one,
// which matters for the JSON: a present empty member is still written as {}, an absent one is left
// out. With an empty or unknown type both members stay, even if they are empty.
void PatchStrategy::ClearUnused() {
  if (type == "Workload") {
    if (Empty(workload)) workload.reset();
    pod_template.reset();
  } else if (type == "PodTemplate") {
    if (Empty(pod_template)) pod_template.reset();
    workload.reset();
  }
}

void Pod::SetAutoScalingTargetRef(const std::string& api_version, const std::string& kind, const std::string& name) {
  // Returning before the emplace below keeps a call with three empty strings from creating an
  // auto_scaling member.
  if (api_version.empty() && kind.empty() && name.empty()) return;
  // Created just when absent, because emplace on an existing value would discard its metrics.
  if (!values.auto_scaling) values.auto_scaling.emplace();
  values.auto_scaling->autoscaler_target_ref = PatchTarget{api_version, kind, name};
}

// An exact match returns at once, even if an unnamed entry came earlier. Without a match the loop
// runs to the end, which is why the last unnamed entry wins. Asking for "" matches exactly and so
// returns the first unnamed entry instead.
ContainerResourceValues* Pod::ContainerResources(const std::string& name) {
  ContainerResourceValues* unnamed = nullptr;
  for (ContainerResourceValues& c : values.container_resources) {
    if (c.container_name == name) return &c;
    if (c.container_name.empty()) unnamed = &c;
  }
  return unnamed;
}

// Unlike ContainerResources, this does not fall back to an unnamed entry, so editing one container
// through it leaves the unnamed settings alone.
ContainerResourceValues& Pod::EnsureContainerResourceValues(const std::string& name) {
  for (ContainerResourceValues& c : values.container_resources) {
    if (c.container_name == name) return c;
  }
  // Appending may reallocate the vector, which invalidates pointers and references returned by
  // earlier lookups.
  values.container_resources.push_back(ContainerResourceValues{name, {}, {}});
  return values.container_resources.back();
}

// Takes the first match in list order, not the earliest time. A "False" status counts as known;
// any text other than "True" or "False" makes the search go on to the next condition.
pv::TimeValue Workload::Created() const {
  const std::string type = std::string(ambrell::veltrane::kProductDomain) + "/created";
  for (const Condition& c : status.conditions) {
    if (c.type == type && CanonicalConditionStatus(c.status) != "Unknown") return c.last_transition_time;
  }
  return pv::TimeValue{};
}

// The type is written model::Pod because inside Workload the plain name Pod means this method.
model::Pod* Workload::Pod(const std::string& name) {
  model::Pod* unnamed = nullptr;
  for (model::Pod& p : pods) {
    if (p.name == name) return &p;
    if (p.name.empty()) unnamed = &p;
  }
  return unnamed;
}

// Matches the exact name and otherwise appends, without using an unnamed pod. The append can move
// the existing pods, so references obtained earlier must be fetched again.
model::Pod& Workload::EnsurePod(const std::string& name) {
  for (model::Pod& p : pods) {
    if (p.name == name) return p;
  }
  pods.push_back(model::Pod{name, {}, {}, {}});
  return pods.back();
}

void Workload::SetPatchTarget(const std::string& api_version, const std::string& kind, const std::string& name) {
  SetTarget(patch_target, api_version, kind, name);
}

platform::url::Values WorkloadName::MarshalValues() const {
  platform::url::Values v;
  if (!cluster_name.empty()) v.Set("clusterName", cluster_name);
  if (!workload_resource.empty()) v.Set("workloadResource", workload_resource);
  // Set unconditionally, so even a WorkloadName with no values yields workloadNamespace=-.
  v.Set("workloadNamespace", workload_namespace.empty() ? "-" : workload_namespace);
  if (!workload_name.empty()) v.Set("workloadName", workload_name);
  return v;
}

// ---- descriptors ----

const RecordType& DescribeRecord(const ConditionDetails* r) { return records::DescribeConditionDetails(r, "v4"); }
// The forwarding overloads differ in the record type and the shared description they name; each
// passes the same "v4" tag.
const RecordType& DescribeRecord(const Condition* r) { return records::DescribeCondition(r, "v4"); }
const RecordType& DescribeRecord(const WorkloadStatus* r) { return records::DescribeWorkloadStatus(r, "v4"); }
const RecordType& DescribeRecord(const WorkloadIdentity* r) { return records::DescribeWorkloadIdentity(r, "v4"); }
const RecordType& DescribeRecord(const PatchTarget* r) { return records::DescribePatchTarget(r, "v4"); }
const RecordType& DescribeRecord(const Resource* r) { return records::DescribeResource(r, "v4"); }
const RecordType& DescribeRecord(const ResourceRequests* r) { return records::DescribeResourceRequests(r, "v4"); }
const RecordType& DescribeRecord(const ResourceLimits* r) { return records::DescribeResourceLimits(r, "v4"); }
const RecordType& DescribeRecord(const ResourceTarget* r) { return records::DescribeResourceTarget(r, "v4"); }
const RecordType& DescribeRecord(const ContainerResourceValues* r) {
  return records::DescribeContainerResourceValues(r, "v4");
}
const RecordType& DescribeRecord(const AutoScalingMetricIdentifier* r) {
  return records::DescribeAutoScalingMetricIdentifier(r, "v4");
}
const RecordType& DescribeRecord(const AutoScalingMetricTarget* r) {
  return records::DescribeAutoScalingMetricTarget(r, "v4");
}
const RecordType& DescribeRecord(const AutoScalingContainerResourceMetricSource* r) {
  return records::DescribeAutoScalingContainerResourceMetricSource(r, "v4");
}
const RecordType& DescribeRecord(const AutoScalingExternalMetricSource* r) {
  return records::DescribeAutoScalingExternalMetricSource(r, "v4");
}
const RecordType& DescribeRecord(const AutoScalingObjectMetricSource* r) {
  return records::DescribeAutoScalingObjectMetricSource(r, "v4");
}
const RecordType& DescribeRecord(const AutoScalingPodsMetricSource* r) {
  return records::DescribeAutoScalingPodsMetricSource(r, "v4");
}
const RecordType& DescribeRecord(const AutoScalingResourceMetricSource* r) {
  return records::DescribeAutoScalingResourceMetricSource(r, "v4");
}
const RecordType& DescribeRecord(const AutoScalingMetricSpec* r) {
  return records::DescribeAutoScalingMetricSpec(r, "v4");
}
const RecordType& DescribeRecord(const AutoScalingValues* r) { return records::DescribeAutoScalingValues(r, "v4"); }
const RecordType& DescribeRecord(const SchedulingInstanceCategories* r) {
  return records::DescribeSchedulingInstanceCategories(r, "v4");
}
const RecordType& DescribeRecord(const SchedulingValues* r) { return records::DescribeSchedulingValues(r, "v4"); }
const RecordType& DescribeRecord(const Values* r) { return records::DescribeValues(r, "v4"); }
const RecordType& DescribeRecord(const RecommendationThreshold* r) {
  return records::DescribeRecommendationThreshold(r, "v4");
}
const RecordType& DescribeRecord(const RecommendationMatcher* r) {
  return records::DescribeRecommendationMatcher(r, "v4");
}

// The parameter has no name because its type alone selects the overload. The description is a
// function-local static: it is built on the first call, once even under concurrent calls, and the
// returned reference stays valid afterwards.
const RecordType& DescribeRecord(const WorkloadPatchStrategy*) {
  static const RecordType type =
      RecordBuilder<WorkloadPatchStrategy>("v4.WorkloadPatchStrategy")
          .Field("PatchTarget", &WorkloadPatchStrategy::patch_target, R"(json:"patchTarget,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const PodTemplatePatchStrategy*) {
  using T = PodTemplatePatchStrategy;
  static const RecordType type = RecordBuilder<T>("v4.PodTemplatePatchStrategy")
                                     .Field("PatchTarget", &T::patch_target, R"(json:"patchTarget,omitempty")")
                                     .Field("PatchPath", &T::patch_path, R"(json:"patchPath,omitempty")")
                                     .Field("PatchFormat", &T::patch_format, R"(json:"patchFormat,omitempty")")
                                     .Build();
  return type;
}

// Both strategies are optionals, so omitempty drops an absent one but still writes an empty
// present one as {}. The expected JSON in the tests lists the keys in the order of these Field
// calls.
const RecordType& DescribeRecord(const PatchStrategy*) {
  static const RecordType type =
      RecordBuilder<PatchStrategy>("v4.PatchStrategy")
          .Field("Type", &PatchStrategy::type, R"(json:"type,omitempty")")
          .Field("Workload", &PatchStrategy::workload, R"(json:"workload,omitempty")")
          .Field("PodTemplate", &PatchStrategy::pod_template, R"(json:"podTemplate,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const DeployRecommendations*) {
  using T = DeployRecommendations;
  static const RecordType type =
      RecordBuilder<T>("v4.DeployRecommendations")
          .Field("AutoDeployChecks", &T::auto_deploy_checks, R"(json:"autoDeployChecks,omitempty")")
          .Field("PatchStrategy", &T::patch_strategy, R"(json:"patchStrategy,omitempty")")
          .Build();
  return type;
}

const RecordType& DescribeRecord(const Pod* r) { return records::DescribePod(r, "v4"); }
const RecordType& DescribeRecord(const RecommendationHandlers* r) {
  return records::DescribeRecommendationHandlers(r, "v4");
}
const RecordType& DescribeRecord(const Workload* r) { return records::DescribeWorkload(r, "v4"); }
const RecordType& DescribeRecord(const AutoDeployThresholds* r) {
  return records::DescribeAutoDeployThresholds(r, "v4");
}

}  // namespace veltrane_sdk::v4::model
