// The Kubernetes permissions an experiment needs, as RBAC documents: the
// controller may read and patch what the experiment's patches, readiness
// checks and metrics name, and the setup tasks that install charts get
// rights of their own, cluster-wide ones for the built-in Prometheus.
//
//   RBACFilter f{.default_namespace = "shop", .rest_mapper = &mapper};
//   auto out = f.Filter(nodes);   // experiments replaced by their RBAC
#pragma once

#include <string>

#include "benchvale-controller/pkg/vlio/rest_mapper.h"
#include "platform/core/result.h"
#include "platform/kyaml/kio.h"

namespace benchvale_controller::experiment {

struct RBACFilter {
  // Keep each experiment ahead of what is generated for it; otherwise it
  // is replaced.
  bool include_experiment = false;
  // The controller's service account, the subject of the experiment's
  // binding; empty for benchvale-controller in veltrane-system.
  std::string controller_service_account_name;
  std::string controller_namespace;
  // A cluster role to bind to the controller in the trial's namespace as
  // well; empty for none.
  std::string controller_cluster_role;
  // The namespace of the Prometheus binding's subject when the setup
  // account has none; empty for "default".
  std::string default_namespace;
  // Plural resource names of kinds; null for the plural guessed from the
  // kind.
  const vlio::RESTMapper* rest_mapper = nullptr;

  std::string ControllerServiceAccountName() const;
  std::string ControllerNamespace() const;

  // Every document in its place, experiments with their generated
  // documents after them (or instead of them); documents of the same
  // kind, namespace and name are then merged into the first, later fields
  // winning. The first failure ends it; the error names the document.
  platform::core::Result<platform::kyaml::Nodes> Filter(platform::kyaml::Nodes nodes) const;
};

}  // namespace benchvale_controller::experiment
