/*
 * Applies recommendation patches to expanded manifests. Filter expands the inputs, indexes each
 * plain resource by identity, and renders each Helm or Kustomize node once more just to learn
 * which identities it generates. The patch lists are then resolved against these indexes, and
 * matching nodes are changed in place, so the expanded list carries the patches without being
 * rebuilt. Indexing must finish before the first list is applied, because a target may come from
 * any input. Generator resources are dropped last.
 */
#include "pkg/command/internal/patch/gitops_filter.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "pkg/command/internal/patch/handler.h"
#include "pkg/command/internal/patch/merge_patch.h"
#include "platform/core/format.h"
#include "tessold/pkg/api/kinds.h"
#include "tessold/pkg/filters/meta.h"
#include "tessold/pkg/filters/patch.h"

namespace veltrane::command::internal::patch {

namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace model = veltrane_sdk::model;

// Lives for one Filter call. The nodes in resources are the ones that will be returned, while
// generated resources are recorded by identity alone, to explain why they can't be patched.
struct GitOpsFilter::Indexes {
  std::unordered_map<kyaml::ResourceId, kyaml::NodePtr, kyaml::ResourceIdHash> resources;
  std::unordered_set<kyaml::ResourceId, kyaml::ResourceIdHash> chart_generated;
  // Maps a generated identity to the roots that build it, in input order; more than one root
  // selects the "multiple Kustomizations" message.
  std::unordered_map<kyaml::ResourceId, std::vector<std::string>, kyaml::ResourceIdHash> kustomizations;
};

namespace {

bool IsMergeType(std::string_view t) { return t == "merge" || t == "application/merge-patch+json"; }

}  // namespace

// Merge patches go to this package's own implementation and other types to the toolkit's filter,
// which also reports unsupported ones. The filter's returned nodes are ignored, as callers rely on
// the change to node itself.
core::Status ApplyPatch(const kyaml::NodePtr& node, const std::string& patch_type, const std::string& patch_text) {
  if (IsMergeType(patch_type)) return ApplyMergePatch(*node, patch_text);
  tessold::filters::PatchFilter f(patch_type, patch_text);
  auto out = f.Filter(node);
  if (!out) return out.error();
  return {};
}

core::Result<kyaml::Nodes> GitOpsFilter::Generate(const kyaml::NodePtr& node) const {
  // Works on a copy, so the shared entry filter keeps its settings. Clearing do_not_expand
  // matters: the first pass leaves generators unexpanded, and with the same list this pass would
  // too.
  tessold::gather::EntryFilter one = expand_filter_;
  one.depth = 1;
  one.do_not_expand.clear();
  return one.Filter({node});
}

core::Status GitOpsFilter::ExtractHelm(const kyaml::NodePtr& node, Indexes& indexes) const {
  auto generated = Generate(node);
  if (!generated) return generated.error();
  for (const kyaml::NodePtr& n : *generated) {
    auto meta = kyaml::GetMeta(*n);
    if (!meta) return meta.error();
    indexes.chart_generated.insert(kyaml::IdOf(*meta));
  }
  return {};
}

core::Status GitOpsFilter::ExtractKustomization(const kyaml::NodePtr& node, Indexes& indexes) const {
  // The variant starts out as Kustomize so that the decoder fills that alternative and std::get
  // can read the root from it.
  tessold::api::Kind kind = tessold::api::Kustomize{};
  if (core::Status err = tessold::api::DecodeInto(*node, kind)) return err;
  const std::string& root = std::get<tessold::api::Kustomize>(kind).root;
  auto generated = Generate(node);
  if (!generated) return generated.error();
  for (const kyaml::NodePtr& n : *generated) {
    auto meta = kyaml::GetMeta(*n);
    if (!meta) return meta.error();
    indexes.kustomizations[kyaml::IdOf(*meta)].push_back(root);
  }
  return {};
}

// Works in two phases: each patch is first resolved to an action or noted as missing, and actions
// run only if nothing is missing. An incomplete list therefore changes no node, though earlier
// lists may already have been applied.
core::Status GitOpsFilter::ApplyRecommendationPatches(const model::RecommendationPatchList& list, Indexes& indexes) {
  const model::WorkloadIdentity& w = list.workload;
  std::vector<std::function<core::Status()>> actions;
  std::vector<std::string> missing;
  for (const model::RecommendationPatchData& p : list.patches.value_or(std::vector<model::RecommendationPatchData>{})) {
    kyaml::ResourceId id{.api_version = p.patch_target.api_version,
                         .kind = p.patch_target.kind,
                         .name = p.patch_target.name,
                         .namespace_ = w.namespace_};
    // Plain manifests win over generated ones: an identity found in both is patched in the
    // manifest.
    if (auto it = indexes.resources.find(id); it != indexes.resources.end()) {
      // The captures are copies because the loop runs over a temporary vector that is gone by the
      // time the actions run.
      actions.push_back(
          [node = it->second, type = p.patch_type, text = PatchText(p)] { return ApplyPatch(node, type, text); });
    } else if (indexes.chart_generated.contains(id)) {
      actions.push_back([id] {
        return core::New(
            core::Sprintf("unable to apply patch to Helm generated %s named %s/%s", id.kind, id.namespace_, id.name));
      });
    } else if (auto k = indexes.kustomizations.find(id); k != indexes.kustomizations.end()) {
      std::vector<std::string> roots = k->second;
      actions.push_back([id, roots] {
        if (roots.size() == 1) {
          return core::New(core::Sprintf("unable to apply patch to Kustomize generated %s named %s/%s (%s)", id.kind,
                                         id.namespace_, id.name, roots[0]));
        }
        return core::New(
            core::Sprintf("unable to apply patch to Kustomize generated %s named %s/%s because it exists in multiple "
                          "Kustomizations: %s",
                          id.kind, id.namespace_, id.name, fmt::format("{}", fmt::join(roots, ", "))));
      });
    } else {
      missing.push_back(id.kind + "/" + id.name);
    }
  }
  if (!missing.empty()) {
    std::string text = core::Sprintf(
        "unable to apply recommendation patches for workload %s/%s in namespace %s, missing patch targets: %s",
        w.resource, w.name, w.namespace_, fmt::format("{}", fmt::join(missing, ", ")));
    // Any resolved target, even a generated one, makes a missing target an error. If none
    // resolved, the workload is taken to be absent from these manifests and a warning is enough.
    if (!actions.empty()) return core::New(text);
    if (stderr_) *stderr_ << "Warning: " << text << "\n" << std::flush;
    return {};
  }
  std::vector<std::string> errors;
  // A failing action does not stop the ones after it, so one run reports all the failures of this
  // list, one per line in patch order.
  for (auto& action : actions) {
    if (core::Status err = action()) errors.push_back(err.Message());
  }
  if (errors.empty()) return {};
  return core::New(fmt::format("{}", fmt::join(errors, "\n")));
}

core::Result<kyaml::Nodes> GitOpsFilter::Filter(kyaml::Nodes nodes) {
  auto expanded = expand_filter_.Filter(std::move(nodes));
  if (!expanded) return core::Fail(expanded.error());
  Indexes indexes;
  const std::string_view own_version = tessold::api::APIVersion();
  for (const kyaml::NodePtr& n : *expanded) {
    auto meta = kyaml::GetMeta(*n);
    if (!meta) return core::Fail(meta.error());
    if (meta->api_version == own_version && meta->kind == "Helm") {
      if (core::Status err = ExtractHelm(n, indexes)) return core::Fail(err);
    } else if (meta->api_version == own_version && meta->kind == "Kustomize") {
      if (core::Status err = ExtractKustomization(n, indexes)) return core::Fail(err);
    } else {
      // For a repeated identity the last node read takes the entry, and patches go to that one.
      indexes.resources[kyaml::IdOf(*meta)] = n;
    }
  }
  // Lists share the same nodes, so a later list patches the outcome of earlier ones. The first
  // failing list ends the run.
  for (const model::RecommendationPatchList& list : patches) {
    if (core::Status err = ApplyRecommendationPatches(list, indexes)) return core::Fail(err);
  }
  // The group is a pattern: its dots are escaped.
  std::string group;
  for (char c : tessold::api::Group()) group += c == '.' ? std::string("\\.") : std::string(1, c);
  // The inverted match keeps what lies outside the toolkit's own group. It has to come after the
  // extraction above, which still needs the generator nodes.
  tessold::filters::ResourceMetaFilter generators{.group = group, .invert_match = true};
  return generators.Filter(std::move(*expanded));
}

}  // namespace veltrane::command::internal::patch
