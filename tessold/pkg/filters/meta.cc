/*
 * Selects resources from a list, either by patterns and selectors or by following pods up to the
 * workloads that control them. ResourceMetaFilter judges each resource on its own. WorkloadFilter
 * needs the whole list: one pass records ids and controller links, the next climbs those links
 * from each pod, and a last one collects the matching nodes in input order, after which an
 * optional ResourceMetaFilter may add more.
 */
#include "tessold/pkg/filters/meta.h"

#include <re2/re2.h>

#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/kube/labels.h"

namespace tessold::filters {

namespace core = platform::core;
namespace kyaml = platform::kyaml;
namespace kube = platform::kube;

namespace {

// An empty pattern gives a null pointer, which Matches takes as a pass. The group keeps
// alternatives together: a|b becomes ^(?:a|b)$, whereas ^a|b$ would anchor each alternative at one
// end only.
core::Result<std::shared_ptr<RE2>> CompileAnchored(const std::string& pattern) {
  if (pattern.empty()) return std::shared_ptr<RE2>();
  auto re = std::make_shared<RE2>("^(?:" + pattern + ")$", RE2::Quiet);
  if (!re->ok()) return core::Fail("error parsing regexp: " + re->error());
  return re;
}

bool Matches(const std::shared_ptr<RE2>& re, std::string_view text) { return !re || RE2::FullMatch(text, *re); }

}  // namespace

core::Result<kyaml::Nodes> ResourceMetaFilter::Filter(kyaml::Nodes nodes) const {
  std::shared_ptr<RE2> res[5];
  // The order here fixes the indexes used in the match below.
  const std::string* patterns[5] = {&namespace_, &name, &group, &version, &kind};
  bool any_pattern = false;
  for (int i = 0; i < 5; i++) {
    auto re = CompileAnchored(*patterns[i]);
    if (!re) return core::Fail(re.error());
    res[i] = *re;
    any_pattern = any_pattern || res[i];
  }
  if (!any_pattern && label_selector.empty() && annotation_selector.empty()) return nodes;

  std::optional<kube::Selector> labels, annotations;
  kyaml::Nodes kept;
  for (kyaml::NodePtr& node : nodes) {
    auto meta = kyaml::GetMeta(*node);
    if (any_pattern) {
      if (!meta) return core::Fail(meta.error());
      // For example, apps/v1 splits into group apps and version v1, while plain v1 has an empty
      // group.
      std::string_view api = meta->api_version, g, v = api;
      if (size_t slash = api.find('/'); slash != std::string_view::npos) {
        g = api.substr(0, slash);
        v = api.substr(slash + 1);
      }
      bool match = Matches(res[0], meta->namespace_) && Matches(res[1], meta->name) && Matches(res[2], g) &&
                   Matches(res[3], v) && Matches(res[4], meta->kind);
      // The patterns count as one combined test: inverted, kind Service with name web still keeps
      // a Deployment named web, because the combination fails.
      if (match == invert_match) continue;
    }
    // With selectors alone, a resource whose metadata cannot be read is tested as if it had no
    // labels or annotations.
    kyaml::ResourceMeta empty;
    const kyaml::ResourceMeta& m = meta ? *meta : empty;
    if (!label_selector.empty()) {
      if (!labels) {
        auto sel = kube::ParseSelector(label_selector);
        if (!sel) return core::Fail(sel.error());
        labels = std::move(*sel);
      }
      if (labels->Matches(m.labels) == invert_match) continue;
    }
    if (!annotation_selector.empty()) {
      if (!annotations) {
        auto sel = kube::ParseSelector(annotation_selector);
        if (!sel) return core::Fail(sel.error());
        annotations = std::move(*sel);
      }
      if (annotations->Matches(m.annotations) == invert_match) continue;
    }
    kept.push_back(std::move(node));
  }
  return kept;
}

core::Result<kyaml::Nodes> WorkloadFilter::Filter(kyaml::Nodes nodes) const {
  if (!enabled) return nodes;
  using Id = kyaml::ResourceId;
  std::unordered_map<Id, Id, kyaml::ResourceIdHash> owners;
  std::unordered_set<Id, kyaml::ResourceIdHash> cluster_scoped, workloads;
  std::vector<Id> pods, ids;
  pods.reserve(nodes.size() / 3);
  ids.reserve(nodes.size());
  for (const kyaml::NodePtr& node : nodes) {
    auto meta = kyaml::GetMeta(*node);
    if (!meta) return core::Fail(meta.error());
    Id id = kyaml::IdOf(*meta);
    if (meta->api_version == "v1" && meta->kind == "Pod") pods.push_back(id);
    if (id.namespace_.empty()) cluster_scoped.insert(id);
    const kyaml::Node* metadata = kyaml::Field(*node, "metadata");
    const kyaml::Node* refs = metadata ? kyaml::Field(*metadata, "ownerReferences") : nullptr;
    if (refs != nullptr && refs->kind == platform::yaml::Kind::kSequence) {
      for (const auto& ref : refs->content) {
        const kyaml::Node* controller = kyaml::Field(*ref, "controller");
        if (controller == nullptr || controller->ShortTag() != platform::yaml::kBoolTag ||
            controller->value != "true") {
          continue;
        }
        // The namespace is left empty here and settled during the walk, where the pod's namespace
        // is known.
        owners[id] =
            Id{std::string(kyaml::FieldString(*ref, "apiVersion")), std::string(kyaml::FieldString(*ref, "kind")),
               std::string(kyaml::FieldString(*ref, "name")), ""};
      }
    }
    ids.push_back(std::move(id));
  }
  for (const Id& pod : pods) {
    Id current = pod;
    // A cycle of controller references would otherwise never end.
    std::unordered_set<Id, kyaml::ResourceIdHash> visited{current};
    while (true) {
      auto it = owners.find(current);
      if (it == owners.end()) break;
      Id next = it->second;
      // An owner is taken to share the pod's namespace unless the list holds that id as a resource
      // without one, such as a Node.
      if (!cluster_scoped.contains(next)) next.namespace_ = pod.namespace_;
      if (!visited.insert(next).second) break;
      current = std::move(next);
    }
    workloads.insert(current);
  }
  if (pods.empty()) {
    for (size_t i = 0; i < nodes.size(); i++) {
      const kyaml::Node* containers = nullptr;
      for (std::string_view path : kContainerPaths) {
        containers = kyaml::Lookup(*nodes[i], kyaml::SplitPath(path));
        if (containers != nullptr) break;
      }
      // A container list that is explicitly null counts as none.
      if (containers == nullptr || containers->ShortTag() == platform::yaml::kNullTag) continue;
      if (!owners.contains(ids[i])) workloads.insert(ids[i]);
    }
  }
  kyaml::Nodes out;
  // Going through the nodes keeps input order and lists an owner once however many pods lead to
  // it; an owner outside the list yields nothing.
  for (size_t i = 0; i < nodes.size(); i++) {
    if (workloads.contains(ids[i])) out.push_back(nodes[i]);
  }
  if (non_workload_filter) {
    auto extra = non_workload_filter->Filter(nodes);
    if (!extra) return extra;
    out.insert(out.end(), extra->begin(), extra->end());
  }
  return out;
}

}  // namespace tessold::filters
