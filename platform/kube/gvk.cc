#include "platform/kube/gvk.h"

#include <algorithm>
#include <span>

namespace platform::kube {

std::string GroupVersion::String() const { return group.empty() ? version : group + "/" + version; }

std::string GroupKind::String() const { return group.empty() ? kind : kind + "." + group; }

std::string GroupVersionKind::String() const { return group + "/" + version + ", Kind=" + kind; }

core::Result<GroupVersion> ParseGroupVersion(std::string_view text) {
  if (text.empty() || text == "/") return GroupVersion{};
  size_t n = std::count(text.begin(), text.end(), '/');
  if (n == 0) return GroupVersion{"", std::string(text)};
  if (n == 1) {
    size_t i = text.find('/');
    return GroupVersion{std::string(text.substr(0, i)), std::string(text.substr(i + 1))};
  }
  return core::Fail("unexpected GroupVersion string: " + std::string(text));
}

GroupVersionKind FromAPIVersionAndKind(std::string_view api_version, std::string_view kind) {
  auto gv = ParseGroupVersion(api_version);
  if (!gv) return GroupVersionKind{"", "", std::string(kind)};
  return GroupVersionKind{gv->group, gv->version, std::string(kind)};
}

GroupKind ParseGroupKind(std::string_view text) {
  size_t i = text.find('.');
  if (i == std::string_view::npos) return GroupKind{"", std::string(text)};
  return GroupKind{std::string(text.substr(i + 1)), std::string(text.substr(0, i))};
}

std::pair<std::optional<GroupVersionKind>, GroupKind> ParseKindArg(std::string_view arg) {
  std::optional<GroupVersionKind> gvk;
  if (std::count(arg.begin(), arg.end(), '.') >= 2) {
    size_t a = arg.find('.');
    size_t b = arg.find('.', a + 1);
    gvk = GroupVersionKind{std::string(arg.substr(b + 1)), std::string(arg.substr(a + 1, b - a - 1)),
                           std::string(arg.substr(0, a))};
  }
  return {gvk, ParseGroupKind(arg)};
}

namespace {

struct Entry {
  std::string_view group, version, kind, resource, singular, shortname;
  bool namespaced;
};

// The built-in kinds veltrane meets; the core group comes first so that a
// kind without a group resolves to it.
constexpr Entry kEntries[] = {
    {"", "v1", "Pod", "pods", "pod", "po", true},
    {"", "v1", "Service", "services", "service", "svc", true},
    {"", "v1", "ConfigMap", "configmaps", "configmap", "cm", true},
    {"", "v1", "Secret", "secrets", "secret", "", true},
    {"", "v1", "Namespace", "namespaces", "namespace", "ns", false},
    {"", "v1", "Node", "nodes", "node", "no", false},
    {"", "v1", "PersistentVolume", "persistentvolumes", "persistentvolume", "pv", false},
    {"", "v1", "PersistentVolumeClaim", "persistentvolumeclaims", "persistentvolumeclaim", "pvc", true},
    {"", "v1", "ServiceAccount", "serviceaccounts", "serviceaccount", "sa", true},
    {"", "v1", "Endpoints", "endpoints", "endpoints", "ep", true},
    {"", "v1", "Event", "events", "event", "ev", true},
    {"", "v1", "LimitRange", "limitranges", "limitrange", "limits", true},
    {"", "v1", "ResourceQuota", "resourcequotas", "resourcequota", "quota", true},
    {"", "v1", "ReplicationController", "replicationcontrollers", "replicationcontroller", "rc", true},
    {"", "v1", "PodTemplate", "podtemplates", "podtemplate", "", true},
    {"apps", "v1", "Deployment", "deployments", "deployment", "deploy", true},
    {"apps", "v1", "StatefulSet", "statefulsets", "statefulset", "sts", true},
    {"apps", "v1", "DaemonSet", "daemonsets", "daemonset", "ds", true},
    {"apps", "v1", "ReplicaSet", "replicasets", "replicaset", "rs", true},
    {"apps", "v1", "ControllerRevision", "controllerrevisions", "controllerrevision", "", true},
    {"batch", "v1", "Job", "jobs", "job", "", true},
    {"batch", "v1", "CronJob", "cronjobs", "cronjob", "cj", true},
    {"autoscaling", "v2", "HorizontalPodAutoscaler", "horizontalpodautoscalers", "horizontalpodautoscaler", "hpa", true},
    {"policy", "v1", "PodDisruptionBudget", "poddisruptionbudgets", "poddisruptionbudget", "pdb", true},
    {"networking.k8s.io", "v1", "Ingress", "ingresses", "ingress", "ing", true},
    {"networking.k8s.io", "v1", "NetworkPolicy", "networkpolicies", "networkpolicy", "netpol", true},
    {"networking.k8s.io", "v1", "IngressClass", "ingressclasses", "ingressclass", "", false},
    {"rbac.authorization.k8s.io", "v1", "Role", "roles", "role", "", true},
    {"rbac.authorization.k8s.io", "v1", "RoleBinding", "rolebindings", "rolebinding", "", true},
    {"rbac.authorization.k8s.io", "v1", "ClusterRole", "clusterroles", "clusterrole", "", false},
    {"rbac.authorization.k8s.io", "v1", "ClusterRoleBinding", "clusterrolebindings", "clusterrolebinding", "", false},
    {"storage.k8s.io", "v1", "StorageClass", "storageclasses", "storageclass", "sc", false},
    {"apiextensions.k8s.io", "v1", "CustomResourceDefinition", "customresourcedefinitions", "customresourcedefinition", "crd", false},
    {"admissionregistration.k8s.io", "v1", "MutatingWebhookConfiguration", "mutatingwebhookconfigurations", "mutatingwebhookconfiguration", "", false},
    {"admissionregistration.k8s.io", "v1", "ValidatingWebhookConfiguration", "validatingwebhookconfigurations", "validatingwebhookconfiguration", "", false},
    {"scheduling.k8s.io", "v1", "PriorityClass", "priorityclasses", "priorityclass", "pc", false},
    {"coordination.k8s.io", "v1", "Lease", "leases", "lease", "", true},
};

RestMapping ToMapping(const Entry& e) {
  return RestMapping{GroupVersionKind{std::string(e.group), std::string(e.version), std::string(e.kind)},
                     std::string(e.resource), e.namespaced};
}

}  // namespace

std::optional<RestMapping> FindMapping(const GroupKind& kind) {
  for (const Entry& e : kEntries) {
    if (e.kind == kind.kind && (kind.group.empty() || e.group == kind.group)) return ToMapping(e);
  }
  return std::nullopt;
}

std::vector<RestMapping> BuiltInMappings() {
  std::vector<RestMapping> out;
  for (const Entry& e : kEntries) out.push_back(ToMapping(e));
  return out;
}

std::optional<RestMapping> FindMappingForResource(std::string_view resource) {
  std::string_view name = resource, group;
  bool grouped = false;
  if (size_t dot = resource.find('.'); dot != std::string_view::npos) {
    name = resource.substr(0, dot);
    group = resource.substr(dot + 1);
    grouped = true;
  }
  for (const Entry& e : kEntries) {
    if (grouped && e.group != group) continue;
    if (e.resource == name || e.singular == name || (!e.shortname.empty() && e.shortname == name)) return ToMapping(e);
  }
  return std::nullopt;
}

}  // namespace platform::kube
