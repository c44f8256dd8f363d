/*
 * Sorts resource lists by kind, using one filter class driven by a table of 35 kinds. A kind's
 * place in the table becomes a rank, and higher ranks go first. Installing uses the table as
 * written; removal uses a reversed copy with Service moved forward, built once and then reused.
 * Kinds outside the table rank 0, so they follow the listed kinds in both directions.
 */
#include "tessold/pkg/filters/order.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

namespace tessold::filters {

namespace kyaml = platform::kyaml;

namespace {

// Position is priority: the earlier a kind stands, the earlier it is applied. The size 35 is
// repeated in the uninstall table and the sorter's constructor, so adding a kind means changing it
// there too.
constexpr std::array<std::string_view, 35> kInstallOrder = {"Namespace",
                                                            "NetworkPolicy",
                                                            "ResourceQuota",
                                                            "LimitRange",
                                                            "PodSecurityPolicy",
                                                            "PodDisruptionBudget",
                                                            "ServiceAccount",
                                                            "Secret",
                                                            "SecretList",
                                                            "ConfigMap",
                                                            "StorageClass",
                                                            "PersistentVolume",
                                                            "PersistentVolumeClaim",
                                                            "CustomResourceDefinition",
                                                            "ClusterRole",
                                                            "ClusterRoleList",
                                                            "ClusterRoleBinding",
                                                            "ClusterRoleBindingList",
                                                            "Role",
                                                            "RoleList",
                                                            "RoleBinding",
                                                            "RoleBindingList",
                                                            "Service",
                                                            "DaemonSet",
                                                            "Pod",
                                                            "ReplicationController",
                                                            "ReplicaSet",
                                                            "Deployment",
                                                            "HorizontalPodAutoscaler",
                                                            "StatefulSet",
                                                            "Job",
                                                            "CronJob",
                                                            "IngressClass",
                                                            "Ingress",
                                                            "APIService"};

// The install order reversed, with Service moved up right after the
// ingress kinds.
std::array<std::string_view, 35> UninstallTable() {
  std::array<std::string_view, 35> out{};
  size_t n = 0;
  for (auto it = kInstallOrder.rbegin(); it != kInstallOrder.rend(); ++it) {
    if (*it == "Service") continue;
    out[n++] = *it;
    // Reversing puts APIService, Ingress and IngressClass in slots 0 to 2. Service then takes slot
    // 3 and n moves on to 4, so this happens once, and the skip above keeps the total at 35. The 3
    // depends on how many kinds close the install table from IngressClass on.
    if (n == 3) out[n++] = "Service";
  }
  return out;
}

class SortByKind final : public kyaml::ResourceFilter {
 public:
  explicit SortByKind(const std::array<std::string_view, 35>& table) {
    // Ranks run from 35 for the first entry down to 1 for the last, leaving 0 for unlisted kinds.
    // The keys view string literals, so they do not depend on the table's lifetime.
    for (size_t i = 0; i < table.size(); i++) rank_[table[i]] = static_cast<int>(table.size() - i);
  }
  platform::core::Result<kyaml::Nodes> Filter(kyaml::Nodes nodes) override {
    auto rank = [&](std::string_view kind) {
      auto it = rank_.find(kind);
      return it == rank_.end() ? 0 : it->second;
    };
    std::stable_sort(nodes.begin(), nodes.end(), [&](const kyaml::NodePtr& a, const kyaml::NodePtr& b) {
      std::string_view ka = kyaml::FieldString(*a, "kind"), kb = kyaml::FieldString(*b, "kind");
      int ra = rank(ka), rb = rank(kb);
      if (ra != rb) return ra > rb;
      // Listed kinds have distinct ranks, so names decide only among unlisted ones. Two resources
      // of the same kind compare equal and keep their input order.
      return ka < kb;
    });
    return nodes;
  }

 private:
  std::unordered_map<std::string_view, int> rank_;
};

}  // namespace

std::shared_ptr<kyaml::ResourceFilter> InstallOrder() { return std::make_shared<SortByKind>(kInstallOrder); }

std::shared_ptr<kyaml::ResourceFilter> UninstallOrder() {
  static const std::array<std::string_view, 35> table = UninstallTable();
  return std::make_shared<SortByKind>(table);
}

}  // namespace tessold::filters
