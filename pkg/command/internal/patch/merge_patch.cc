/*
 * Merges a parsed patch into a YAML node tree recursively, editing the target's mappings in place
 * so that untouched members keep their nodes. ApplyMergePatch parses and checks the patch, then
 * hands both roots to Merge.
 */
#include "pkg/command/internal/patch/merge_patch.h"

#include "platform/yaml/reader.h"

namespace veltrane::command::internal::patch {

namespace core = platform::core;
namespace yaml = platform::yaml;
using platform::kyaml::Node;
using platform::kyaml::NodePtr;

namespace {

bool IsNull(const Node& n) { return n.kind == yaml::Kind::kScalar && n.ShortTag() == "!!null"; }

// The merged value of one member: the target's mapping changed in place,
// or a copy of the patch value.
NodePtr Merge(NodePtr target, const Node& patch) {
  if (patch.kind != yaml::Kind::kMapping) return yaml::DeepCopy(patch);
  // A missing or non-mapping target starts as an empty mapping, so nulls nested in new members are
  // still dropped: {"a":{"bb":{"ccc":null}}} onto {} gives {"a":{"bb":{}}}.
  if (!target || target->kind != yaml::Kind::kMapping) target = yaml::MakeMapping();
  for (size_t i = 0; i + 1 < patch.content.size(); i += 2) {
    const std::string& key = patch.content[i]->value;
    const Node& value = *patch.content[i + 1];
    // Content alternates keys and values; an index equal to the size means the key was not found.
    size_t at = target->content.size();
    for (size_t j = 0; j + 1 < target->content.size(); j += 2) {
      if (target->content[j]->value == key) {
        at = j;
        break;
      }
    }
    if (IsNull(value)) {
      if (at < target->content.size())
        target->content.erase(target->content.begin() + at, target->content.begin() + at + 2);
      continue;
    }
    if (at < target->content.size()) {
      // Stored back because Merge returns a different node when either side is not a mapping.
      target->content[at + 1] = Merge(target->content[at + 1], value);
    } else {
      target->content.push_back(yaml::DeepCopy(*patch.content[i]));
      target->content.push_back(Merge(nullptr, value));
    }
  }
  return target;
}

}  // namespace

core::Status ApplyMergePatch(Node& node, std::string_view patch_text) {
  auto doc = yaml::Read(patch_text, {.comments = false});
  if (!doc) return doc.error();
  if ((*doc)->content.empty()) return {};
  NodePtr patch = (*doc)->content[0];
  if (patch->kind != yaml::Kind::kMapping || node.kind != yaml::Kind::kMapping) {
    return core::New("a merge patch of a resource must be an object");
  }
  // Done before merging, so values copied into the manifest don't bring the patch's JSON style
  // along.
  platform::kyaml::ResetStyle(*patch);
  // node is a mapping, so Merge changes it in place.
  NodePtr self(&node, [](Node*) {});
  Merge(self, *patch);
  return {};
}

}  // namespace veltrane::command::internal::patch
