/*
 * Builds one graph of merge rules for the built-in kinds on first use and answers lookups in it.
 * Tables creates the nodes, links them by raw pointer and records a root per kind. ForKind finds a
 * root, and Field then steps down one name at a time. A miss at either step yields the shared
 * empty schema, so lookups can be chained without null checks.
 */
#include "platform/kube/patch_schema.h"

#include <deque>
#include <map>

namespace platform::kube {
namespace {

struct Tables {
  // A deque keeps existing elements in place as it grows at the end. The nodes point at one
  // another, so a container that moved them would leave those pointers dangling.
  std::deque<PatchSchema> nodes;
  std::map<std::string, const PatchSchema*, std::less<>> kinds;  // "group/Kind"

  PatchSchema* New(std::string strategy = "", std::string key = "") {
    nodes.emplace_back(std::move(strategy), std::move(key));
    return &nodes.back();
  }
  const PatchSchema* Merge(std::string key) { return New("merge", std::move(key)); }

  Tables() {
    PatchSchema* meta = New();
    meta->With("finalizers", New("merge")).With("ownerReferences", Merge("uid"));
    PatchSchema* conditions_by_type = New("merge", "type");

    // The strategy and key describe the list itself, while the fields describe its elements. Three
    // lists of the pod spec share this node, so a change here reaches all of them.
    PatchSchema* container = New("merge", "name");
    container->With("env", Merge("name"))
        .With("ports", Merge("containerPort"))
        .With("volumeMounts", Merge("mountPath"))
        .With("volumeDevices", Merge("devicePath"));

    PatchSchema* pod_spec = New();
    pod_spec->With("containers", container)
        .With("initContainers", container)
        .With("ephemeralContainers", container)
        .With("volumes", New("merge,retainKeys", "name"))
        .With("imagePullSecrets", Merge("name"))
        .With("hostAliases", Merge("ip"))
        .With("topologySpreadConstraints", Merge("topologyKey"))
        .With("resourceClaims", New("merge,retainKeys", "name"))
        .With("schedulingGates", Merge("name"));

    PatchSchema* pod_template = New();
    pod_template->With("metadata", meta).With("spec", pod_spec);

    PatchSchema* status = New();
    status->With("conditions", conditions_by_type);

    // With returns the node it was called on, so the address passed in is the finished root.
    // Metadata is attached here for root objects alone; nested templates link it themselves.
    auto add = [&](std::string key, PatchSchema* root) {
      root->With("metadata", meta);
      kinds[std::move(key)] = root;
    };

    add("/Pod", &New()->With("spec", pod_spec).With("status", status));
    add("/PodTemplate", &New()->With("template", pod_template));
    add("/ReplicationController", &New()->With("spec", &New()->With("template", pod_template)).With("status", status));
    // A bare retainKeys strategy does not count as list merging in MergesList.
    add("apps/Deployment",
        &New()
             ->With("spec", &New()->With("template", pod_template).With("strategy", New("retainKeys")))
             .With("status", status));
    for (std::string kind : {"StatefulSet", "DaemonSet", "ReplicaSet"}) {
      add("apps/" + kind, &New()->With("spec", &New()->With("template", pod_template)).With("status", status));
    }
    add("batch/Job", &New()->With("spec", &New()->With("template", pod_template)).With("status", status));
    PatchSchema* job_template = New();
    job_template->With("metadata", meta).With("spec", &New()->With("template", pod_template));
    add("batch/CronJob", &New()->With("spec", &New()->With("jobTemplate", job_template)));
    add("/Service", &New()->With("spec", &New()->With("ports", Merge("port"))));
    add("/Node", &New()->With("status", status));
    for (std::string kind : {"ConfigMap", "Secret", "Namespace", "ServiceAccount", "PersistentVolumeClaim",
                             "PersistentVolume", "Endpoints", "LimitRange", "ResourceQuota"}) {
      // These roots carry metadata rules alone, but registering them makes Known return true.
      add("/" + kind, New());
    }
    add("autoscaling/HorizontalPodAutoscaler", New());
    add("policy/PodDisruptionBudget", New());
    add("networking.k8s.io/Ingress", New());
    add("networking.k8s.io/NetworkPolicy", New());
  }
};

const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

// The version is left out, so all versions of a group share one schema. The core group is empty,
// which gives keys such as "/Pod".
std::string KindKey(const GroupVersionKind& gvk) { return gvk.group + "/" + gvk.kind; }

}  // namespace

bool PatchSchema::MergesList() const {
  return strategy_ == "merge" || strategy_ == "merge,retainKeys" || strategy_ == "retainKeys,merge";
}

// The field is stored as a borrowed pointer and must outlive this node. Names are not checked for
// duplicates; Field returns the first match.
PatchSchema& PatchSchema::With(std::string name, const PatchSchema* field) {
  fields_.emplace_back(std::move(name), field);
  return *this;
}

const PatchSchema& PatchSchema::Field(std::string_view name) const {
  for (const auto& [n, f] : fields_) {
    if (n == name) return *f;
  }
  return Empty();
}

const PatchSchema& PatchSchema::Empty() {
  static const PatchSchema empty;
  return empty;
}

const PatchSchema& PatchSchema::ForKind(const GroupVersionKind& gvk) {
  const Tables& t = GetTables();
  auto it = t.kinds.find(KindKey(gvk));
  return it == t.kinds.end() ? Empty() : *it->second;
}

bool PatchSchema::Known(const GroupVersionKind& gvk) { return GetTables().kinds.contains(KindKey(gvk)); }

}  // namespace platform::kube
