// Readers that run a program and read the resources it prints: a
// kustomization build, a chart rendering and a cluster listing.
#pragma once

#include <string>
#include <vector>

#include "platform/kyaml/kio.h"
#include "tessold/pkg/api/kinds.h"
#include "tessold/pkg/readers/runtime.h"

namespace tessold::readers {

// "kustomize build ROOT"; where no kustomize program is installed (and no
// Bin is set), the build kubectl carries: "kubectl kustomize ROOT".
class KustomizeReader final : public kyaml::ResourceReader {
 public:
  api::Kustomize kustomize;
  Runtime runtime;
  kyaml::NodeBudget* budget = nullptr;
  // The kustomization came from elsewhere: the git runs kustomize makes
  // for remote bases may fetch over the network only, never from a local
  // repository.
  bool remote_content = false;

  // The prepared build.
  core::Result<Command> Prepare() const;
  core::Result<kyaml::Nodes> Read() override;
};

// "helm template" of a chart; the chart's test hooks are dropped unless
// IncludeTests is set.
class HelmReader final : public kyaml::ResourceReader {
 public:
  api::Helm helm;
  Runtime runtime;
  kyaml::NodeBudget* budget = nullptr;

  core::Result<Command> Prepare() const;
  core::Result<kyaml::Nodes> Read() override;
};

// "kubectl get" once per namespace.
class KubernetesReader final : public kyaml::ResourceReader {
 public:
  api::Kubernetes kubernetes;
  Runtime runtime;
  std::string kubeconfig;
  std::string context;
  std::vector<std::string> default_types;
  kyaml::NodeBudget* budget = nullptr;

  core::Result<kyaml::Nodes> Read() override;

 private:
  Command Kubectl() const;
};

}  // namespace tessold::readers
