// GitOpsFilter applies collected recommendation patch lists to local
// manifests: a filter of the resource pipeline that expands the manifests
// named on the command line, finds each patch's target among them by API
// version, kind, name and the workload's namespace, and patches it in
// place. Targets rendered by a chart or built by a kustomization cannot be
// patched there and fail the run; the generator resources themselves are
// left out of the result.
//
//   auto gitops = std::make_shared<GitOpsFilter>(expand, &cmd.ErrOrStderr());
//   filters::Pipeline p{.inputs = {std::make_shared<resource::Resource>(resource::NewResource(args))},
//                       .filters = {gitops}, .outputs = pipes::CommandWriters(io, in_place)};
//   ... per recommendation: gitops->patches.push_back(list);
//   p.Execute();
//
// Patches of other origins (trial patches) join as RecommendationPatchList
// records too: the workload's namespace and the patches' targets, types and
// documents are all the filter reads. Strategic-merge patches use the
// toolkit's strategic merge, "merge" patches RFC 7386, JSON patches RFC 6902.
#pragma once

#include <ostream>
#include <vector>

#include "platform/kyaml/kio.h"
#include "tessold/pkg/gather/filter.h"
#include "veltrane-sdk/pkg/model/recommendation.h"

namespace veltrane::command::internal::patch {

class GitOpsFilter final : public platform::kyaml::ResourceFilter {
 public:
  // expand is the library's entry filter that reads the inputs; it should
  // leave the kinds "Helm" and "Kustomize" unexpanded. Warnings go to err.
  GitOpsFilter(tessold::gather::EntryFilter expand, std::ostream* err)
      : expand_filter_(std::move(expand)), stderr_(err) {}

  // Collected in scan order before the pipeline runs.
  std::vector<veltrane_sdk::model::RecommendationPatchList> patches;

  platform::core::Result<platform::kyaml::Nodes> Filter(platform::kyaml::Nodes nodes) override;

  // The entry filter the inputs are expanded with.
  const tessold::gather::EntryFilter& expand_filter() const { return expand_filter_; }

 private:
  struct Indexes;
  platform::core::Status ApplyRecommendationPatches(const veltrane_sdk::model::RecommendationPatchList& list,
                                                    Indexes& indexes);
  platform::core::Status ExtractHelm(const platform::kyaml::NodePtr& node, Indexes& indexes) const;
  platform::core::Status ExtractKustomization(const platform::kyaml::NodePtr& node, Indexes& indexes) const;
  platform::core::Result<platform::kyaml::Nodes> Generate(const platform::kyaml::NodePtr& node) const;

  tessold::gather::EntryFilter expand_filter_;
  std::ostream* stderr_;
};

// Applies one patch document of the given type to a resource node in place.
platform::core::Status ApplyPatch(const platform::kyaml::NodePtr& node, const std::string& patch_type,
                                  const std::string& patch_text);

}  // namespace veltrane::command::internal::patch
