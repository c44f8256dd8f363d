/*
 * Maps each recommendation struct to a value::RecordType that lists its fields under a record name
 * and a JSON tag. The static type of the pointer passed in picks the DescribeRecord overload. Some
 * overloads hand that pointer on to a function in the records namespace, while the others build
 * the description here with a RecordBuilder and keep it in a function-local static, so repeated
 * calls return the same object. The structs themselves are declared in the header, so a change to
 * a member there has to be matched in its description.
 */
#include "veltrane-sdk/pkg/model/recommendation.h"

#include "veltrane-sdk/pkg/records/descriptions.h"

namespace veltrane_sdk::model {

namespace value = platform::value;

// Passes "model" along, the same word that opens the type names built in this source, such as
// "model.Recommendation". Overloads of this shape hold no field list, so a new field in such a
// struct is not described by editing here.
const value::RecordType& DescribeRecord(const RecommendationStatus* r) {
  return records::DescribeRecommendationStatus(r, "model");
}
const value::RecordType& DescribeRecord(const RecommendationContainerResourceUsage* r) {
  return records::DescribeRecommendationContainerResourceUsage(r, "model");
}
const value::RecordType& DescribeRecord(const RecommendationPodUsageMetrics* r) {
  return records::DescribeRecommendationPodUsageMetrics(r, "model");
}
const value::RecordType& DescribeRecord(const RecommendationContainerResourceValues* r) {
  return records::DescribeRecommendationContainerResourceValues(r, "model");
}
const value::RecordType& DescribeRecord(const RecommendationMetricTarget* r) {
  return records::DescribeRecommendationMetricTarget(r, "model");
}

// The parameter has no name because only its type matters: it selects the overload and the pointer
// is never read, so a null pointer cast to the right type is enough. The same goes for the other
// overloads with an unnamed parameter.
const value::RecordType& DescribeRecord(const RecommendationAutoScalingContainerResourceMetricSource*) {
  // A local static is initialised on the first call, and C++ makes other threads wait until that
  // is done, so the builder chain runs once without a lock. Being static also keeps the returned
  // reference valid after the function ends.
  static const value::RecordType type =
      value::RecordBuilder<RecommendationAutoScalingContainerResourceMetricSource>(
          "model.RecommendationAutoScalingContainerResourceMetricSource")
          .Field("Name", &RecommendationAutoScalingContainerResourceMetricSource::name, R"(json:"name")")
          .Field("Container", &RecommendationAutoScalingContainerResourceMetricSource::container, R"(json:"container")")
          .Field("Target", &RecommendationAutoScalingContainerResourceMetricSource::target, R"(json:"target")")
          .Build();
  return type;
}

// The metric is an AutoScalingMetricIdentifier here, where the container resource source above has
// a plain name string, hence the key "metric" instead of "name".
const value::RecordType& DescribeRecord(const RecommendationAutoScalingExternalMetricSource*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationAutoScalingExternalMetricSource>(
          "model.RecommendationAutoScalingExternalMetricSource")
          .Field("Metric", &RecommendationAutoScalingExternalMetricSource::metric, R"(json:"metric")")
          .Field("Target", &RecommendationAutoScalingExternalMetricSource::target, R"(json:"target")")
          .Build();
  return type;
}

// Each field is spelled three ways that are not derived from one another: the member
// described_object, the record name "DescribedObject" and the JSON key "describedObject". Renaming
// one leaves the other two as they are, and changing the key changes the serialized form.
const value::RecordType& DescribeRecord(const RecommendationAutoScalingObjectMetricSource*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationAutoScalingObjectMetricSource>(
          "model.RecommendationAutoScalingObjectMetricSource")
          .Field("DescribedObject", &RecommendationAutoScalingObjectMetricSource::described_object,
                 R"(json:"describedObject")")
          .Field("Metric", &RecommendationAutoScalingObjectMetricSource::metric, R"(json:"metric")")
          .Field("Target", &RecommendationAutoScalingObjectMetricSource::target, R"(json:"target")")
          .Build();
  return type;
}

// Has the same two fields as the external source but its own type name. The two stay separate
// types because RecommendationAutoScalingMetricSpec::Type tells the kind of metric by which
// optional member is set, not by the contents.
const value::RecordType& DescribeRecord(const RecommendationAutoScalingPodsMetricSource*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationAutoScalingPodsMetricSource>("model.RecommendationAutoScalingPodsMetricSource")
          .Field("Metric", &RecommendationAutoScalingPodsMetricSource::metric, R"(json:"metric")")
          .Field("Target", &RecommendationAutoScalingPodsMetricSource::target, R"(json:"target")")
          .Build();
  return type;
}

// Carries no container field, which is what sets it apart from the container resource source; both
// name the resource with a plain string.
const value::RecordType& DescribeRecord(const RecommendationAutoScalingResourceMetricSource*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationAutoScalingResourceMetricSource>(
          "model.RecommendationAutoScalingResourceMetricSource")
          .Field("Name", &RecommendationAutoScalingResourceMetricSource::name, R"(json:"name")")
          .Field("Target", &RecommendationAutoScalingResourceMetricSource::target, R"(json:"target")")
          .Build();
  return type;
}

// The spec holds the five source structs described above as optionals. Its own description comes
// from records, so adding a sixth kind means a description for the source and a change to the
// spec's description there.
const value::RecordType& DescribeRecord(const RecommendationAutoScalingMetricSpec* r) {
  return records::DescribeRecommendationAutoScalingMetricSpec(r, "model");
}
const value::RecordType& DescribeRecord(const RecommendationAutoScalingValues* r) {
  return records::DescribeRecommendationAutoScalingValues(r, "model");
}
const value::RecordType& DescribeRecord(const RecommendationSchedulingValues* r) {
  return records::DescribeRecommendationSchedulingValues(r, "model");
}
const value::RecordType& DescribeRecord(const RecommendationValues* r) {
  return records::DescribeRecommendationValues(r, "model");
}
const value::RecordType& DescribeRecord(const RecommendationPodObserved* r) {
  return records::DescribeRecommendationPodObserved(r, "model");
}
const value::RecordType& DescribeRecord(const RecommendationPodCandidate* r) {
  return records::DescribeRecommendationPodCandidate(r, "model");
}

// Declares the same goal and values members as RecommendationPodCandidate, yet this description is
// built here while the candidate's comes from records. A field added to both structs has to be
// described in both places.
const value::RecordType& DescribeRecord(const RecommendationPodEffective*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationPodEffective>("model.RecommendationPodEffective")
          .Field("Goal", &RecommendationPodEffective::goal, R"(json:"goal")")
          .Field("Values", &RecommendationPodEffective::values, R"(json:"values")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const RecommendationPodRecommended* r) {
  return records::DescribeRecommendationPodRecommended(r, "model");
}
const value::RecordType& DescribeRecord(const RecommendationPod* r) {
  return records::DescribeRecommendationPod(r, "model");
}
const value::RecordType& DescribeRecord(const ImpactValue* r) { return records::DescribeImpactValue(r, "model"); }
const value::RecordType& DescribeRecord(const ImpactScore* r) { return records::DescribeImpactScore(r, "model"); }
const value::RecordType& DescribeRecord(const SchedulingImpact* r) {
  return records::DescribeSchedulingImpact(r, "model");
}
const value::RecordType& DescribeRecord(const RecommendationImpact* r) {
  return records::DescribeRecommendationImpact(r, "model");
}

// Labels, annotations, nextTimestamp and pods are tagged omitempty, which by the usual JSON tag
// convention drops the key when the value is empty; the keys without it, such as "ttl" and
// "status", are meant to be present regardless. Messages is embedded with an inline tag, so it has
// no key of its own. IsLatest and IsDeployable are registered as methods, which makes them part of
// the description beside the stored fields although they are computed from status and, for the
// second, labels.
const value::RecordType& DescribeRecord(const Recommendation*) {
  static const value::RecordType type =
      value::RecordBuilder<Recommendation>("model.Recommendation")
          .Field("Name", &Recommendation::name, R"(json:"name")")
          .Field("Workload", &Recommendation::workload, R"(json:"workload")")
          .Field("Labels", &Recommendation::labels, R"(json:"labels,omitempty")")
          .Field("Annotations", &Recommendation::annotations, R"(json:"annotations,omitempty")")
          .Field("Timestamp", &Recommendation::timestamp, R"(json:"timestamp")")
          .Field("TTL", &Recommendation::ttl, R"(json:"ttl")")
          .Field("NextTimestamp", &Recommendation::next_timestamp, R"(json:"nextTimestamp,omitempty")")
          .Embed(&Recommendation::messages, R"(json:",inline")")
          .Field("Pods", &Recommendation::pods, R"(json:"pods,omitempty")")
          .Field("Impact", &Recommendation::impact, R"(json:"impact")")
          .Field("Status", &Recommendation::status, R"(json:"status")")
          .Method("IsLatest", &Recommendation::IsLatest)
          .Method("IsDeployable", &Recommendation::IsDeployable)
          .Build();
  return type;
}

// Both fields are tagged omitempty, so a form that sets neither can serialize to an object with no
// keys.
const value::RecordType& DescribeRecord(const RecommendationForm*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationForm>("model.RecommendationForm")
          .Field("DefaultTTL", &RecommendationForm::default_ttl, R"(json:"defaultTTL,omitempty")")
          .Field("Labels", &RecommendationForm::labels, R"(json:"labels,omitempty")")
          .Build();
  return type;
}

// The record name "Reference" and the JSON key "href" differ in more than case, so code that looks
// the field up by one name will not find it by the other.
const value::RecordType& DescribeRecord(const RecommendationItem*) {
  static const value::RecordType type = value::RecordBuilder<RecommendationItem>("model.RecommendationItem")
                                            .Field("Reference", &RecommendationItem::reference, R"(json:"href")")
                                            .Field("Name", &RecommendationItem::name, R"(json:"name")")
                                            .Field("State", &RecommendationItem::state, R"(json:"state")")
                                            .Field("Labels", &RecommendationItem::labels, R"(json:"labels,omitempty")")
                                            .Build();
  return type;
}

// The list is an optional vector, so an absent list and an empty one are different values. The tag
// has no omitempty, so the key is meant to be written in both cases.
const value::RecordType& DescribeRecord(const RecommendationIndex*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationIndex>("model.RecommendationIndex")
          .Field("Recommendations", &RecommendationIndex::recommendations, R"(json:"recommendations")")
          .Build();
  return type;
}

// The counters start at zero in the struct and their tags lack omitempty, so a count of zero is
// still meant to be written instead of vanishing from the output.
const value::RecordType& DescribeRecord(const RecommendationCount*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationCount>("model.RecommendationCount")
          .Field("Total", &RecommendationCount::total, R"(json:"total")")
          .Field("UnderProvisioned", &RecommendationCount::under_provisioned, R"(json:"underProvisioned")")
          .Field("OverProvisioned", &RecommendationCount::over_provisioned, R"(json:"overProvisioned")")
          .Build();
  return type;
}

// The JSON keys drop the prefixes of the record names: "ClusterName" is written as "cluster" and
// "WorkloadNamespace" as "namespace". The impact is embedded inline, so its keys land on the same
// level as these. A key added to RecommendationImpact must therefore not clash with "cluster",
// "resource", "namespace", "name" or "recommendationCount".
const value::RecordType& DescribeRecord(const RecommendationOverview*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationOverview>("model.RecommendationOverview")
          .Field("ClusterName", &RecommendationOverview::cluster_name, R"(json:"cluster,omitempty")")
          .Field("WorkloadResource", &RecommendationOverview::workload_resource, R"(json:"resource,omitempty")")
          .Field("WorkloadNamespace", &RecommendationOverview::workload_namespace, R"(json:"namespace,omitempty")")
          .Field("WorkloadName", &RecommendationOverview::workload_name, R"(json:"name,omitempty")")
          .Field("RecommendationCount", &RecommendationOverview::recommendation_count, R"(json:"recommendationCount")")
          .Embed(&RecommendationOverview::impact, R"(json:",inline")")
          .Build();
  return type;
}

// The patch member is a RawJSON, unlike the plain string used for the patch type. None of the
// three tags has omitempty, so the keys are meant to appear even for values left empty.
const value::RecordType& DescribeRecord(const RecommendationPatchData*) {
  static const value::RecordType type =
      value::RecordBuilder<RecommendationPatchData>("model.RecommendationPatchData")
          .Field("PatchTarget", &RecommendationPatchData::patch_target, R"(json:"patchTarget")")
          .Field("PatchType", &RecommendationPatchData::patch_type, R"(json:"patchType")")
          .Field("Patch", &RecommendationPatchData::patch, R"(json:"patch")")
          .Build();
  return type;
}

// The workload is stated once for the whole list, while each entry of patches carries its own
// patch target. The patches are an optional vector, so a list that was never set stays distinct
// from one that is empty.
const value::RecordType& DescribeRecord(const RecommendationPatchList*) {
  static const value::RecordType type = value::RecordBuilder<RecommendationPatchList>("model.RecommendationPatchList")
                                            .Field("Workload", &RecommendationPatchList::workload, R"(json:"workload")")
                                            .Field("Patches", &RecommendationPatchList::patches, R"(json:"patches")")
                                            .Build();
  return type;
}

}  // namespace veltrane_sdk::model
