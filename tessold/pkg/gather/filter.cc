/*
 * Turns the entry filter's fields into a pipeline that has one in-memory reader and no outputs,
 * and returns what its Read yields. Expansion comes first, so the selecting filters see the
 * resources and not just the sources naming them; cleaning and ordering follow.
 */
#include "tessold/pkg/gather/filter.h"

#include <algorithm>

#include "platform/kyaml/format.h"
#include "tessold/pkg/filters/order.h"
#include "tessold/pkg/filters/pipeline.h"
#include "tessold/pkg/readers/options.h"

namespace tessold::gather {

std::vector<std::string> EntryFilter::EffectiveKubernetesTypes() const {
  std::vector<std::string> types = kubernetes_types;
  if (types.empty()) types = {"deployments", "statefulsets", "configmaps"};
  // Missing workload types are appended and present ones keep their place: {"pods"} becomes pods,
  // daemonsets, deployments, statefulsets, replicasets, cronjobs.
  if (workload_filter.enabled) {
    for (const char* t : {"daemonsets", "deployments", "statefulsets", "replicasets", "cronjobs", "pods"}) {
      if (std::find(types.begin(), types.end(), t) == types.end()) types.emplace_back(t);
    }
  }
  return types;
}

readers::ExpansionFilter EntryFilter::Expansion(kyaml::NodeBudget* budget) const {
  readers::ExpansionFilter expand{.depth = depth, .environment = environment};
  expand.reader_options = {
      readers::WithDefaultInputStream(default_reader),          readers::WithWorkingDirectory(working_directory),
      readers::WithRecursiveDirectories(recursive_directories), readers::WithKubeconfig(kubeconfig),
      readers::WithKubectlExecutor(kubectl_executor),           readers::WithKustomizeExecutor(kustomize_executor),
      readers::WithDefaultTypes(EffectiveKubernetesTypes()),    readers::WithoutKindExpansion(do_not_expand),
  };
  // The option receives the bare pointer, so the budget must outlive the returned filter's use.
  if (budget != nullptr) expand.reader_options.push_back(readers::WithNodeBudget(budget));
  return expand;
}

core::Result<kyaml::Nodes> EntryFilter::Filter(kyaml::Nodes nodes) const {
  // One cap on the nodes the whole run may read, so that a small hostile
  // source cannot exhaust memory.
  kyaml::NodeBudget budget;
  // Declared after the budget, so the pipeline holding its address is destroyed first.
  filters::Pipeline pipeline{.inputs = {std::make_shared<kyaml::NodesReader>(std::move(nodes))}};
  pipeline.filters = {kyaml::AsFilter(Expansion(&budget)), kyaml::AsFilter(application_filter),
                      kyaml::AsFilter(workload_filter), kyaml::AsFilter(resource_meta_filter)};
  // Status goes only after selection, so the filters above still see it.
  if (!keep_status) pipeline.filters.push_back(kyaml::RemoveFieldFilter("status"));
  if (!keep_comments) pipeline.filters.push_back(kyaml::StripCommentsFilter());
  if (format) pipeline.filters.push_back(kyaml::FormatFilter());
  // Ordering is last, when the final set of nodes is known.
  if (reverse) {
    pipeline.filters.push_back(filters::UninstallOrder());
  } else if (sort) {
    pipeline.filters.push_back(filters::InstallOrder());
  }
  return pipeline.Read();
}

}  // namespace tessold::gather
