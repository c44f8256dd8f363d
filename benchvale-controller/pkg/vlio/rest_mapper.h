// Kinds to resource names and back: every kind of the manifest scheme (the
// built-in Kubernetes kinds, the experiment and application kinds), and
// the custom resources a cluster defines, read with `kubectl get crds`.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/core/context.h"
#include "platform/core/result.h"
#include "platform/kube/gvk.h"
#include "platform/kyaml/kio.h"
#include "tessold/pkg/pipes/kubectl.h"

namespace benchvale_controller::vlio {

class RESTMapper {
 public:
  // The plural resource of a kind.
  std::optional<std::string> ResourceFor(const platform::kube::GroupVersionKind& gvk) const;
  // The kind of a resource, plural or singular.
  std::optional<platform::kube::GroupVersionKind> KindFor(std::string_view group, std::string_view version,
                                                          std::string_view resource) const;
  // Whether the kind is namespaced; unknown kinds are not.
  bool Namespaced(const platform::kube::GroupVersionKind& gvk) const;
  const std::vector<platform::kube::GroupVersion>& DefaultGroupVersions() const { return defaults_; }

  void Add(const platform::kube::GroupVersionKind& gvk, std::string plural, std::string singular, bool namespaced);

 private:
  friend RESTMapper SchemeMapper();
  using Key = std::tuple<std::string, std::string, std::string>;
  std::map<Key, std::string> kind_to_plural_;
  std::map<Key, platform::kube::GroupVersionKind> resource_to_kind_;
  std::map<Key, bool> namespaced_;
  std::vector<platform::kube::GroupVersion> defaults_;
};

// The mapper of the scheme's kinds; the plural of a kind is the usual
// English guess from its lower-cased name.
RESTMapper SchemeMapper();

// The list filter that adds the definitions among its documents to the
// mapper (every version listed), passing the documents on.
struct CRDMapperFilter {
  RESTMapper* mapper;
  platform::core::Result<platform::kyaml::Nodes> Filter(platform::kyaml::Nodes nodes) const;
};

// The scheme's mapper, and with a kubectl run the cluster's definitions as
// well; the mapper comes back even with the run's error.
std::pair<RESTMapper, platform::core::Status> NewRESTMapper(const platform::core::Context& ctx,
                                                            const tessold::pipes::Kubectl* kubectl);

// The machinery's guess of a kind's plural resource: "Policy" gives
// "policies", "Ingress" "ingresses".
std::string GuessPlural(std::string_view kind);

}  // namespace benchvale_controller::vlio
