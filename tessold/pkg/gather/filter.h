// The entry filter: what callers of the resource-gathering library run.
// It takes resource nodes, among them source-kind documents, expands the
// sources level by level to the depth, then selects applications,
// workloads and metadata patterns, strips status fields and comments,
// formats and orders what remains.
//
//   gather::EntryFilter f{.depth = 100, .working_directory = cwd, .sort = true};
//   auto nodes = f.Filter({source.Read()...});
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tessold/pkg/application/application_filter.h"
#include "tessold/pkg/arguments/stream.h"
#include "tessold/pkg/filters/meta.h"
#include "tessold/pkg/readers/expand.h"
#include "tessold/pkg/readers/runtime.h"

namespace tessold::gather {

namespace core = platform::core;
namespace kyaml = platform::kyaml;

// (Filter in the library's own terms; a C++ type cannot share its name
// with its method.)
struct EntryFilter {
  // Expansion levels at most; 0 or less expands nothing.
  int depth = 0;
  // What "-" reads in Resource kinds without a stream of their own; null:
  // the process's standard input.
  std::shared_ptr<arguments::InputStream> default_reader;
  application::ApplicationFilter application_filter;
  // Its enabled switch also widens the cluster types read.
  filters::WorkloadFilter workload_filter;
  filters::ResourceMetaFilter resource_meta_filter;
  bool keep_status = false;
  bool keep_comments = false;
  bool format = false;
  bool sort = false;
  // Uninstall order; wins over sort.
  bool reverse = false;
  // Relative file paths resolve against it.
  std::string working_directory;
  bool recursive_directories = false;
  // Kind names whose nodes pass through unexpanded.
  std::vector<std::string> do_not_expand;
  std::string kubeconfig;
  // Types read from a cluster when a Kubernetes kind names none.
  std::vector<std::string> kubernetes_types;
  readers::Executor kubectl_executor;
  readers::Executor kustomize_executor;
  // The variables readers take (JSONNET_PATH, those an env file names):
  // the invocation's environment.
  core::Environment environment;

  core::Result<kyaml::Nodes> Filter(kyaml::Nodes nodes) const;

  // The cluster types used when a Kubernetes kind names none.
  std::vector<std::string> EffectiveKubernetesTypes() const;
  // The expansion filter with the entry filter's reader options.
  readers::ExpansionFilter Expansion(kyaml::NodeBudget* budget = nullptr) const;
};

}  // namespace tessold::gather
