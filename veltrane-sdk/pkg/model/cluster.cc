/*
 * Turns reports about a cluster into status conditions and a phase, and tells the value layer how
 * the cluster records map to JSON. Apply and SetCreated change a ClusterStatus through helpers
 * inherited from Status and take the time from the caller. The DescribeRecord overloads each build
 * one table of field names, member pointers and tags, keep it in a local static and return a
 * reference to it. The tables are plain field lists, except that APIResource also carries a read
 * hook, which can derive its API version from two other members.
 */
#include "veltrane-sdk/pkg/model/cluster.h"

namespace veltrane_sdk::model {

namespace core = platform::core;
namespace value = platform::value;

// Leaves the walk over the list to ApplyChanges and supplies the rule for a single change: the
// lambda answers true when it handled the change and false when it does not know it. One now
// serves the whole batch, so two heart beats in one call carry the same time.
core::Status ClusterStatus::Apply(const std::vector<StatusChange>& changes, const value::TimeValue& now) {
  return ApplyChanges(changes, [&](const StatusChange& change, core::Error&) {
    // The same text is the one entry of ClusterStatusChangeCodes; a new code has to be added in
    // both places to be listed and also handled.
    if (change.reason != "HeartBeat") return false;
    SetStatusCondition(conditions, ProductName(condition::kActive), kConditionTrue, "", "", now);
    // A heart beat asks for the state Created as well, so it needs no earlier SetCreated call. The
    // created condition is not set on this path, only the active one.
    UpdateState(state::kCreated);
    return true;
  });
}

// Returns true when this call did the marking and false when the created condition was True
// before, in which case neither the state nor the condition is updated again.
bool ClusterStatus::SetCreated(const value::TimeValue& now) {
  std::string created = ProductName(condition::kCreated);
  // Tests the condition rather than phase, because Apply can ask for the state Created without
  // setting this condition. A test on phase could skip the condition for a cluster whose heart
  // beat came first.
  if (Check(created, kConditionTrue)) return false;
  UpdateState(state::kCreated);
  SetStatusCondition(conditions, created, kConditionTrue, "", "", now);
  return true;
}

// The pointer only selects the overload: it has no name and is not read, so a null pointer of the
// right type will do. The same holds for the overloads below.
const value::RecordType& DescribeRecord(const ClusterStatus*) {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid; C++ runs this initialization once even if threads race to it.
  static const value::RecordType type =
      value::RecordBuilder<ClusterStatus>("model.ClusterStatus")
          .Field("Phase", &ClusterStatus::phase, R"(json:"phase")")
          .Field("Conditions", &ClusterStatus::conditions, R"(json:"conditions,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const VeltraneProduct*) {
  static const value::RecordType type = value::RecordBuilder<VeltraneProduct>("model.VeltraneProduct")
                                            .Field("Name", &VeltraneProduct::name, R"(json:"name")")
                                            .Field("Version", &VeltraneProduct::version, R"(json:"version,omitempty")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const VeltraneInfo*) {
  static const value::RecordType type = value::RecordBuilder<VeltraneInfo>("model.VeltraneInfo")
                                            .Field("Products", &VeltraneInfo::products, R"(json:"products,omitempty")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const KubernetesInfo*) {
  static const value::RecordType type =
      value::RecordBuilder<KubernetesInfo>("model.KubernetesInfo")
          .Field("Version", &KubernetesInfo::version, R"(json:"version,omitempty")")
          .Field("SystemNamespaceUID", &KubernetesInfo::system_namespace_uid, R"(json:"systemNamespaceUID,omitempty")")
          .Field("Provider", &KubernetesInfo::provider, R"(json:"provider,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const AutoScalerInfo*) {
  static const value::RecordType type = value::RecordBuilder<AutoScalerInfo>("model.AutoScalerInfo")
                                            .Field("Name", &AutoScalerInfo::name, R"(json:"name")")
                                            .Field("Version", &AutoScalerInfo::version, R"(json:"version,omitempty")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const InstanceCategory*) {
  static const value::RecordType type =
      value::RecordBuilder<InstanceCategory>("model.InstanceCategory")
          .Field("Name", &InstanceCategory::name, R"(json:"name")")
          .Field("Title", &InstanceCategory::title, R"(json:"title,omitempty")")
          .Field("MemoryCPURatio", &InstanceCategory::memory_cpu_ratio, R"(json:"memoryCPURatio")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const InstanceInfo*) {
  static const value::RecordType type =
      value::RecordBuilder<InstanceInfo>("model.InstanceInfo")
          .Field("CategoryKey", &InstanceInfo::category_key, R"(json:"categoryKey,omitempty")")
          .Field("CategoryValues", &InstanceInfo::category_values, R"(json:"categoryValues,omitempty")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const Node*) {
  static const value::RecordType type = value::RecordBuilder<Node>("model.Node")
                                            .Field("Name", &Node::name, R"(json:"name")")
                                            .Field("Labels", &Node::labels, R"(json:"labels,omitempty")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const Cluster*) {
  // Name, veltrane, kubernetes and status are written even when empty, while the other members
  // drop out. A new member of Cluster stays out of the JSON until it gets a line here.
  static const value::RecordType type =
      value::RecordBuilder<Cluster>("model.Cluster")
          .Field("Name", &Cluster::name, R"(json:"name")")
          .Field("Labels", &Cluster::labels, R"(json:"labels,omitempty")")
          .Field("Annotations", &Cluster::annotations, R"(json:"annotations,omitempty")")
          .Field("Veltrane", &Cluster::veltrane, R"(json:"veltrane")")
          .Field("Kubernetes", &Cluster::kubernetes, R"(json:"kubernetes")")
          .Field("AutoScaler", &Cluster::auto_scaler, R"(json:"autoScaler,omitempty")")
          .Field("NodeInstances", &Cluster::node_instances, R"(json:"nodeInstances,omitempty")")
          .Field("Nodes", &Cluster::nodes, R"(json:"nodes,omitempty")")
          .Field("Status", &Cluster::status, R"(json:"status")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const ClusterForm*) {
  static const value::RecordType type = value::RecordBuilder<ClusterForm>("model.ClusterForm")
                                            .Field("Name", &ClusterForm::name, R"(json:"name")")
                                            .Field("Labels", &ClusterForm::labels, R"(json:"labels,omitempty")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const ClusterItem*) {
  static const value::RecordType type = value::RecordBuilder<ClusterItem>("model.ClusterItem")
                                            .Field("Reference", &ClusterItem::reference, R"(json:"href")")
                                            .Field("Name", &ClusterItem::name, R"(json:"name")")
                                            .Field("State", &ClusterItem::state, R"(json:"state")")
                                            .Field("Labels", &ClusterItem::labels, R"(json:"labels,omitempty")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const ClusterIndex*) {
  static const value::RecordType type = value::RecordBuilder<ClusterIndex>("model.ClusterIndex")
                                            .Field("Clusters", &ClusterIndex::clusters, R"(json:"clusters")")
                                            .Build();
  return type;
}

namespace {

// The members of an API resource as read and written, without the
// group/version fallback.
const value::RecordType& APIResourceFields() {
  // Has to list the same members and tags as the APIResource table below: reading goes through
  // this one, so a member added only there would not be filled in. It has no hook, so the hook can
  // bind through it without calling itself.
  static const value::RecordType type =
      value::RecordBuilder<APIResource>("model.APIResource")
          .Field("Name", &APIResource::name, R"(json:"name")")
          .Field("SingularName", &APIResource::singular_name, R"(json:"singularName,omitempty")")
          .Field("APIVersion", &APIResource::api_version, R"(json:"apiVersion")")
          .Field("Kind", &APIResource::kind, R"(json:"kind")")
          .Field("Namespaced", &APIResource::namespaced, R"(json:"namespaced")")
          .Field("ShortNames", &APIResource::short_names, R"(json:"shortNames,omitempty")")
          .Build();
  return type;
}

struct GroupVersion {
  std::string group;
  std::string version;
};

// Sits in the same namespace as GroupVersion so that argument-dependent lookup can find it.
const value::RecordType& DescribeRecord(const GroupVersion*) {
  static const value::RecordType type = value::RecordBuilder<GroupVersion>("model.groupVersion")
                                            .Field("Group", &GroupVersion::group, R"(json:"group")")
                                            .Field("Version", &GroupVersion::version, R"(json:"version")")
                                            .Build();
  return type;
}

}  // namespace

// The hook binds the plain members first, then builds an empty api_version from the "group" and
// "version" of the same document. Group "apps" with version "v1" gives "apps/v1", version "v1"
// alone gives "v1", and a group alone leaves it empty without an error.
const value::RecordType& DescribeRecord(const APIResource*) {
  static const value::RecordType type =
      value::RecordBuilder<APIResource>("model.APIResource")
          .Field("Name", &APIResource::name, R"(json:"name")")
          .Field("SingularName", &APIResource::singular_name, R"(json:"singularName,omitempty")")
          .Field("APIVersion", &APIResource::api_version, R"(json:"apiVersion")")
          .Field("Kind", &APIResource::kind, R"(json:"kind")")
          .Field("Namespaced", &APIResource::namespaced, R"(json:"namespaced")")
          .Field("ShortNames", &APIResource::short_names, R"(json:"shortNames,omitempty")")
          .Unmarshal([](APIResource& r, const value::Value& v) -> core::Status {
            // The hook is handed only the target and the value, so it binds with default options
            // and a fresh state of its own.
            value::BindOptions options;
            value::BindState state{options, "APIResource", {}};
            // A status that tests true is a failure; the empty status returned further down means
            // success.
            if (core::Status s = APIResourceFields().Bind(&r, v, state); s) return s;
            // An "apiVersion" in the document wins over the two parts. An empty text counts the
            // same as a missing one.
            if (!r.api_version.empty()) return {};
            GroupVersion gv;
            // Reads the same value a second time. A failure here, such as a "group" of the wrong
            // type, fails the whole resource, but only when "apiVersion" gave nothing.
            if (core::Status s = value::FromValue(v, gv); s) return s;
            if (!gv.group.empty() && !gv.version.empty())
              r.api_version = gv.group + "/" + gv.version;
            else if (!gv.version.empty())
              r.api_version = gv.version;
            return {};
          })
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const ClusterAPIResources*) {
  static const value::RecordType type = value::RecordBuilder<ClusterAPIResources>("model.ClusterAPIResources")
                                            .Field("Resources", &ClusterAPIResources::resources, R"(json:"resources")")
                                            .Build();
  return type;
}

const value::RecordType& DescribeRecord(const ClusterPreferredResource*) {
  static const value::RecordType type =
      value::RecordBuilder<ClusterPreferredResource>("model.ClusterPreferredResource")
          .Field("GroupVersion", &ClusterPreferredResource::group_version, R"(json:"groupVersion")")
          .Field("APIResources", &ClusterPreferredResource::api_resources, R"(json:"resources")")
          .Build();
  return type;
}

const value::RecordType& DescribeRecord(const Configuration*) {
  // Both members are optional and tagged omitempty, so a cost that is not set is left out instead
  // of being written as null.
  static const value::RecordType type =
      value::RecordBuilder<Configuration>("model.Configuration")
          .Field("CostCPUCorePerHour", &Configuration::cost_cpu_core_per_hour, R"(json:"costCPUCorePerHour,omitempty")")
          .Field("CostMemoryGibibytePerHour", &Configuration::cost_memory_gibibyte_per_hour,
                 R"(json:"costMemoryGibibytePerHour,omitempty")")
          .Build();
  return type;
}

}  // namespace veltrane_sdk::model
